#pragma once
// The main window's playback without the window: the list of recordings, the
// play/pause, stop, seek, frame-step and neighbour steps, the sliders, the
// pointer on the list and the bars, and the readouts that position reports
// refresh. It drives the player engine through EnginePort and asks the user
// through MessageBoxes. The window draws what it holds, hands it pointer
// positions and commands, and repaints the areas it marks.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/messagebox.h"
#include "shell/engineport.h"
#include "shell/playlist.h"

namespace qirano {

class PlaybackController {
  public:
    // Areas of the window a step changed.
    enum Area : unsigned {
        kAreaVideo = 1u << 0,      // (18, 75) 640 x 480
        kAreaList = 1u << 1,       // the list with its scroll bar
        kAreaScrollBar = 1u << 2,  // the scroll bar alone
        kAreaBar = 1u << 3,        // the progress bar
        kAreaTimeName = 1u << 4,   // the time and name line under it
        kAreaDigits = 1u << 5,     // the speed digits
        kAreaCompass = 1u << 6,
        kAreaSpeed = 1u << 7,   // the speed slider with its step marker
        kAreaVolume = 1u << 8,  // the volume slider with its level marker
        kAreaAll = ~0u,
    };
    // What the pointer drags.
    enum DragTarget : int {
        kNoDrag = 0,
        kProgressThumb,
        kProgressTrack,
        kSpeedThumb,
        kVolumeThumb,
        kListThumb,
    };

    struct Options {
        MessageBoxes* boxes = nullptr;  // required
        // Makes the engine; empty for none (nothing then plays).
        std::function<std::unique_ptr<EnginePort>()> makeEngine;
        std::string libraryPath;
        // Whether the acceleration graph is open and shown.
        std::function<bool()> graphShown;
    };

    explicit PlaybackController(Options options);
    ~PlaybackController();
    PlaybackController(const PlaybackController&) = delete;
    PlaybackController& operator=(const PlaybackController&) = delete;

    // Window creation: the engine with its video place and its library.
    void CreateEngine();
    // Dialog initialisation: plain MP4 recordings.
    void Initialise();

    // The playback steps.
    bool PlayEntry();
    void Play();  // the hidden Play button: the selected entry, when the list has one
    void PlayPause();
    void Stop();
    void Seek(bool forward);
    void FrameStep();
    void Previous();
    void Next();
    void ClearList();
    void OnPositionChanged();
    void OnPlaybackEnded(intptr_t lParam);

    // Adding to the list (dropped files must look like recordings).
    int AddDropped(const std::vector<std::string>& paths);
    int AddChosen(const std::vector<std::string>& paths);

    // The map and graph buttons: true when the window may open them; the
    // reason is shown otherwise.
    bool MapAllowed();
    bool GraphAllowed();

    // The pointer, in window coordinates. Press returns false when it hit
    // nothing of the list or the sliders.
    bool Press(int x, int y);
    void Drag(int x, int y);
    void Release(int x, int y);
    // A double click; false when it was outside the list area.
    bool DoubleClick(int x, int y);
    // The window moved on the screen.
    void WindowMoved();

    // The close button's order: stop, end the engine's threads, clean up.
    void Close();
    // The cleanup of window destruction; harmless when run again.
    void Destroy();

    // What changed since the last call, as Area bits.
    unsigned TakeDirty();
    // A seek or frame step gave the play/pause button the keyboard focus.
    bool TakeFocusToPlayPause();
    // A recording started while the graph was shown: it takes the new data.
    bool TakeGraphRefresh();

    EnginePort* engine() const { return engine_.get(); }
    const Playlist& list() const { return list_; }
    const std::string& currentPath() const { return currentPath_; }
    bool playing() const { return playing_; }
    bool paused() const { return paused_; }
    bool pausePressed() const { return pausePressed_; }
    bool stoppedByUser() const { return stoppedByUser_; }
    int pauseClicks() const { return pauseClicks_; }
    int seekClicks() const { return seekClicks_; }
    bool pauseLookMark() const { return pauseLookMark_; }
    // The play/pause button shows the play look (else the pause look).
    bool playLook() const { return playLook_; }
    int speedPos() const { return speedPos_; }
    int speedStep() const { return speedStep_; }
    int volumePos() const { return volumePos_; }
    int progressX() const { return progressX_; }
    float heading() const { return heading_; }
    int compassSector() const;
    std::array<int, 3> speedDigits() const { return speedDigits_; }
    const std::string& latitudeText() const { return latitudeText_; }
    const std::string& longitudeText() const { return longitudeText_; }
    char latitudeHemisphere() const { return latitudeHemisphere_; }
    char longitudeHemisphere() const { return longitudeHemisphere_; }
    bool dragging() const { return dragging_; }
    int dragTarget() const { return dragTarget_; }
    int listArrowPressed() const { return listArrowPressed_; }  // 1 up, 2 down
    // The engine's position and the recording's length, 0 without an engine.
    int second() const;
    int total() const;
    // The video picture last copied from the engine (empty when none).
    const VideoPicture& picture() const { return picture_; }

  private:
    bool Failed();
    void ApplySpeed();
    void ApplyVolume();
    void ResetReadouts();
    void SetPlayLook(bool play);
    void ShutdownEngine();
    void Mark(unsigned areas) { dirty_ |= areas; }

    Options options_;
    MessageBoxes* boxes_;
    std::unique_ptr<EnginePort> engine_;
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
    bool shutDown_ = false;

    int speedPos_ = 71;
    int speedStep_ = 5;
    int volumePos_ = 75;
    int progressX_ = 0;
    std::string latitudeText_, longitudeText_;
    char latitudeHemisphere_ = 0, longitudeHemisphere_ = 0;
    float heading_ = 0;
    std::array<int, 3> speedDigits_{0, 0, 0};
    VideoPicture picture_;

    bool dragging_ = false;
    int dragTarget_ = kNoDrag;
    int listArrowPressed_ = 0;
    int thumbTopAtPress_ = 0, pressY_ = 0;

    // What the last position report showed, so unchanged areas stay as drawn.
    std::array<int, 3> shownDigits_{-1, -1, -1};
    int shownProgress_ = -1, shownSecond_ = -1, shownSpeedPos_ = 71, shownSector_ = 0;

    unsigned dirty_ = 0;
    bool focusToPlayPause_ = false;
    bool graphRefresh_ = false;
};

}  // namespace qirano
