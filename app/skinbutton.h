#pragma once
// A bitmap button of the skin: normal, pressed and focused images. The
// focused image follows the pointer (the window decides), not Qt's focus, so
// the keyboard stays with the window.

#include <QAbstractButton>
#include <QImage>

namespace qirano {

class SkinButton : public QAbstractButton {
    Q_OBJECT
  public:
    SkinButton(int id, QWidget* parent);
    int id() const { return id_; }
    void SetImages(const QImage& normal, const QImage& pressed, const QImage& focused);
    void SetFocusLook(bool on);
    bool focusLook() const { return focusLook_; }
    const QImage& normalImage() const { return normal_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    int id_;
    QImage normal_, pressed_, focused_;
    bool focusLook_ = false;
};

}  // namespace qirano
