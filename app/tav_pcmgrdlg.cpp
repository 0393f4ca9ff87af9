#include "tav_pcmgrdlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QUrl>
#include <cstdio>

#include "controltables.h"
#include "skinbutton.h"
#include "viewerevents.h"

namespace qirano {

namespace {

namespace ctl = qirano::controls;

// Window areas that the readouts refresh.
const QRect kVideoArea(18, 75, 640, 480);
const QRect kBarTimeArea(34, 560, 633, 36);
const QRect kSpeedSliderArea(45, 612, 210, 18);
const QRect kDigitArea(727, 609, 48, 29);
const QRect kCompassArea(837, 585, 83, 83);
const QRect kReadoutArea(851, 680, 99, 34);
const QRect kBottomRightArea(676, 670, 323, 52);
const QRect kListArea(674, 135, 326, 440);
const QRect kCaptionStrip(271, 8, 641, 18);
const QRect kVolumeArea(498, 597, 218, 33);
const QRect kSpeedMarkerArea(45, 592, 210, 38);

bool In(int x, int y, int l, int t, int r, int b) {
    return x >= l && x < r && y >= t && y < b;
}

const char* kMsgPlayableNot =
    "재생할 수 없는 파일입니다.\n영상 파일이 손상되었거나 지원되지 않는 형식인지 확인하시기 "
    "바랍니다.\n";
const char* kMsgNotMp4 =
    "정상적인 영상 파일이 아닙니다.\n파일 확인 후 프로그램 재 시작을 권장합니다.";
const char* kMsgPlayerFailed =
    "영상 재생기를 시작할 수 없습니다.\n프로그램을 다시 시작하거나 다시 설치해 주십시오.";
const char* kMsgMapIdle = "'지도 보기' 기능은 파일 재생 중에만 수행 가능합니다.";
const char* kMsgMapNoGps = "유효한 GPS 정보가 없는 파일이므로 '지도 보기' 수행이 불가합니다. ";
const char* kMsgGaugeIdle = "'가속도센서 그래프 보기' 기능은 파일 재생 중에만 수행 가능합니다.";
const char* kMsgGaugeNoSensor =
    "가속도 센서 값이 없는 파일이므로 해당 기능을 수행할 수 없습니다.\n";

struct ButtonSpec {
    int id, normal, pressed, focused, x, y;
};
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
    f.setPixelSize(qRound(points * dpi / 72.0));
    f.setBold(bold);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

}  // namespace

void TAV_PCMgrDlg::InstallFontFallbacks() {
    // "Tahoma" is not on Linux and has no Hangul: both names fall back to
    // the Nanum faces.
    const QStringList faces = {QStringLiteral("NanumBarunGothic"), QStringLiteral("NanumGothic"),
                               QStringLiteral("Noto Sans CJK KR"), QStringLiteral("DejaVu Sans")};
    QFont::insertSubstitutions(QStringLiteral("Tahoma"), faces);
    QFont::insertSubstitutions(QStringLiteral("Tahoma Bold"), faces);
}

TAV_PCMgrDlg::TAV_PCMgrDlg(Options options, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint),
      options_(std::move(options)),
      boxes_(options_.boxes) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAcceptDrops(true);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    InstallFontFallbacks();
    // Window creation: the engine with its video place and library, then the skin.
    CreateEngine();
    qreal dpr = QGuiApplication::primaryScreen()
                    ? QGuiApplication::primaryScreen()->devicePixelRatio()
                    : 1.0;
    skin_ = std::make_unique<Skin>(dpr);
    splashTimer_.setInterval(100);
    connect(&splashTimer_, &QTimer::timeout, this, &TAV_PCMgrDlg::SplashTick);
}

TAV_PCMgrDlg::~TAV_PCMgrDlg() {
    DestroyCleanup();
}

void TAV_PCMgrDlg::CreateEngine() {
    if (!options_.makeEngine) return;
    engine_ = options_.makeEngine(this);
    if (!engine_) return;
    engine_->PlaceVideo(0, 18, 75, 640, 480);
    engine_->Idle();
    engine_->OpenLibrary(options_.libraryPath);
    engine_->Idle();
    engine_->Idle();
    engine_->setPausedFlag(false);
    shutDown_ = false;
}

