/*
 * Drives the frameless main window. A table of skin buttons is placed on a fixed 1020 x 698
 * background after an optional splash, and every click, key, drag, drop and custom window message
 * is passed to the PlaybackController. After each such call, Sync collects what the controller
 * marked dirty, rewraps its video picture and repaints only the affected areas. The acceleration
 * graph and the map are optional extra windows, and dialogs come from handlers in the options,
 * keyed by button id.
 */
#include "tav_pcmgrdlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDBusConnection>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QUrl>
#include <QWindow>

#include "screensaver.h"
#include "skinbutton.h"
#include "src/gsensorview.h"
#include "src/linechartpaint.h"
#include "tav_pcmgrdraw.h"
#include "viewerevents.h"

namespace qirano {

namespace {

// A skin button: its command id, the skin image numbers for its normal, pressed and focused looks,
// and its top-left position in window pixels.
struct ButtonSpec {
    int id, normal, pressed, focused, x, y;
};
// kPause and kPlay share the spot 143, 634. kPlay stays hidden, and SetPlayLook gives kPause the
// images of either row.
const ButtonSpec kButtons[] = {
    {TAV_PCMgrDlg::kMin, 405, 407, 406, 938, 2},
    {TAV_PCMgrDlg::kClose, 402, 404, 403, 974, 2},
    {TAV_PCMgrDlg::kNandHw, 375, 377, 376, 284, 26},
    {TAV_PCMgrDlg::kUsb, 378, 380, 379, 357, 26},
    {TAV_PCMgrDlg::kParking, 381, 383, 382, 420, 26},
    {TAV_PCMgrDlg::kZoom, 384, 386, 385, 508, 26},
    {TAV_PCMgrDlg::kPrint, 387, 389, 388, 620, 26},
    {TAV_PCMgrDlg::kCapture, 390, 392, 391, 690, 26},
    {TAV_PCMgrDlg::kInfo, 393, 395, 394, 760, 26},
    {TAV_PCMgrDlg::kAs, 396, 398, 397, 830, 26},
    {TAV_PCMgrDlg::kDownload, 350, 351, 459, 795, 84},
    {TAV_PCMgrDlg::kOpenFiles, 178, 180, 458, 863, 84},
    {TAV_PCMgrDlg::kClearList, 264, 265, 460, 931, 84},
    {TAV_PCMgrDlg::kPrevFile, 417, 419, 418, 58, 634},
    {TAV_PCMgrDlg::kPause, 420, 422, 421, 143, 634},
    {TAV_PCMgrDlg::kPlay, 423, 425, 424, 143, 634},
    {TAV_PCMgrDlg::kStop, 426, 428, 427, 228, 634},
    {TAV_PCMgrDlg::kNextFile, 429, 431, 430, 313, 634},
    {TAV_PCMgrDlg::kBackSeek, 432, 434, 433, 398, 634},
    {TAV_PCMgrDlg::kForwardSeek, 435, 437, 436, 483, 634},
    {TAV_PCMgrDlg::kFrameStep, 438, 440, 439, 568, 634},
    {TAV_PCMgrDlg::kMap, 188, 190, 461, 945, 622},
};

// The engine factory is wrapped so that it receives this window. graphShown reads the gauge at
// each call rather than once, since no gauge exists while the controller is being built.
PlaybackController::Options PlaybackOptions(const TAV_PCMgrDlg::Options& o, TAV_PCMgrDlg* owner) {
    PlaybackController::Options p;
    p.boxes = o.boxes;
    p.libraryPath = o.libraryPath;
    if (o.makeEngine) p.makeEngine = [make = o.makeEngine, owner] { return make(owner); };
    p.graphShown = [owner] {
        return owner->gaugeWindow() && owner->gaugeWindow()->showState() == AccelGraphView::kShown;
    };
    return p;
}

}  // namespace

void TAV_PCMgrDlg::InstallFontFallbacks() {
    InstallTahomaFallbacks();
}

// A scale of 1.0 gives 96 and 1.25 gives 120; exactly 1.125 already counts as 120.
int TAV_PCMgrDlg::DpiForScale(qreal scale) {
    return scale < 1.125 ? 96 : 120;
}

TAV_PCMgrDlg::TAV_PCMgrDlg(Options options, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint),
      options_(std::move(options)),
      boxes_(options_.boxes),
      playback_(PlaybackOptions(options_, this)) {
    // The widget paints every pixel itself, so Qt skips clearing the background. Mouse tracking
    // delivers moves without a pressed button, which Hover needs.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAcceptDrops(true);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    InstallFontFallbacks();
    // Window creation: the engine with its video place and library, then the skin.
    playback_.CreateEngine();
    if (options_.makeMap) map_ = options_.makeMap(*this);
    qreal dpr = QGuiApplication::primaryScreen()
                    ? QGuiApplication::primaryScreen()->devicePixelRatio()
                    : 1.0;
    skin_ = std::make_unique<Skin>(dpr);
    splashTimer_.setInterval(100);
    connect(&splashTimer_, &QTimer::timeout, this, &TAV_PCMgrDlg::SplashTick);
}

TAV_PCMgrDlg::~TAV_PCMgrDlg() {
    playback_.Destroy();
    if (map_) map_->Destroy();
    DestroyGauge();
}

// Runs after construction and before show. It settles the DPI and the screen, lets the optional
// camera check use the message boxes, and builds the buttons. With a splash, the window starts at
// 440 x 300 with every button hidden.
void TAV_PCMgrDlg::Initialise() {
    setWindowTitle(QStringLiteral("Qirano PC Viewer"));
    QIcon icon;
    for (int s : {16, 32, 48, 64})
        icon.addPixmap(QPixmap::fromImage(skin_->AppIcon(s)));
    setWindowIcon(icon);
    QScreen* scr = screen() ? screen() : QGuiApplication::primaryScreen();
    // Qt keeps the logical DPI at 96 under scaling: the scale decides.
    dpi_ = DpiForScale(scr ? scr->devicePixelRatio() : 1.0);
    if (options_.cameraCheck) options_.cameraCheck(*boxes_);
    playback_.Initialise();
    desktopRect_ = scr ? scr->geometry() : QRect(0, 0, 1280, 1024);
    back_ = QImage(skin_->Image(Skin::kBackground));
    // QImage shares pixel data on copy; detaching gives back_ its own pixels, so painting into it
    // leaves the skin's image untouched.
    back_.detach();
    CreateButtons();
    if (options_.splash) {
        setGeometry(0, 0, 440, 300);
        for (auto& [id, b] : buttons_)
            b->hide();
        splashFrame_ = 0;
        splashClock_.start();
        // Ticks come every 100 ms, and the sixteenth ends the splash about 1.6 s after the start.
        splashTimer_.start();
    } else {
        FinishSplash();
    }
}

void TAV_PCMgrDlg::CreateButtons() {
    if (!buttons_.empty()) return;
    for (const auto& s : kButtons) {
        auto* b = new SkinButton(s.id, this);
        b->SetImages(skin_->Image(s.normal), skin_->Image(s.pressed), skin_->Image(s.focused));
        b->move(s.x, s.y);
        // The filter lets the window see pointer moves over its buttons, for Hover.
        b->installEventFilter(this);
        connect(b, &QAbstractButton::clicked, this, [this, id = s.id] { Command(id); });
        buttons_[s.id] = b;
    }
    buttons_[kPlay]->hide();  // only a target for Play
    // Recorded so that SetPlayLook swaps the pause button's images only when the controller wants
    // the other look.
    shownPlayLook_ = true;    // the images of kButtons
    SetPlayLook(playback_.playLook());
}

SkinButton* TAV_PCMgrDlg::Button(int id) const {
    auto it = buttons_.find(id);
    return it == buttons_.end() ? nullptr : it->second;
}

void TAV_PCMgrDlg::SplashTick() {
    ++splashFrame_;
    if (splashFrame_ >= 16) {
        FinishSplash();
        return;
    }
    update(QRect(0, 0, 440, 300));
}

void TAV_PCMgrDlg::FinishSplash() {
    // The timer stops before the guard, so a stray tick after the first call has no further
    // effect.
    splashTimer_.stop();
    if (splashDone_) return;
    splashDone_ = true;
    if (splashClock_.isValid()) splashMs_ = splashClock_.elapsed();
    // Centred on the desktop: a 1280-wide desktop at x 0 puts the window at x 130.
    setFixedSize(1020, 698);
    move(desktopRect_.x() + (desktopRect_.width() - 1020) / 2,
         desktopRect_.y() + (desktopRect_.height() - 698) / 2);
    // Every button except the hidden kPlay becomes visible again.
    for (auto& [id, b] : buttons_)
        if (id != kPlay) b->show();
    if (auto* c = Button(kClose)) c->move(974, 2);
    update();
    emit ready();
}

// --- what the playback logic changed ----------------------------------------

void TAV_PCMgrDlg::Sync() {
    // TakeDirty returns the bits of the areas the controller changed.
    const unsigned d = playback_.TakeDirty();
    // The picture is shown from the playback's own buffer, without a copy.
    const VideoPicture& pic = playback_.picture();
    if (pic.Empty()) {
        picture_ = QImage();
        pictureBits_ = nullptr;
    } else if (pictureBits_ != pic.pixels.data() || picture_.width() != int(pic.width) ||
               picture_.height() != int(pic.height)) {
        // The QImage only points at the buffer, so it is rebuilt whenever the buffer's address or
        // size changes, and the buffer must outlive any paint that uses picture_.
        picture_ = QImage(pic.pixels.data(), int(pic.width), int(pic.height), int(pic.stride),
                          QImage::Format_RGB32);
        pictureBits_ = pic.pixels.data();
    }
    // kAreaAll repaints the whole window. Any other nonzero mask repaints the rectangle of each
    // set bit from draw::kAreas, and zero repaints nothing.
    if (d == PlaybackController::kAreaAll) {
        update();
    } else if (d != 0) {
        for (const auto& [bit, rect] : draw::kAreas)
            if (d & bit) update(rect);
    }
    SetPlayLook(playback_.playLook());
    if (playback_.TakeFocusToPlayPause())
        if (auto* b = Button(kPause)) b->setFocus();
}

void TAV_PCMgrDlg::SetPlayLook(bool play) {
    auto* b = Button(kPause);
    // Skipping an unchanged look keeps Sync from resetting the images on every call.
    if (!b || play == shownPlayLook_) return;
    shownPlayLook_ = play;
    if (play)
        b->SetImages(skin_->Image(420), skin_->Image(422), skin_->Image(421));
    else
        b->SetImages(skin_->Image(423), skin_->Image(425), skin_->Image(424));
}

// --- messages -------------------------------------------------------------

bool TAV_PCMgrDlg::event(QEvent* e) {
    if (WindowMessage::Is(e)) {
        OnMessage(static_cast<WindowMessage*>(e));
        return true;
    }
    return QWidget::event(e);
}

// Every message ends with a Sync, so changes the handlers make in the controller reach the screen;
// result is the message's reply value.
void TAV_PCMgrDlg::OnMessage(WindowMessage* m) {
    switch (static_cast<int>(m->type())) {
        case UM_PLAYBACK_ENDED:
            playback_.OnPlaybackEnded(m->lParam);
            m->result = 1;
            break;
        case UM_POSITION_CHANGED:
            playback_.OnPositionChanged();
            // Each position change also moves the map and, while the gauge is shown and playback
            // runs, the gauge.
            if (map_) map_->Position(MapPosition());
            RefreshGauge();
            m->result = 1;
            break;
        case UM_FILES_ADDED:
            OnFilesAdded(m);
            break;
        case UM_GAUGE_CLOSED:
            // Sent from the graph's own close handler: deleted once it returns.
            if (gaugeWindow_) gaugeWindow_->deleteLater();
            gaugeWindow_ = nullptr;
            update(draw::kVideoArea);
            m->result = 0;
            break;
        case UM_MAP_CLOSED:
            if (map_) map_->Closed();
            // The video area the map window may have covered is drawn again.
            update(draw::kVideoArea);
            m->result = 0;
            break;
        default:
            break;
    }
    Sync();
}

void TAV_PCMgrDlg::OnFilesAdded(WindowMessage* m) {
    // The result is 1 even when nothing is added: a message that is not a FilesAddedMessage, or
    // one from an unknown source, is ignored.
    m->result = 1;
    auto* files = dynamic_cast<FilesAddedMessage*>(m);
    if (!files) return;
    if (m->lParam != kFromDownloadDialog && m->lParam != kFromOpenDialog) return;
    std::vector<std::string> chosen = files->paths;
    // wParam caps the count: five paths with wParam 3 keep the first three.
    if (chosen.size() > m->wParam) chosen.resize(m->wParam);
    playback_.AddChosen(chosen);
}

int TAV_PCMgrDlg::AddDroppedPaths(const std::vector<std::string>& paths) {
    int added = playback_.AddDropped(paths);
    Sync();
    return added;
}

// --- commands -------------------------------------------------------------

void TAV_PCMgrDlg::Command(int id) {
    // kMin, kClose and the dialog buttons return without a Sync; every other case falls through to
    // it.
    switch (id) {
        case kMin:
            showMinimized();
            return;
        case kClose:
            CloseSequence();
            return;
        case kPrevFile:
            playback_.Previous();
            break;
        case kNextFile:
            playback_.Next();
            break;
        case kPlay:
            playback_.Play();
            break;
        case kPause:
            playback_.PlayPause();
            break;
        case kStop:
            playback_.Stop();
            break;
        case kForwardSeek:
            playback_.Seek(true);
            break;
        case kBackSeek:
            playback_.Seek(false);
            break;
        case kFrameStep:
            playback_.FrameStep();
            break;
        case kClearList:
            playback_.ClearList();
            break;
        case kMap: {
            if (!playback_.MapAllowed()) break;
            auto it = options_.dialogs.find(id);
            // A map object takes precedence; without one, the kMap handler from the options runs,
            // if there is one.
            if (map_)
                map_->Open(MapPosition());
            else if (it != options_.dialogs.end() && it->second)
                it->second(*this);
            break;
        }
        case kZoom:
            if (playback_.GraphAllowed()) OpenGauge();
            break;
        default: {
            // Buttons that open a dialog (camera dialogs, capture, print) run the
            // handler of the options; without one the button does nothing.
            auto it = options_.dialogs.find(id);
            if (it != options_.dialogs.end() && it->second) it->second(*this);
            return;
        }
    }
    Sync();
}

// --- closing --------------------------------------------------------------

void TAV_PCMgrDlg::CloseSequence() {
    // Playback is closed and its state drawn before close(); closeEvent then closes playback a
    // second time, along with the map and the gauge.
    playback_.Close();
    Sync();
    close();
}

MapFix TAV_PCMgrDlg::MapPosition() const {
    MapFix f;
    f.recording = playback_.currentPath();
    f.latitude = playback_.latitudeText();
    f.longitude = playback_.longitudeText();
    f.latitudeHemisphere = playback_.latitudeHemisphere();
    f.longitudeHemisphere = playback_.longitudeHemisphere();
    return f;
}

void TAV_PCMgrDlg::closeEvent(QCloseEvent* e) {
    // Runs for every close request, so it repeats the teardown of CloseSequence.
    if (map_) map_->Destroy();
    playback_.Close();
    DestroyGauge();
    Sync();
    e->accept();
}

// --- acceleration graph ---------------------------------------------------

AccelGraphView* TAV_PCMgrDlg::gaugeWindow() const {
    return gaugeWindow_;
}

void TAV_PCMgrDlg::OpenGauge() {
    EnginePort* e = playback_.engine();
    // Needs an engine; a gauge that is already open is left as it is.
    if (gaugeWindow_ || !e) return;  // at most one
    gaugeWindow_ =
        new AccelGraphView(this, e->SensorSamples(), e->lengthWholeSeconds(), e->currentSecond());
    gaugeWindow_->Show(AccelGraphView::kShown);
}

void TAV_PCMgrDlg::RefreshGauge() {
    EnginePort* e = playback_.engine();
    // Only a shown gauge follows playback, and only while playback runs.
    if (!gaugeWindow_ || gaugeWindow_->showState() != AccelGraphView::kShown || !e ||
        !playback_.playing())
        return;
    gaugeWindow_->Follow(*e, playback_.TakeGraphRefresh());
}

void TAV_PCMgrDlg::DestroyGauge() {
    if (!gaugeWindow_) return;
    gaugeWindow_->Show(AccelGraphView::kHidden);
    delete gaugeWindow_;
}

// --- keyboard, moving, dropping -------------------------------------------

void TAV_PCMgrDlg::keyPressEvent(QKeyEvent* e) {
    e->accept();  // Enter and Escape never close the window
    int k = e->key();
    if (k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Escape) return;
    if (playback_.playing()) AskScreenSaver();
}

void TAV_PCMgrDlg::AskScreenSaver() {
    if (askingScreenSaver_) return;  // one question at a time, however fast the keys come
    askingScreenSaver_ = true;
    // The flag is cleared in the callback, so a new question waits for the answer. Playback stops
    // only if the saver is active and playback is still running at that moment.
    auto answer = [this](bool active) {
        askingScreenSaver_ = false;
        if (active && playback_.playing()) {
            playback_.Stop();
            Sync();
        }
    };
    // The options may supply their own asker; otherwise the session D-Bus is asked.
    if (options_.askScreenSaver)
        options_.askScreenSaver(this, answer);
    else
        AskScreenSaverActive(QDBusConnection::sessionBus(), this, 300, answer);
}

void TAV_PCMgrDlg::moveEvent(QMoveEvent* e) {
    QWidget::moveEvent(e);
    playback_.WindowMoved();
}

void TAV_PCMgrDlg::dragEnterEvent(QDragEnterEvent* e) {
    if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

// Only local files are taken, each made absolute; other URLs are dropped.
void TAV_PCMgrDlg::dropEvent(QDropEvent* e) {
    std::vector<std::string> paths;
    for (const QUrl& u : e->mimeData()->urls())
        if (u.isLocalFile())
            paths.push_back(QFileInfo(u.toLocalFile()).absoluteFilePath().toStdString());
    AddDroppedPaths(paths);
    e->acceptProposedAction();
}

// --- mouse ----------------------------------------------------------------

bool TAV_PCMgrDlg::eventFilter(QObject* watched, QEvent* e) {
    // Pointer movement over a button counts as movement over the window.
    if (e->type() == QEvent::MouseMove) {
        if (auto* w = qobject_cast<QWidget*>(watched)) {
            auto* me = static_cast<QMouseEvent*>(e);
            // Button-local coordinates are mapped into the window: a move at 10, 5 on the button
            // at 143, 634 becomes 153, 639.
            Hover(w->mapTo(this, me->position().toPoint()));
        }
    }
    return QWidget::eventFilter(watched, e);
}

void TAV_PCMgrDlg::Hover(QPoint pos) {
    // Zero means no button. If rectangles overlap, the last match in the map's order wins, and
    // every other button loses its focus look.
    int over = 0;
    for (auto& [id, b] : buttons_)
        if (b->isVisible() && b->geometry().contains(pos)) over = id;
    for (auto& [id, b] : buttons_)
        b->SetFocusLook(id == over);
    if (over == hoverControl_) return;
    int before = hoverControl_;
    hoverControl_ = over;
    if (over == kStop && before == 0) return;
    update(draw::kCaptionStrip);
}

void TAV_PCMgrDlg::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    Press(e->position().toPoint(), e->globalPosition().toPoint());
}

void TAV_PCMgrDlg::Press(QPoint pos, QPoint global) {
    if (!splashDone_) return;
    pressGlobal_ = global;
    windowAtPress_ = this->pos();
    // The controller gets the press first; only an unclaimed press in the top 35 pixels moves the
    // window.
    if (!playback_.Press(pos.x(), pos.y()) && pos.y() < 35) {
        // The top strip is the caption of this frameless window. The desktop
        // moves it where it can (Wayland lets no program place its windows);
        // elsewhere the window follows the pointer itself.
        movingWindow_ = !StartSystemMove();
    }
    Sync();
}

bool TAV_PCMgrDlg::StartSystemMove() {
    // An options hook replaces the window system's move when given. Without a native window handle
    // the result is false, and the window then follows the pointer manually.
    if (options_.startSystemMove) return options_.startSystemMove();
    QWindow* handle = windowHandle();
    return handle && handle->startSystemMove();
}

void TAV_PCMgrDlg::mouseMoveEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    Hover(pos);
    if (movingWindow_) {
        // The window keeps the offset from the press: a window at 100, 100, a press at 300, 120
        // and the pointer at 350, 140 put it at 150, 120.
        move(windowAtPress_ + (e->globalPosition().toPoint() - pressGlobal_));
        return;
    }
    playback_.Drag(pos.x(), pos.y());
    Sync();
}

void TAV_PCMgrDlg::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    movingWindow_ = false;
    const QPoint pos = e->position().toPoint();
    playback_.Release(pos.x(), pos.y());
    Sync();
}

void TAV_PCMgrDlg::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !splashDone_) return;
    const QPoint pos = e->position().toPoint();
    // Qt delivers the second press of a double click here, so a double click the controller does
    // not claim is handled as a plain press.
    if (!playback_.DoubleClick(pos.x(), pos.y())) {
        Press(pos, e->globalPosition().toPoint());
        return;
    }
    Sync();
}

}  // namespace qirano
