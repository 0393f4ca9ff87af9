#pragma once
// The main window: a frameless 1020 x 698 picture with the video, the list of
// recordings, the playback controls and the readouts.

#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engineport.h"
#include "messagebox.h"
#include "playlist.h"
#include "skin.h"

namespace qirano {

class SkinButton;
class WindowMessage;

class TAV_PCMgrDlg : public QWidget {
    Q_OBJECT
  public:
    // Control ids of the window.
    enum : int {
        kMin = 1001,
        kClose = 1002,
        kPrint = 1003,
        kCapture = 1004,
        kPrevFile = 1007,
        kUsb = 1008,
        kPause = 1009,
        kStop = 1010,
        kPlay = 1011,
        kNextFile = 1012,
        kOpenFiles = 1013,
        kMap = 1014,
        kInfo = 1049,
        kClearList = 1072,
        kForwardSeek = 1081,
        kBackSeek = 1082,
        kFrameStep = 1094,
        kZoom = 1096,
        kNandHw = 1241,
        kDownload = 1295,
        kAs = 1298,
        kParking = 1428,
        kFocusHolder = 1500,
    };
    // What is being dragged with the mouse.
    enum DragTarget : int {
        kNoDrag = 0,
        kProgressThumb,
        kProgressTrack,
        kSpeedThumb,
        kVolumeThumb,
        kListThumb,
        kWindowMove,
    };

    struct Options {
        MessageBoxes* boxes = nullptr;  // required
        // Makes the engine; empty for none (the window then plays nothing).
        std::function<std::unique_ptr<EnginePort>(QObject* owner)> makeEngine;
        std::string libraryPath;
        // The start-up question to the camera; empty to skip it.
        std::function<void(MessageBoxes&)> cameraCheck;
        // Whether the screen saver runs (keyboard rule); empty asks D-Bus.
        std::function<bool()> screenSaverActive;
        // Handlers of the buttons that open other parts of the program.
        std::map<int, std::function<void(TAV_PCMgrDlg&)>> dialogs;
        bool splash = true;
    };

    explicit TAV_PCMgrDlg(Options options, QWidget* parent = nullptr);
    ~TAV_PCMgrDlg() override;

    // Runs the dialog initialisation (title, dpi, camera, splash set-up).
    void Initialise();

    // Operations other parts call.
    bool PlayEntry();
    void Stop();
    // Adds paths as a drop would (also the files of the command line).
    int AddDroppedPaths(const std::vector<std::string>& paths);
    // Runs a control as its button would.
    void Command(int id);
    // The close button's sequence; the window-close request runs the other.
    void CloseSequence();

    // State for the other parts and for tests.
    EnginePort* engine() const { return engine_.get(); }
    const Playlist& playlist() const { return list_; }
    const std::string& currentPath() const { return currentPath_; }
    bool playing() const { return playing_; }
    bool paused() const { return paused_; }
    bool pausePressed() const { return pausePressed_; }
    bool stoppedByUser() const { return stoppedByUser_; }
    int pauseClicks() const { return pauseClicks_; }
    int seekClicks() const { return seekClicks_; }
    bool pauseLookMark() const { return pauseLookMark_; }
    bool playLook() const { return playLook_; }
    int speedPos() const { return speedPos_; }
    int speedStep() const { return speedStep_; }
    int volumePos() const { return volumePos_; }
    int progressX() const { return progressX_; }
    float heading() const { return heading_; }
    std::array<int, 3> speedDigits() const { return speedDigits_; }
    int compassSector() const;
    const std::string& latitudeText() const { return latitudeText_; }
    const std::string& longitudeText() const { return longitudeText_; }
    char latitudeHemisphere() const { return latitudeHemisphere_; }
    char longitudeHemisphere() const { return longitudeHemisphere_; }
    int dpi() const { return dpi_; }
    bool splashDone() const { return splashDone_; }
    int hoverControl() const { return hoverControl_; }
    int dragTarget() const { return dragTarget_; }
    SkinButton* Button(int id) const;
    // The video picture last shown (null when none).
    const QImage& picture() const { return picture_; }
    const Skin& skin() const { return *skin_; }
    MessageBoxes& boxes() const { return *boxes_; }
    // The composed picture of the whole window, as painted.
    QImage Compose();
    static void InstallFontFallbacks();
    // How long the splash ran, 0 before it ended.
    qint64 splashMilliseconds() const { return splashMs_; }
    // Ends the splash at once (tests, benchmarks).
    void FinishSplash();

  signals:
    void ready();  // the window has its full size after the splash

  protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    void CreateEngine();
    void CreateButtons();
    void SplashTick();
    void OnMessage(WindowMessage* m);
    void OnPositionChanged();
    void OnPlaybackEnded(intptr_t lParam);
    void OnFilesAdded(WindowMessage* m);

    void PlayPause();
    void Seek(bool forward);
    void FrameStep();
    void Previous();
    void Next();
    void ClearList();
    void OpenMap();
    void OpenGauge();
    void ApplySpeed();
    void ApplyVolume();
    void ResetReadouts();
    void SetPlayLook(bool play);
    void ShutdownEngine(bool endThreads);
    void DestroyCleanup();

    void Hover(QPoint pos);
    void Press(QPoint pos, QPoint global);
    void Move(QPoint pos, QPoint global);
    void Release(QPoint pos);

    void DrawInto(QPainter& p, const QRect& clip);
    void DrawList(QPainter& p);
    void DrawReadouts(QPainter& p);
    void DrawSliders(QPainter& p);
    void DrawSplash(QPainter& p);
    void Blit(QPainter& p, int id, qreal x, qreal y);
    bool ScreenSaverActive();

    Options options_;
    MessageBoxes* boxes_;
    std::unique_ptr<Skin> skin_;
    std::unique_ptr<EnginePort> engine_;
    std::map<int, SkinButton*> buttons_;
    Playlist list_;
    std::string currentPath_;

    bool playing_ = false;
    bool stoppedByUser_ = false;
    bool pausePressed_ = false;
    bool paused_ = false;
    int pauseClicks_ = 0;
    int seekClicks_ = 0;
    bool pauseLookMark_ = true;
    bool playLook_ = true;
    int speedPos_ = 71;
    int speedStep_ = 5;
    int volumePos_ = 75;
    int progressX_ = 0;
    std::string latitudeText_, longitudeText_;
    char latitudeHemisphere_ = 0, longitudeHemisphere_ = 0;
    float heading_ = 0;
    std::array<int, 3> speedDigits_{0, 0, 0};
    int dpi_ = 96;
    QRect desktopRect_;
    bool splashDone_ = false;
    bool dragging_ = false;
    int dragTarget_ = kNoDrag;
    int listArrowPressed_ = 0;  // 1 up, 2 down
    int gaugeRefreshAll_ = 0;
    int hoverControl_ = 0;
    int lastSpeedPos_ = 71;
    int drawnSector_ = 0;
    std::array<int, 3> shownDigits_{-1, -1, -1};
    int shownProgress_ = -1, shownSecond_ = -1;
    std::string shownNamePath_;
    int shownNameDpi_ = 0;
    QString shownName_;
    bool shutDown_ = false;

    // Mouse bookkeeping for drags.
    QPoint pressGlobal_, windowAtPress_;
    int thumbTopAtPress_ = 0, pressY_ = 0;

    QTimer splashTimer_;
    int splashFrame_ = 0;
    QElapsedTimer splashClock_;
    qint64 splashMs_ = 0;
    QImage back_;     // the back buffer
    QImage picture_;  // the last video picture
};

}  // namespace qirano