void TAV_PCMgrDlg::Initialise() {
    setWindowTitle(QStringLiteral("Qirano PC Viewer"));
    QIcon icon;
    for (int s : {16, 32, 48, 64})
        icon.addPixmap(QPixmap::fromImage(skin_->AppIcon(s)));
    setWindowIcon(icon);
    QScreen* scr = screen() ? screen() : QGuiApplication::primaryScreen();
    dpi_ = scr ? qRound(scr->logicalDotsPerInchX()) : 96;
    if (options_.cameraCheck) options_.cameraCheck(*boxes_);
    if (engine_) engine_->setContainerMode(0);
    desktopRect_ = scr ? scr->geometry() : QRect(0, 0, 1280, 1024);
    back_ = QImage(skin_->Image(Skin::kBackground));
    back_.detach();
    CreateButtons();
    if (options_.splash) {
        setGeometry(0, 0, 440, 300);
        for (auto& [id, b] : buttons_)
            b->hide();
        splashFrame_ = 0;
        splashClock_.start();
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
        b->installEventFilter(this);
        connect(b, &QAbstractButton::clicked, this, [this, id = s.id] { Command(id); });
        buttons_[s.id] = b;
    }
    buttons_[kPlay]->hide();  // only a target for Play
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
    splashTimer_.stop();
    if (splashDone_) return;
    splashDone_ = true;
    if (splashClock_.isValid()) splashMs_ = splashClock_.elapsed();
    setFixedSize(1020, 698);
    move(desktopRect_.x() + (desktopRect_.width() - 1020) / 2,
         desktopRect_.y() + (desktopRect_.height() - 698) / 2);
    for (auto& [id, b] : buttons_)
        if (id != kPlay) b->show();
    if (auto* c = Button(kClose)) c->move(974, 2);
    update();
    emit ready();
}

// --- messages -------------------------------------------------------------

bool TAV_PCMgrDlg::event(QEvent* e) {
    if (WindowMessage::Is(e)) {
        OnMessage(static_cast<WindowMessage*>(e));
        return true;
    }
    return QWidget::event(e);
}

void TAV_PCMgrDlg::OnMessage(WindowMessage* m) {
    switch (static_cast<int>(m->type())) {
        case UM_PLAYBACK_ENDED:
            OnPlaybackEnded(m->lParam);
            m->result = 1;
            break;
        case UM_POSITION_CHANGED:
            OnPositionChanged();
            m->result = 1;
            break;
        case UM_FILES_ADDED:
            OnFilesAdded(m);
            break;
        case UM_MAP_CLOSED:
        case UM_GAUGE_CLOSED:
            // The map and graph windows remove themselves; the video area
            // they may have covered is drawn again.
            update(kVideoArea);
            m->result = 0;
            break;
        default:
            break;
    }
}

void TAV_PCMgrDlg::OnFilesAdded(WindowMessage* m) {
    m->result = 1;
    auto* files = dynamic_cast<FilesAddedMessage*>(m);
    if (!files) return;
    if (m->lParam != kFromDownloadDialog && m->lParam != kFromOpenDialog) return;
    std::vector<std::string> chosen = files->paths;
    if (chosen.size() > m->wParam) chosen.resize(m->wParam);
    list_.AddChosen(chosen);
    update(kListArea);
}

int TAV_PCMgrDlg::AddDroppedPaths(const std::vector<std::string>& paths) {
    int added = list_.AddDropped(paths);
    update(kListArea);
    return added;
}

void TAV_PCMgrDlg::OnPlaybackEnded(intptr_t lParam) {
    if (lParam == 1) {
        playing_ = false;
        list_.AdvanceAfterEnd();
    }
    PlayEntry();
}

void TAV_PCMgrDlg::OnPositionChanged() {
    if (!playing_ || !engine_) return;
    EngineReadings r = engine_->Readings();
    float v = 0;
    if (r.gpsFound && !r.noGpsNow) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%3.5f", r.latitude);
        latitudeText_ = buf;
        if (r.latitudeHemisphere == 0) latitudeHemisphere_ = 'N';
        if (r.latitudeHemisphere == 1) latitudeHemisphere_ = 'S';
        std::snprintf(buf, sizeof buf, "%3.5f", r.longitude);
        longitudeText_ = buf;
        if (r.longitudeHemisphere == 0) longitudeHemisphere_ = 'E';
        if (r.longitudeHemisphere == 1) longitudeHemisphere_ = 'W';
        heading_ = r.heading;
        v = r.speed;
    }
    if (!r.noMetadata && !r.noGpsNow) speedDigits_ = ctl::SpeedDigits(v);
    progressX_ =
        ctl::ProgressFor(engine_->currentSecond(), engine_->lengthWholeSeconds(), progressX_);
    if (engine_->CopyPicture(&picture_)) update(kVideoArea);
    // Areas whose content did not change are not drawn again.
    const int second = engine_->currentSecond();
    if (speedDigits_ != shownDigits_) {
        shownDigits_ = speedDigits_;
        update(kDigitArea);
    }
    if (progressX_ != shownProgress_) {
        shownProgress_ = progressX_;
        update(QRect(34, 560, 633, 19));  // the bar
    }
    if (second != shownSecond_) {
        shownSecond_ = second;
        update(QRect(34, 579, 633, 17));  // the time and the name
    }
    if (speedPos_ != lastSpeedPos_) {
        lastSpeedPos_ = speedPos_;
        update(kSpeedSliderArea);
    }
    if (compassSector() != drawnSector_) update(kCompassArea);
}

