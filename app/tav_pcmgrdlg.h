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

#include "common/messagebox.h"
#include "core/mapview.h"
#include "shell/engineport.h"
#include "shell/playback.h"
#include "skin.h"

namespace qirano {

class AccelGraphView;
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
    struct Options {
        MessageBoxes* boxes = nullptr;  // required
        // Makes the engine (reporting to `owner`); empty for none (nothing plays).
        std::function<std::unique_ptr<EnginePort>(QObject* owner)> makeEngine;
        std::string libraryPath;
        // The start-up question to the camera; empty to skip it.
        std::function<void(MessageBoxes&)> cameraCheck;
        // Asks whether the screen saver runs (keyboard rule) and answers
        // later on `context`; empty asks the session bus without waiting.
        std::function<void(QObject* context, std::function<void(bool)> answer)> askScreenSaver;
        // Hands a drag of the window to the desktop; empty asks the window
        // system. False: the window follows the pointer itself.
        std::function<bool()> startSystemMove;
        // Handlers of the buttons that open a dialog (camera dialogs, capture,
        // print), by control id.
        std::map<int, std::function<void(TAV_PCMgrDlg&)>> dialogs;
        // Makes the owner of the map window; empty: the map button only
        // runs its checks and the kMap dialog handler.
        std::function<std::unique_ptr<MapHost>(TAV_PCMgrDlg&)> makeMap;
        bool splash = true;
    };

    explicit TAV_PCMgrDlg(Options options, QWidget* parent = nullptr);
    ~TAV_PCMgrDlg() override;

    // Runs the dialog initialisation (title, dpi, camera, splash set-up).
    void Initialise();

    // Adds paths as a drop would (also the files of the command line).
    int AddDroppedPaths(const std::vector<std::string>& paths);
    // Runs a control as its button would.
    void Command(int id);
    // The close button's sequence; the window-close request runs the other.
    void CloseSequence();

    // The playback logic: the list, the steps, the readouts.
    PlaybackController& playback() { return playback_; }
    const PlaybackController& playback() const { return playback_; }
    EnginePort* engine() const { return playback_.engine(); }
    MapHost* map() const { return map_.get(); }
    int dpi() const { return dpi_; }
    bool splashDone() const { return splashDone_; }
    int hoverControl() const { return hoverControl_; }
    SkinButton* Button(int id) const;
    // The acceleration graph while it is open, else null.
    AccelGraphView* gaugeWindow() const;
    const Skin& skin() const { return *skin_; }
    MessageBoxes& boxes() const { return *boxes_; }
    // The composed picture of the whole window, as painted.
    QImage Compose();
    static void InstallFontFallbacks();
    // The dialogs' layout for a screen scale: 96 at 1, 120 from 1.25 on (the
    // layouts are made for these two).
    static int DpiForScale(qreal scale);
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
    void CreateButtons();
    void SplashTick();
    void OnMessage(WindowMessage* m);
    void OnFilesAdded(WindowMessage* m);
    // Brings the window up to what the playback logic changed: repaints,
    // the play/pause look, the keyboard focus.
    void Sync();
    void SetPlayLook(bool play);
    // Where playback stands, for the map window.
    MapFix MapPosition() const;
    // The acceleration graph: opened by its button, fed after each position
    // report, deleted when it reports its closing or the window goes.
    void OpenGauge();
    void RefreshGauge();
    void DestroyGauge();

    void Hover(QPoint pos);
    void Press(QPoint pos, QPoint global);

    void DrawInto(QPainter& p, const QRect& clip);
    void DrawList(QPainter& p);
    void DrawReadouts(QPainter& p);
    void DrawSliders(QPainter& p);
    void DrawSplash(QPainter& p);
    void Blit(QPainter& p, int id, qreal x, qreal y);
    void AskScreenSaver();
    bool StartSystemMove();

    Options options_;
    MessageBoxes* boxes_;
    PlaybackController playback_;
    std::unique_ptr<MapHost> map_;
    std::unique_ptr<Skin> skin_;
    std::map<int, SkinButton*> buttons_;
    QPointer<AccelGraphView> gaugeWindow_;
    bool shownPlayLook_ = true;

    int dpi_ = 96;
    QRect desktopRect_;
    bool splashDone_ = false;
    int hoverControl_ = 0;
    std::string shownNamePath_;
    int shownNameDpi_ = 0;
    QString shownName_;

    bool askingScreenSaver_ = false;
    // Moving the frameless window by its top strip.
    bool movingWindow_ = false;
    QPoint pressGlobal_, windowAtPress_;

    QTimer splashTimer_;
    int splashFrame_ = 0;
    QElapsedTimer splashClock_;
    qint64 splashMs_ = 0;
    QImage back_;     // the back buffer
    QImage picture_;  // the playback's last picture, shown without a copy
    const uint8_t* pictureBits_ = nullptr;
};

}  // namespace qirano
