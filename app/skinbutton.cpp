/*
 * Paints a skin button from one of three images, with the pressed image taking precedence over the
 * focused one and the focused one over the normal one, and sizes the widget to the normal image.
 */
#include "skinbutton.h"

#include <QPainter>

namespace qirano {

SkinButton::SkinButton(int id, QWidget* parent) : QAbstractButton(parent), id_(id) {
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_NoSystemBackground);
}

void SkinButton::SetImages(const QImage& normal, const QImage& pressed, const QImage& focused) {
    normal_ = normal;
    pressed_ = pressed;
    focused_ = focused;
    if (!normal_.isNull())
        setFixedSize((QSizeF(normal_.size()) / normal_.devicePixelRatio()).toSize());
    update();
}

void SkinButton::SetFocusLook(bool on) {
    if (focusLook_ == on) return;
    focusLook_ = on;
    update();
}

QSize SkinButton::sizeHint() const {
    return normal_.isNull() ? QSize(16, 16)
                            : (QSizeF(normal_.size()) / normal_.devicePixelRatio()).toSize();
}

void SkinButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QImage& img = isDown() ? pressed_ : focusLook_ ? focused_ : normal_;
    // A null image for the chosen state draws nothing.
    if (!img.isNull()) p.drawImage(QPointF(0, 0), img);
}

}  // namespace qirano