int TAV_PCMgrDlg::compassSector() const {
    return ctl::CompassSector(heading_);
}

// --- commands -------------------------------------------------------------

void TAV_PCMgrDlg::Command(int id) {
    switch (id) {
        case kMin:
            showMinimized();
            return;
        case kClose:
            CloseSequence();
            return;
        case kPrevFile:
            Previous();
            return;
        case kNextFile:
            Next();
            return;
        case kPlay:
            if (!list_.Empty()) PlayEntry();
            return;
        case kPause:
            PlayPause();
            return;
        case kStop:
            Stop();
            return;
        case kForwardSeek:
            Seek(true);
            return;
        case kBackSeek:
            Seek(false);
            return;
        case kFrameStep:
            FrameStep();
            return;
        case kClearList:
            ClearList();
            return;
        case kMap:
            OpenMap();
            return;
        case kZoom:
            OpenGauge();
            return;
        default:
            break;
    }
    // Dialogs of other parts; a button whose dialog is not there does nothing.
    auto it = options_.dialogs.find(id);
    if (it != options_.dialogs.end() && it->second) it->second(*this);
}

void TAV_PCMgrDlg::SetPlayLook(bool play) {
    playLook_ = play;
    if (auto* b = Button(kPause)) {
        if (play)
            b->SetImages(skin_->Image(420), skin_->Image(422), skin_->Image(421));
        else
            b->SetImages(skin_->Image(423), skin_->Image(425), skin_->Image(424));
    }
}

void TAV_PCMgrDlg::ResetReadouts() {
    progressX_ = 0;
    heading_ = 0;
}

bool TAV_PCMgrDlg::PlayEntry() {
    if (!engine_) CreateEngine();
    if (playing_ && engine_) {
        engine_->setCurrentSecond(0);
        engine_->setLengthWholeSeconds(0);
    }
    progressX_ = 0;
    playing_ = false;
    heading_ = 0;
    list_.SetPlayed(list_.currentIndex());
    if (!list_.Has(list_.currentIndex())) return false;
    currentPath_ = list_.At(list_.currentIndex());
    {
        QFile f(QString::fromStdString(currentPath_));
        if (f.open(QIODevice::ReadOnly) && f.size() == 0) {
            boxes_->Show(kMsgPlayableNot);
            return false;
        }
    }
    picture_ = QImage();
    update(kVideoArea);
    ApplyVolume();
    int loaded = engine_ ? engine_->Load(currentPath_) : 0;
    if (loaded == EnginePort::kLoadNotMp4) {
        // Not an MP4 at all: say so and leave this entry; the viewer goes on.
        boxes_->Show(kMsgNotMp4);
        update();
        return false;
    }
    if (loaded == EnginePort::kLoadPlayerFailed) {
        // Nothing will ever play: say so once instead of a pause look over
        // a black picture.
        boxes_->Show(kMsgPlayerFailed, MsgButtons::Ok, MsgIcon::Exclamation);
        SetPlayLook(true);
        update();
        return false;
    }
    speedPos_ = ctl::kSpeedNormal;
    ApplySpeed();
    if (engine_) engine_->Idle();
    update(kListArea);
    update(kBarTimeArea);
    playing_ = true;
    SetPlayLook(false);
    ApplyVolume();
    return true;
}

void TAV_PCMgrDlg::Stop() {
    pausePressed_ = false;
    if (engine_ && playing_) {
        engine_->Stop();
        engine_->Idle();
        engine_->setCurrentSecond(0);
        engine_->setLengthWholeSeconds(0);
        engine_->setStopping(true);
        stoppedByUser_ = true;
        seekClicks_ = 0;
        playing_ = false;
        ResetReadouts();
        picture_ = QImage();
        update();
        SetPlayLook(true);
        pauseClicks_ = 1;
        paused_ = true;
    }
    if (speedStep_ != 0) {
        speedPos_ = ctl::kSpeedNormal;
        ApplySpeed();
    }
}

