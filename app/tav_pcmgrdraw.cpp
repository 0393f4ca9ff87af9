// The main window's painting: the skin, the video picture, the list, the
// readouts and the sliders, from what the playback logic holds.
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>

#include "common/recordingname.h"
#include "shell/controltables.h"
#include "tav_pcmgrdlg.h"
#include "tav_pcmgrdraw.h"

namespace qirano {

namespace {

namespace ctl = qirano::controls;
using namespace draw;

// A caption shown along the top strip while the pointer rests on control `id`: DrawInto blits skin
// image `image` at (x, 10) whenever hoverControl_ equals id, and controls not listed in kCaptions
// show none.
struct HoverCaption {
    int id, image, x;
};
const HoverCaption kCaptions[] = {
    {TAV_PCMgrDlg::kNandHw, 498, 271},  {TAV_PCMgrDlg::kUsb, 499, 338},
    {TAV_PCMgrDlg::kParking, 520, 414}, {TAV_PCMgrDlg::kZoom, 501, 494},
    {TAV_PCMgrDlg::kPrint, 502, 631},   {TAV_PCMgrDlg::kCapture, 503, 702},
    {TAV_PCMgrDlg::kInfo, 504, 747},    {TAV_PCMgrDlg::kAs, 519, 828},
};

// Kind icons: normal, selected, started, by kind (inf first).
const int kKindIcons[6][3] = {{473, 474, 466}, {467, 468, 469}, {470, 471, 472},
                              {529, 530, 531}, {526, 527, 528}, {523, 524, 525}};

// Sizes are points at the window's dpi, turned into window pixels so that
// they do not depend on the surface drawn on.
QFont Tahoma(double points, int dpi, bool bold) {
    QFont f(QStringLiteral("Tahoma"));
    // Example: 9 points at 96 dpi give qRound(9 * 96 / 72) = 12 pixels, and 8 points at 120 dpi
    // give qRound(13.33) = 13.
    f.setPixelSize(qRound(points * dpi / 72.0));
    f.setBold(bold);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

}  // namespace

// A null skin image draws nothing, so callers pass ids without checking.
void TAV_PCMgrDlg::Blit(QPainter& p, int id, qreal x, qreal y) {
    const QImage& img = skin_->Image(id);
    if (!img.isNull()) p.drawImage(QPointF(x, y), img);
}

// The back buffer is made from a copy of the background on first use, then receives the whole 1020
// x 698 window, never the splash.
QImage TAV_PCMgrDlg::Compose() {
    if (back_.isNull()) back_ = skin_->Image(Skin::kBackground).copy();
    QPainter p(&back_);
    DrawInto(p, QRect(0, 0, 1020, 698));
    return back_;
}

void TAV_PCMgrDlg::paintEvent(QPaintEvent* e) {
    const PlaybackController& pb = playback_;
    QPainter screen(this);
    // Until the splash ends only the splash is painted, straight onto the screen, and back_ is not
    // touched.
    if (!splashDone_) {
        DrawSplash(screen);
        return;
    }
    if (back_.isNull()) back_ = skin_->Image(Skin::kBackground).copy();
    // A playing picture goes straight to the screen: nothing is drawn over
    // the video area, and each frame then costs one copy instead of three.
    QRegion rest = e->region();
    // Only a picture of exactly 640 x 480 skips the back buffer; a picture of any other size stays
    // in `rest` and is scaled into the video area by DrawInto.
    const bool video = pb.playing() && picture_.size() == kVideoArea.size();
    if (video) rest -= kVideoArea;
    if (!rest.isEmpty()) {
        {
            QPainter p(&back_);
            p.setClipRegion(rest);
            DrawInto(p, rest.boundingRect());
        }
        screen.setClipRegion(rest);
        screen.drawImage(QPointF(0, 0), back_);
    }
    // The exposed part of the video area gets the picture unscaled at (18, 75); when not playing,
    // `rest` already covered it.
    QRegion onVideo = e->region() & kVideoArea;
    if (video && !onVideo.isEmpty()) {
        screen.setClipRegion(onVideo);
        screen.drawImage(kVideoArea.topLeft(), picture_);
    }
}

void TAV_PCMgrDlg::DrawInto(QPainter& p, const QRect& clip) {
    const PlaybackController& pb = playback_;
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Source mode replaces the clipped area with the background, alpha included, instead of
    // blending over what the buffer held.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    // The source rectangle of drawImage counts device pixels of the image.
    const QImage& bg = skin_->Image(Skin::kBackground);
    // Example: a background with device pixel ratio 2 and a clip of (18, 75, 640, 480) reads the
    // source rectangle (36, 150, 1280, 960).
    const qreal dpr = bg.devicePixelRatio();
    p.drawImage(QRectF(clip), bg,
                QRectF(clip.x() * dpr, clip.y() * dpr, clip.width() * dpr, clip.height() * dpr));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    for (const auto& c : kCaptions)
        if (c.id == hoverControl_) Blit(p, c.image, c.x, 10);
    if (pb.playing() && !picture_.isNull()) {
        if (picture_.size() == kVideoArea.size())
            p.drawImage(kVideoArea.topLeft(), picture_);
        else
            p.drawImage(QRectF(kVideoArea), picture_);
    }
    // Only what the repaint touches is drawn again: a position report
    // repaints a few small areas many times a second.
    const QRegion area = p.hasClipping() ? p.clipRegion() : QRegion(clip);
    // The first rectangle is kBarArea and kTimeNameArea stacked (rows 560 to 596); touching it,
    // the digits or the compass redraws all three.
    if (area.intersects(QRect(34, 560, 633, 36)) || area.intersects(kDigitArea) ||
        area.intersects(kCompassArea))
        DrawReadouts(p);
    if (area.intersects(QRect(45, 592, 210, 38)) || area.intersects(QRect(498, 597, 218, 33)))
        DrawSliders(p);
    if (area.intersects(kListArea)) DrawList(p);
}

void TAV_PCMgrDlg::DrawReadouts(QPainter& p) {
    const PlaybackController& pb = playback_;
    const std::array<int, 3> digits = pb.speedDigits();
    const int total = pb.total();
    // Text is laid out only when its line is repainted.
    const bool textLine = !p.hasClipping() || p.clipRegion().intersects(QRect(34, 579, 633, 17));
    if (pb.playing()) {
        // Progress: cap at 34, fill from 38 for progressX() pixels, thumb at progressX() + 34;
        // with progressX() 100 the fill ends at 138 and the thumb starts at 134.
        Blit(p, Skin::kBarCap, 34, 569);
        if (pb.progressX() > 0)
            p.drawImage(QRectF(38, 569, pb.progressX(), 4), skin_->Image(Skin::kBarFill));
        Blit(p, Skin::kProgressThumb, pb.progressX() + 34, 563);
    }
    if (pb.playing() && total > 0 && textLine) {
        p.setFont(Tahoma(dpi_ == 120 ? 8 : 9, dpi_, true));
        int s = pb.second();
        p.setPen(QColor(0xA2, 0xAC, 0xB9));
        p.drawText(QRect(521, 580, 60, 16), Qt::AlignLeft | Qt::AlignTop,
                   QString::fromStdString(ctl::TimeText(s, false)));
        p.setPen(QColor(0x71, 0x7F, 0x92));
        p.drawText(QRect(578, 580, 70, 16), Qt::AlignLeft | Qt::AlignTop,
                   QString::fromStdString(ctl::TimeText(total, true)));
    }
    if (pb.playing() && textLine) {
        QFont f = Tahoma(dpi_ == 120 ? 8 : 9, dpi_, true);
        p.setFont(f);
        p.setPen(QColor(0x71, 0x7F, 0x92));
        // The elided name is cached by path and dpi, since the font's pixel size follows the dpi;
        // other repaints reuse shownName_ without measuring.
        if (shownNamePath_ != pb.currentPath() || shownNameDpi_ != dpi_) {
            shownNamePath_ = pb.currentPath();
            shownNameDpi_ = dpi_;
            shownName_ = QFontMetrics(f).elidedText(
                QString::fromStdString(NameFromPrefix(pb.currentPath())), Qt::ElideMiddle, 460);
        }
        p.drawText(QRect(50, 580, 465, 16), Qt::AlignLeft | Qt::AlignTop, shownName_);
        Blit(p, Skin::kNameMarker, 34, 582);
    }
    // Digits and compass are drawn even when nothing plays: three digit images 16 pixels apart at
    // 727, 743 and 759, filling the 48-pixel kDigitArea.
    for (int i = 0; i < 3; ++i)
        Blit(p, Skin::kDigit0 + digits[static_cast<std::size_t>(i)], 727 + 16 * i, 609);
    Blit(p, Skin::kCompass0 + pb.compassSector(), 837, 585);
}

void TAV_PCMgrDlg::DrawSliders(QPainter& p) {
    const PlaybackController& pb = playback_;
    // Speed.
    Blit(p, Skin::kSpeedSlow, 45, 612);
    Blit(p, Skin::kSpeedFast, 240, 612);
    Blit(p, Skin::kBarCap, 70, 618);
    // The speed fill is always drawn, speedPos() + 5 pixels long from 74; the right cap appears
    // only at kSpeedMax.
    p.drawImage(QRectF(74, 618, pb.speedPos() + 5, 4), skin_->Image(Skin::kBarFill));
    if (pb.speedPos() == ctl::kSpeedMax) Blit(p, Skin::kBarRightCap, 230, 618);
    Blit(p, Skin::kSliderThumb, ctl::SpeedThumbX(pb.speedPos()), 615);
    // Volume.
    Blit(p, pb.volumePos() == 0 ? Skin::kVolumeMuted : Skin::kVolumeOn, 524, 611);
    Blit(p, Skin::kBarCap, 548, 618);
    // Volume 0 shows the muted icon and no fill; volume 40 fills 552 to 592 and puts the thumb at
    // 588.
    if (pb.volumePos() > 0)
        p.drawImage(QRectF(552, 618, pb.volumePos(), 4), skin_->Image(Skin::kBarFill));
    if (pb.volumePos() == ctl::kVolumeMax) Blit(p, Skin::kBarRightCap, 636, 618);
    Blit(p, Skin::kSliderThumb, pb.volumePos() + 548, 615);
    // Markers above a dragged thumb.
    if (pb.dragging() && pb.dragTarget() == PlaybackController::kSpeedThumb) {
        // A marker is drawn at y 597 only while its thumb is dragged: SpeedMarker gives the image
        // in m[0] and its x in m[1].
        auto m = ctl::SpeedMarker(ctl::SpeedStep(pb.speedPos()));
        Blit(p, m[0], m[1], 597);
    }
    if (pb.dragging() && pb.dragTarget() == PlaybackController::kVolumeThumb) {
        auto v = ctl::VolumeFor(pb.volumePos());
        Blit(p, v.marker, v.markerX, 597);
    }
}

void TAV_PCMgrDlg::DrawList(QPainter& p) {
    const PlaybackController& pb = playback_;
    const Playlist& list = pb.list();
    QFont f = Tahoma(dpi_ == 120 ? 7.5 : 10, dpi_, false);
    p.setFont(f);
    const int rows = list.RowsShown();
    for (int r = 0; r < rows; ++r) {
        // Row r shows index page * kPerPage + r; the first missing index ends the loop, so the
        // last page may show fewer rows.
        int i = list.page() * Playlist::kPerPage + r;
        if (!list.Has(i)) break;
        const std::string& path = list.At(i);
        QColor text(0xA4, 0xAB, 0xB2);
        // The current row wins over the played row when both are the same index.
        if (i == list.currentIndex()) {
            p.fillRect(QRect(674, 135 + 21 * r, 309, 20), QColor(0xDA, 0x2B, 0x37));
            text = Qt::white;
        } else if (i == list.playedIndex()) {
            text = QColor(0xFF, 0x8A, 0x48);
        }
        p.setPen(text);
        const Playlist::RowText row = Playlist::RowTextOf(path);
        if (!row.name.empty()) {
            p.drawText(QRect(752, 136 + 21 * r, 60, 19), Qt::AlignLeft | Qt::AlignVCenter,
                       QString::fromStdString(row.date));
            const QString name =
                QFontMetrics(f).elidedText(QString::fromStdString(row.name), Qt::ElideRight, 166);
            p.drawText(QRect(814, 136 + 21 * r, 168, 19), Qt::AlignLeft | Qt::AlignVCenter, name);
        }
        int kind = KindOfPath(path);
        // A negative kind falls back to the first row of kKindIcons; the column is 1 for the
        // current row, 2 for the played one, else 0.
        if (kind < 0) kind = 0;
        int variant = i == list.currentIndex() ? 1 : i == list.playedIndex() ? 2 : 0;
        Blit(p, kKindIcons[kind][variant], 678, 138 + 21 * r);
    }
    // Scroll bar.
    Blit(p, Skin::kScrollBack, 983, 135);
    // The thumb is drawn only for a non-empty list, inset to run from left + 2 to right - 1 and
    // from top + 1 to bottom - 1.
    if (!list.Empty()) {
        Playlist::Rect t = list.ThumbDrawn();
        bool pressed = pb.dragging() && pb.dragTarget() == PlaybackController::kListThumb;
        p.setPen(Qt::NoPen);
        p.setBrush(pressed ? QColor(0x68, 0x74, 0x85) : QColor(0x88, 0x96, 0xA5));
        p.setRenderHint(QPainter::Antialiasing, true);
        p.drawRoundedRect(QRectF(t.left + 2, t.top + 1, t.right - t.left - 3, t.bottom - t.top - 2),
                          3, 3);
        p.setRenderHint(QPainter::Antialiasing, false);
    }
    Blit(p, pb.listArrowPressed() == 1 ? Skin::kArrowUpPressed : Skin::kArrowUp, 984, 135);
    Blit(p, pb.listArrowPressed() == 2 ? Skin::kArrowDownPressed : Skin::kArrowDown, 984, 538);
}

void TAV_PCMgrDlg::DrawSplash(QPainter& p) {
    Blit(p, Skin::kSplash, 0, 0);
    int j = splashFrame_ % 8;
    p.setFont(Tahoma(dpi_ == 120 ? 8.5 : 11, dpi_, false));
    p.setPen(Qt::white);
    p.drawText(QRect(300, 274, 120, 20), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("V 01.04.04"));
    Blit(p, Skin::kSplashFrame0 + j, 190, 131);
    // The text image is 0 for frames 0 and 1, 1 for frames 2 and 3, and 2 for frames 4 to 7.
    int k = j < 2 ? 0 : j < 4 ? 1 : 2;
    Blit(p, Skin::kSplashText0 + k, 185, 203);
}

}  // namespace qirano