void TAV_PCMgrDlg::PlayPause() {
    if (engine_) engine_->setPausedFlag(false);
    pausePressed_ = true;
    if (playing_) {
        if (pauseClicks_ % 2 != 0) {
            SetPlayLook(true);
            paused_ = true;
        } else {
            SetPlayLook(false);
            paused_ = false;
            pauseLookMark_ = true;
        }
        seekClicks_ = 0;
    } else if (stoppedByUser_) {
        SetPlayLook(false);
        paused_ = false;
        seekClicks_ = 0;
        stoppedByUser_ = false;
        pauseClicks_ = 0;
    }
    if (playing_) {
        if (engine_) {
            engine_->Pause();
            engine_->Idle();
        }
    } else if (!list_.Empty()) {
        PlayEntry();
    }
    pauseClicks_ += 1;
}

void TAV_PCMgrDlg::Seek(bool forward) {
    if (!engine_ || !playing_) return;
    seekClicks_ += 1;
    engine_->Seek(forward ? 1.0f : -1.0f, true);
    engine_->setPausedFlag(true);
    engine_->Idle();
    pauseLookMark_ = paused_;
    int s = engine_->currentSecond() + (forward ? 1 : -1);
    engine_->setCurrentSecond(s);
    int total = engine_->lengthWholeSeconds();
    if (total > 0) progressX_ = ctl::ProgressFor(s, total, progressX_);
    update(kBarTimeArea);
    if (seekClicks_ >= 2) {
        SetPlayLook(true);
        pauseClicks_ = 0;
    }
}

void TAV_PCMgrDlg::FrameStep() {
    if (!engine_ || !playing_) return;
    engine_->FrameStep();
    engine_->Idle();
    engine_->setPausedFlag(true);
    pauseLookMark_ = paused_;
    SetPlayLook(true);
    pauseClicks_ = 0;
}

void TAV_PCMgrDlg::Previous() {
    SetPlayLook(false);
    pauseClicks_ = 1;
    if (!list_.Empty()) {
        list_.SelectAndShow(list_.PreviousIndex());
        PlayEntry();
    }
    seekClicks_ = 0;
}

void TAV_PCMgrDlg::Next() {
    SetPlayLook(false);
    pauseClicks_ = 1;
    if (!list_.Empty()) {
        list_.SelectAndShow(list_.NextIndex());
        PlayEntry();
    }
    seekClicks_ = 0;
}

void TAV_PCMgrDlg::ClearList() {
    pausePressed_ = false;
    if (playing_ && engine_) {
        engine_->SetVolume(0, false);
        engine_->Idle();
        engine_->Stop();
        engine_->Idle();
        engine_->setCurrentSecond(0);
        engine_->setLengthWholeSeconds(0);
        engine_->setClearingList(true);
        playing_ = false;
        SetPlayLook(true);
    }
    list_.Clear();
    ResetReadouts();
    picture_ = QImage();
    update();
}

void TAV_PCMgrDlg::ApplySpeed() {
    speedStep_ = ctl::SpeedStep(speedPos_);
    if (engine_) {
        engine_->SetSpeed(ctl::SpeedFactor(speedStep_), false);
        engine_->Idle();
    }
    update(kSpeedMarkerArea);
}

void TAV_PCMgrDlg::ApplyVolume() {
    if (engine_) {
        engine_->SetVolume(
            volumePos_ == 0 ? 0.0f : static_cast<float>(ctl::VolumeFor(volumePos_).engine), false);
        engine_->Idle();
    }
}

void TAV_PCMgrDlg::OpenMap() {
    if (!playing_) {
        boxes_->Show(kMsgMapIdle, MsgButtons::Ok, MsgIcon::Information);
        return;
    }
    EngineReadings r = engine_ ? engine_->Readings() : EngineReadings{};
    if (!r.gpsFound || r.noGpsNow) {
        boxes_->Show(kMsgMapNoGps);
        return;
    }
    auto it = options_.dialogs.find(kMap);
    if (it != options_.dialogs.end() && it->second) it->second(*this);
}

void TAV_PCMgrDlg::OpenGauge() {
    EngineReadings r = engine_ ? engine_->Readings() : EngineReadings{};
    if (playing_ && !r.noSensor) {
        auto it = options_.dialogs.find(kZoom);
        if (it != options_.dialogs.end() && it->second) it->second(*this);
        return;
    }
    if (!playing_) boxes_->Show(kMsgGaugeIdle, MsgButtons::Ok, MsgIcon::Information);
    if (r.noSensor) boxes_->Show(kMsgGaugeNoSensor, MsgButtons::Ok, MsgIcon::Information);
}

// --- closing --------------------------------------------------------------

void TAV_PCMgrDlg::ShutdownEngine(bool endThreads) {
    (void)endThreads;
    if (!engine_ || shutDown_) return;
    // Both close paths end the engine's threads: a library report must never
    // reach an engine or a window that is gone.
    engine_->Shutdown();
    shutDown_ = true;
}

void TAV_PCMgrDlg::CloseSequence() {
    Stop();
    ShutdownEngine(true);
    DestroyCleanup();
    close();
}

void TAV_PCMgrDlg::closeEvent(QCloseEvent* e) {
    if (engine_) {
        Stop();
        ShutdownEngine(true);
    }
    DestroyCleanup();
    e->accept();
}

void TAV_PCMgrDlg::DestroyCleanup() {
    playing_ = false;
    picture_ = QImage();
    if (engine_) {
        ShutdownEngine(true);
        engine_.reset();
    }
    list_.Clear();
}

// --- keyboard, moving, dropping -------------------------------------------

void TAV_PCMgrDlg::keyPressEvent(QKeyEvent* e) {
    e->accept();  // Enter and Escape never close the window
    int k = e->key();
    if (k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Escape) return;
    if (playing_ && ScreenSaverActive()) Stop();
}

bool TAV_PCMgrDlg::ScreenSaverActive() {
    if (options_.screenSaverActive) return options_.screenSaverActive();
    QDBusInterface saver(QStringLiteral("org.freedesktop.ScreenSaver"),
                         QStringLiteral("/org/freedesktop/ScreenSaver"),
                         QStringLiteral("org.freedesktop.ScreenSaver"),
                         QDBusConnection::sessionBus());
    if (!saver.isValid()) return false;
    saver.setTimeout(300);
    QDBusReply<bool> reply = saver.call(QStringLiteral("GetActive"));
    return reply.isValid() && reply.value();
}

void TAV_PCMgrDlg::moveEvent(QMoveEvent* e) {
    QWidget::moveEvent(e);
    if (playing_ && engine_) engine_->NotifyMoved();
}

void TAV_PCMgrDlg::dragEnterEvent(QDragEnterEvent* e) {
    if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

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
            Hover(w->mapTo(this, me->position().toPoint()));
        }
    }
    return QWidget::eventFilter(watched, e);
}

void TAV_PCMgrDlg::Hover(QPoint pos) {
    int over = 0;
    for (auto& [id, b] : buttons_)
        if (b->isVisible() && b->geometry().contains(pos)) over = id;
    for (auto& [id, b] : buttons_)
        b->SetFocusLook(id == over);
    if (over == hoverControl_) return;
    int before = hoverControl_;
    hoverControl_ = over;
    if (over == kStop && before == 0) return;
    update(kCaptionStrip);
}

void TAV_PCMgrDlg::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    Press(e->position().toPoint(), e->globalPosition().toPoint());
}

void TAV_PCMgrDlg::mouseMoveEvent(QMouseEvent* e) {
    Hover(e->position().toPoint());
    Move(e->position().toPoint(), e->globalPosition().toPoint());
}

void TAV_PCMgrDlg::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    Release(e->position().toPoint());
}

void TAV_PCMgrDlg::Press(QPoint pos, QPoint global) {
    if (!splashDone_) return;
    const int x = pos.x(), y = pos.y();
    pressGlobal_ = global;
    windowAtPress_ = this->pos();
    pressY_ = y;
    if (playing_ && engine_) {
        if (In(x, y, progressX_ + 34, 563, progressX_ + 61, 578)) {
            engine_->Pause();
            engine_->Idle();
            dragging_ = true;
            dragTarget_ = kProgressThumb;
            return;
        }
        if (In(x, y, 34, 563, 643, 578)) {
            dragging_ = true;
            dragTarget_ = kProgressTrack;
            return;
        }
        if (In(x, y, speedPos_ + 70, 615, speedPos_ + 88, 626)) {
            dragging_ = true;
            dragTarget_ = kSpeedThumb;
            return;
        }
        if (In(x, y, 45, 612, 255, 630)) {
            speedPos_ = ctl::SpeedFromX(x);
            ApplySpeed();
            return;
        }
        if (In(x, y, volumePos_ + 548, 615, volumePos_ + 566, 626)) {
            dragging_ = true;
            dragTarget_ = kVolumeThumb;
            return;
        }
        if (In(x, y, 524, 618, 640, 630)) {
            volumePos_ = ctl::VolumeFromX(x);
            ApplyVolume();
            update(kVolumeArea);
            return;
        }
    }
    if (In(x, y, 984, 135, 1001, 151)) {
        listArrowPressed_ = 1;
        list_.PageUp();
        update(kListArea);
        return;
    }
    if (In(x, y, 984, 538, 1001, 554)) {
        listArrowPressed_ = 2;
        list_.PageDown();
        update(kListArea);
        return;
    }
    if (!list_.Empty() && list_.pageCount() > 1) {
        Playlist::Rect t = list_.ThumbDrawn();
        if (In(x, y, t.left, t.top, t.right, t.bottom)) {
            dragging_ = true;
            dragTarget_ = kListThumb;
            thumbTopAtPress_ = t.top;
            update(kListArea);
            return;
        }
    }
    int row = list_.RowAt(x, y);
    if (row >= 0) {
        list_.SetCurrent(list_.page() * Playlist::kPerPage + row);
        update(kListArea);
        return;
    }
    if (y < 35) {
        // The top strip is the caption of this frameless window.
        dragging_ = true;
        dragTarget_ = kWindowMove;
    }
}

void TAV_PCMgrDlg::Move(QPoint pos, QPoint global) {
    if (!dragging_) return;
    const int x = pos.x();
    switch (dragTarget_) {
        case kProgressThumb:
            if (!playing_) return;
            progressX_ = ctl::ProgressFromX(x);
            update(kBarTimeArea);
            break;
        case kSpeedThumb:
            if (!playing_) return;
            speedPos_ = ctl::SpeedFromX(x);
            update(kSpeedMarkerArea);
            break;
        case kVolumeThumb:
            if (!playing_) return;
            volumePos_ = ctl::VolumeFromX(x);
            ApplyVolume();
            update(kVolumeArea);
            break;
        case kListThumb: {
            if (list_.DragThumbTo(thumbTopAtPress_ + (pos.y() - pressY_)))
                update(kListArea);
            else
                update(QRect(983, 135, 17, 420));
            break;
        }
        case kWindowMove:
            move(windowAtPress_ + (global - pressGlobal_));
            break;
        default:
            break;
    }
}

void TAV_PCMgrDlg::Release(QPoint pos) {
    const int x = pos.x();
    if (listArrowPressed_) {
        listArrowPressed_ = 0;
        update(kListArea);
    }
    if (!dragging_) return;
    int target = dragTarget_;
    dragging_ = false;
    dragTarget_ = kNoDrag;
    int total = engine_ ? engine_->lengthWholeSeconds() : 0;
    switch (target) {
        case kProgressThumb:
            if (playing_ && engine_) {
                engine_->Seek(static_cast<float>(ctl::SeekSecondFor(progressX_, total)), false);
                engine_->Idle();
            }
            break;
        case kProgressTrack:
            if (!playing_ || !engine_) break;
            progressX_ = ctl::ProgressFromX(x);
            engine_->Seek(static_cast<float>(ctl::SeekSecondFor(progressX_, total)), false);
            if (paused_) {
                engine_->Pause();
                paused_ = true;
                pauseLookMark_ = true;
            }
            if (pausePressed_ && engine_->pausedFlag()) {
                if (pauseLookMark_) {
                    SetPlayLook(false);
                    paused_ = true;
                    pauseLookMark_ = false;
                    pauseClicks_ = 1;
                } else {
                    SetPlayLook(true);
                    paused_ = false;
                    pauseClicks_ = 0;
                }
            }
            break;
        case kSpeedThumb:
            if (playing_) ApplySpeed();
            break;
        case kListThumb:
            list_.EndThumbDrag();
            break;
        default:
            break;
    }
    update();
}

void TAV_PCMgrDlg::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !splashDone_) return;
    const int x = e->position().toPoint().x(), y = e->position().toPoint().y();
    if (!In(x, y, 674, 135, 1000, 575)) {
        Press(e->position().toPoint(), e->globalPosition().toPoint());
        return;
    }
    SetPlayLook(false);
    pauseClicks_ = 1;
    int row = list_.RowAt(x, y);
    if (!list_.Empty() && row >= 0) {
        pausePressed_ = false;
        list_.SetCurrent(list_.page() * Playlist::kPerPage + row);
        PlayEntry();
    }
}

// --- drawing --------------------------------------------------------------

void TAV_PCMgrDlg::Blit(QPainter& p, int id, qreal x, qreal y) {
    const QImage& img = skin_->Image(id);
    if (!img.isNull()) p.drawImage(QPointF(x, y), img);
}

QImage TAV_PCMgrDlg::Compose() {
    if (back_.isNull()) back_ = skin_->Image(Skin::kBackground).copy();
    QPainter p(&back_);
    DrawInto(p, QRect(0, 0, 1020, 698));
    return back_;
}

void TAV_PCMgrDlg::paintEvent(QPaintEvent* e) {
    QPainter screen(this);
    if (!splashDone_) {
        DrawSplash(screen);
        return;
    }
    if (back_.isNull()) back_ = skin_->Image(Skin::kBackground).copy();
    // A playing picture goes straight to the screen: nothing is drawn over
    // the video area, and each frame then costs one copy instead of three.
    QRegion rest = e->region();
    const bool video = playing_ && picture_.size() == kVideoArea.size();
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
    QRegion onVideo = e->region() & kVideoArea;
    if (video && !onVideo.isEmpty()) {
        screen.setClipRegion(onVideo);
        screen.drawImage(kVideoArea.topLeft(), picture_);
    }
}

void TAV_PCMgrDlg::DrawInto(QPainter& p, const QRect& clip) {
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    // The source rectangle of drawImage counts device pixels of the image.
    const QImage& bg = skin_->Image(Skin::kBackground);
    const qreal dpr = bg.devicePixelRatio();
    p.drawImage(QRectF(clip), bg,
                QRectF(clip.x() * dpr, clip.y() * dpr, clip.width() * dpr, clip.height() * dpr));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    for (const auto& c : kCaptions)
        if (c.id == hoverControl_) Blit(p, c.image, c.x, 10);
    if (playing_ && !picture_.isNull()) {
        if (picture_.size() == kVideoArea.size())
            p.drawImage(kVideoArea.topLeft(), picture_);
        else
            p.drawImage(QRectF(kVideoArea), picture_);
    }
    // Only what the repaint touches is drawn again: a position report
    // repaints a few small areas many times a second.
    const QRegion area = p.hasClipping() ? p.clipRegion() : QRegion(clip);
    if (area.intersects(QRect(34, 560, 633, 36)) || area.intersects(kDigitArea) ||
        area.intersects(kCompassArea))
        DrawReadouts(p);
    if (area.intersects(QRect(45, 592, 210, 38)) || area.intersects(QRect(498, 597, 218, 33)))
        DrawSliders(p);
    if (area.intersects(kListArea)) DrawList(p);
}

void TAV_PCMgrDlg::DrawReadouts(QPainter& p) {
    const int total = engine_ ? engine_->lengthWholeSeconds() : 0;
    // Text is laid out only when its line is repainted.
    const bool textLine = !p.hasClipping() || p.clipRegion().intersects(QRect(34, 579, 633, 17));
    if (playing_) {
        Blit(p, Skin::kBarCap, 34, 569);
        if (progressX_ > 0)
            p.drawImage(QRectF(38, 569, progressX_, 4), skin_->Image(Skin::kBarFill));
        Blit(p, Skin::kProgressThumb, progressX_ + 34, 563);
    }
    if (playing_ && total > 0 && textLine) {
        p.setFont(Tahoma(dpi_ == 120 ? 8 : 9, dpi_, true));
        int s = engine_->currentSecond();
        p.setPen(QColor(0xA2, 0xAC, 0xB9));
        p.drawText(QRect(521, 580, 60, 16), Qt::AlignLeft | Qt::AlignTop,
                   QString::fromStdString(ctl::TimeText(s, false)));
        p.setPen(QColor(0x71, 0x7F, 0x92));
        p.drawText(QRect(578, 580, 70, 16), Qt::AlignLeft | Qt::AlignTop,
                   QString::fromStdString(ctl::TimeText(total, true)));
    }
    if (playing_ && textLine) {
        QFont f = Tahoma(dpi_ == 120 ? 8 : 9, dpi_, true);
        p.setFont(f);
        p.setPen(QColor(0x71, 0x7F, 0x92));
        if (shownNamePath_ != currentPath_ || shownNameDpi_ != dpi_) {
            shownNamePath_ = currentPath_;
            shownNameDpi_ = dpi_;
            shownName_ = QFontMetrics(f).elidedText(
                QString::fromStdString(Playlist::NameOf(currentPath_)), Qt::ElideMiddle, 460);
        }
        p.drawText(QRect(50, 580, 465, 16), Qt::AlignLeft | Qt::AlignTop, shownName_);
        Blit(p, Skin::kNameMarker, 34, 582);
    }
    for (int i = 0; i < 3; ++i)
        Blit(p, Skin::kDigit0 + speedDigits_[static_cast<std::size_t>(i)], 727 + 16 * i, 609);
    drawnSector_ = compassSector();
    Blit(p, Skin::kCompass0 + drawnSector_, 837, 585);
}

void TAV_PCMgrDlg::DrawSliders(QPainter& p) {
    // Speed.
    Blit(p, Skin::kSpeedSlow, 45, 612);
    Blit(p, Skin::kSpeedFast, 240, 612);
    Blit(p, Skin::kBarCap, 70, 618);
    p.drawImage(QRectF(74, 618, speedPos_ + 5, 4), skin_->Image(Skin::kBarFill));
    if (speedPos_ == ctl::kSpeedMax) Blit(p, Skin::kBarRightCap, 230, 618);
    Blit(p, Skin::kSliderThumb, ctl::SpeedThumbX(speedPos_), 615);
    // Volume.
    Blit(p, volumePos_ == 0 ? Skin::kVolumeMuted : Skin::kVolumeOn, 524, 611);
    Blit(p, Skin::kBarCap, 548, 618);
    if (volumePos_ > 0) p.drawImage(QRectF(552, 618, volumePos_, 4), skin_->Image(Skin::kBarFill));
    if (volumePos_ == ctl::kVolumeMax) Blit(p, Skin::kBarRightCap, 636, 618);
    Blit(p, Skin::kSliderThumb, volumePos_ + 548, 615);
    // Markers above a dragged thumb.
    if (dragging_ && dragTarget_ == kSpeedThumb) {
        auto m = ctl::SpeedMarker(ctl::SpeedStep(speedPos_));
        Blit(p, m[0], m[1], 597);
    }
    if (dragging_ && dragTarget_ == kVolumeThumb) {
        auto v = ctl::VolumeFor(volumePos_);
        Blit(p, v.marker, v.markerX, 597);
    }
}

void TAV_PCMgrDlg::DrawList(QPainter& p) {
    QFont f = Tahoma(dpi_ == 120 ? 7.5 : 10, dpi_, false);
    p.setFont(f);
    const int rows = list_.RowsShown();
    for (int r = 0; r < rows; ++r) {
        int i = list_.page() * Playlist::kPerPage + r;
        if (!list_.Has(i)) break;
        const std::string& path = list_.At(i);
        QColor text(0xA4, 0xAB, 0xB2);
        if (i == list_.currentIndex()) {
            p.fillRect(QRect(674, 135 + 21 * r, 309, 20), QColor(0xDA, 0x2B, 0x37));
            text = Qt::white;
        } else if (i == list_.playedIndex()) {
            text = QColor(0xFF, 0x8A, 0x48);
        }
        p.setPen(text);
        for (int k = 0; k < Playlist::kKinds; ++k) {
            std::size_t at = Playlist::PrefixPos(path, k);
            if (at == std::string::npos) continue;
            p.drawText(QRect(752, 136 + 21 * r, 60, 19), Qt::AlignLeft | Qt::AlignVCenter,
                       QString::fromStdString(Playlist::DateAt(path, at)));
            QString name = QString::fromStdString(path.substr(at)).left(29);
            name = QFontMetrics(f).elidedText(name, Qt::ElideRight, 166);
            p.drawText(QRect(814, 136 + 21 * r, 168, 19), Qt::AlignLeft | Qt::AlignVCenter, name);
        }
        int kind = Playlist::KindOf(path);
        if (kind < 0) kind = 0;
        int variant = i == list_.currentIndex() ? 1 : i == list_.playedIndex() ? 2 : 0;
        Blit(p, kKindIcons[kind][variant], 678, 138 + 21 * r);
    }
    // Scroll bar.
    Blit(p, Skin::kScrollBack, 983, 135);
    if (!list_.Empty()) {
        Playlist::Rect t = list_.ThumbDrawn();
        bool pressed = dragging_ && dragTarget_ == kListThumb;
        p.setPen(Qt::NoPen);
        p.setBrush(pressed ? QColor(0x68, 0x74, 0x85) : QColor(0x88, 0x96, 0xA5));
        p.setRenderHint(QPainter::Antialiasing, true);
        p.drawRoundedRect(QRectF(t.left + 2, t.top + 1, t.right - t.left - 3, t.bottom - t.top - 2),
                          3, 3);
        p.setRenderHint(QPainter::Antialiasing, false);
    }
    Blit(p, listArrowPressed_ == 1 ? Skin::kArrowUpPressed : Skin::kArrowUp, 984, 135);
    Blit(p, listArrowPressed_ == 2 ? Skin::kArrowDownPressed : Skin::kArrowDown, 984, 538);
}

void TAV_PCMgrDlg::DrawSplash(QPainter& p) {
    Blit(p, Skin::kSplash, 0, 0);
    int j = splashFrame_ % 8;
    p.setFont(Tahoma(dpi_ == 120 ? 8.5 : 11, dpi_, false));
    p.setPen(Qt::white);
    p.drawText(QRect(300, 274, 120, 20), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("V 01.04.04"));
    Blit(p, Skin::kSplashFrame0 + j, 190, 131);
    int k = j < 2 ? 0 : j < 4 ? 1 : 2;
    Blit(p, Skin::kSplashText0 + k, 185, 203);
}

}  // namespace qirano
