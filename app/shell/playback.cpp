/*
 * Runs the viewer's playback through an EnginePort, turning button presses, pointer gestures at
 * fixed window coordinates and engine reports into engine calls. It also collects bits naming the
 * screen areas to redraw, which the window drains with TakeDirty. The engine is made lazily by
 * options_.makeEngine, and every method copes with there being none. PlayEntry is the one start
 * path, used by Play, PlayPause, Previous, Next, a double click on a row and the end of a
 * recording. OnPositionChanged pulls the readings and the newest picture on each report and marks
 * only the areas whose shown value changed. The pause button's state lives in pauseClicks_ parity
 * together with paused_ and pauseLookMark_.
 */
#include "shell/playback.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "common/filehandle.h"
#include "shell/controltables.h"

namespace qirano {

namespace {

namespace ctl = qirano::controls;

// Half-open rectangle: left and top are inside, right and bottom are not, so x equal to r misses.
bool In(int x, int y, int l, int t, int r, int b) {
    return x >= l && x < r && y >= t && y < b;
}

// Messages shown through boxes_; each one is passed to Show from a single place below.
const char* kMsgPlayableNot =
    "재생할 수 없는 파일입니다.\n영상 파일이 손상되었거나 지원되지 않는 형식인지 확인하시기 "
    "바랍니다.\n";
const char* kMsgNotMp4 =
    "정상적인 영상 파일이 아닙니다.\n파일 확인 후 프로그램 재 시작을 권장합니다.";
const char* kMsgPlayerFailed =
    "영상 재생기를 시작할 수 없습니다.\n프로그램을 다시 시작하거나 다시 설치해 주십시오.";
const char* kMsgMapIdle = "'지도 보기' 기능은 파일 재생 중에만 수행 가능합니다.";
const char* kMsgMapNoGps = "유효한 GPS 정보가 없는 파일이므로 '지도 보기' 수행이 불가합니다. ";
const char* kMsgGraphIdle = "'가속도센서 그래프 보기' 기능은 파일 재생 중에만 수행 가능합니다.";
const char* kMsgGraphNoSensor =
    "가속도 센서 값이 없는 파일이므로 해당 기능을 수행할 수 없습니다.\n";

// A regular file that opens for reading and holds nothing. Opened without
// waiting, so that a pipe named as a recording cannot hold the window.
bool OpensEmpty(const std::string& path) {
    // fstat runs on the opened descriptor rather than stat on the path, so the file checked is the
    // one that was opened.
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return false;
    struct stat st {};
    // A directory, a device or a file that fails to open gives false, and the load goes ahead for
    // the engine to judge.
    return ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
}

}  // namespace

PlaybackController::PlaybackController(Options options)
    : options_(std::move(options)), boxes_(options_.boxes) {}

// The engine is shut down and released before the members go away.
PlaybackController::~PlaybackController() {
    Destroy();
}

// Does nothing when an engine exists or no factory was given; a factory returning null leaves
// engine_ empty, and each caller checks for that.
void PlaybackController::CreateEngine() {
    if (engine_ || !options_.makeEngine) return;
    engine_ = options_.makeEngine();
    if (!engine_) return;
    engine_->PlaceVideo(0, 18, 75, 640, 480);
    engine_->Idle();
    engine_->OpenLibrary(options_.libraryPath);
    engine_->Idle();
    engine_->Idle();
    engine_->setPausedFlag(false);
    // Cleared so that ShutdownEngine acts on this new engine even after an earlier one was shut
    // down.
    shutDown_ = false;
}

void PlaybackController::Initialise() {
    if (engine_) engine_->setContainerMode(0);
}

int PlaybackController::second() const {
    return engine_ ? engine_->currentSecond() : 0;
}

int PlaybackController::total() const {
    return engine_ ? engine_->lengthWholeSeconds() : 0;
}

int PlaybackController::compassSector() const {
    return ctl::CompassSector(heading_);
}

// Hands over the collected area bits and clears them, so each change is drawn once.
unsigned PlaybackController::TakeDirty() {
    unsigned d = dirty_;
    dirty_ = 0;
    return d;
}

// One-shot request: true once after a seek pair or a frame step, then false until the next.
bool PlaybackController::TakeFocusToPlayPause() {
    bool f = focusToPlayPause_;
    focusToPlayPause_ = false;
    return f;
}

bool PlaybackController::TakeGraphRefresh() {
    bool r = graphRefresh_;
    graphRefresh_ = false;
    return r;
}

void PlaybackController::SetPlayLook(bool play) {
    playLook_ = play;
}

// Leaves the picture and the speed slider alone; only the readouts go back to zero and their areas
// are marked.
void PlaybackController::ResetReadouts() {
    progressX_ = 0;
    heading_ = 0;
    speedDigits_ = {0, 0, 0};
    latitudeText_.clear();
    longitudeText_.clear();
    latitudeHemisphere_ = longitudeHemisphere_ = 0;
    Mark(kAreaBar | kAreaTimeName | kAreaDigits | kAreaCompass);
}

// --- the list ---------------------------------------------------------------

int PlaybackController::AddDropped(const std::vector<std::string>& paths) {
    // The list area is marked even when nothing was added.
    int added = list_.AddDropped(paths);
    Mark(kAreaList);
    return added;
}

int PlaybackController::AddChosen(const std::vector<std::string>& paths) {
    int added = list_.AddChosen(paths);
    Mark(kAreaList);
    return added;
}

// --- starting and stopping --------------------------------------------------

bool PlaybackController::PlayEntry() {
    // The first play makes the engine; when the factory fails, the rest runs without one.
    if (!engine_) CreateEngine();
    // Nothing of the previous recording is read out any more, also when it
    // ended by itself: its time, its position, its last fix.
    if (engine_) {
        engine_->setCurrentSecond(0);
        engine_->setLengthWholeSeconds(0);
    }
    ResetReadouts();
    playing_ = false;
    list_.SetPlayed(list_.currentIndex());
    // An index the list does not hold ends the start through Failed.
    if (!list_.Has(list_.currentIndex())) return Failed();
    currentPath_ = list_.At(list_.currentIndex());
    // An empty regular file is refused here, before the engine sees it.
    if (OpensEmpty(currentPath_)) {
        boxes_->Show(kMsgPlayableNot);
        return Failed();
    }
    // A start leaves the paused state of the previous recording behind: the
    // engine's pause after seeks, the seek count and the button's flags.
    if (engine_) engine_->setPausedFlag(false);
    paused_ = false;
    pauseLookMark_ = true;
    seekClicks_ = 0;
    stoppedByUser_ = false;
    picture_.Clear();
    Mark(kAreaVideo);
    // Volume is sent before the load and again after the start, so the slider's level holds on
    // both sides of Load.
    ApplyVolume();
    // Results other than the two handled below, including the 0 used when there is no engine, go
    // on to the start.
    int loaded = engine_ ? engine_->Load(currentPath_) : 0;
    if (loaded == EnginePort::kLoadNotMp4) {
        // Not an MP4 at all: say so and leave this entry; the viewer goes on.
        boxes_->Show(kMsgNotMp4);
        return Failed();
    }
    if (loaded == EnginePort::kLoadPlayerFailed) {
        // Nothing will ever play: say so once instead of a pause look over
        // a black picture.
        boxes_->Show(kMsgPlayerFailed, MsgButtons::Ok, MsgIcon::Exclamation);
        return Failed();
    }
    // Position 71 gives step 2 + (71 - 17) / 16 = 5, which is factor 1.0.
    speedPos_ = ctl::kSpeedNormal;
    ApplySpeed();
    if (engine_) engine_->Idle();
    Mark(kAreaList | kAreaBar | kAreaTimeName);
    // Only asks for a graph refresh when a graphShown callback exists and says the graph is on
    // screen.
    if (options_.graphShown && options_.graphShown()) graphRefresh_ = true;
    playing_ = true;
    SetPlayLook(false);
    pauseClicks_ = 1;  // the next play/pause press pauses
    ApplyVolume();
    return true;
}

// Always false, so callers can end with return Failed().
bool PlaybackController::Failed() {
    // Nothing plays: the button offers to play.
    SetPlayLook(true);
    Mark(kAreaAll);
    return false;
}

void PlaybackController::Play() {
    // With an empty list nothing happens.
    if (!list_.Empty()) PlayEntry();
}

// The engine is only stopped while playing; the speed reset below runs either way.
void PlaybackController::Stop() {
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
        picture_.Clear();
        Mark(kAreaAll);
        SetPlayLook(true);
        pauseClicks_ = 1;
        paused_ = true;
    }
    // SpeedStep only yields 1 to 9, so speedStep_ is 0 only until the first ApplySpeed; after that
    // every Stop returns the slider to normal.
    if (speedStep_ != 0) {
        speedPos_ = ctl::kSpeedNormal;
        ApplySpeed();
    }
}

// An odd pauseClicks_ means this press pauses, an even one that it resumes. After a start it is 1,
// so presses go 1 pause, 2 resume, 3 pause; a seek pair or a frame step sets 0 so the next press
// resumes.
void PlaybackController::PlayPause() {
    if (engine_) engine_->setPausedFlag(false);
    pausePressed_ = true;
    if (!playing_) {
        // Starts the selected entry; a start sets the button's state.
        if (!list_.Empty()) PlayEntry();
        return;
    }
    if (pauseClicks_ % 2 != 0) {
        SetPlayLook(true);
        paused_ = true;
    } else {
        SetPlayLook(false);
        paused_ = false;
        pauseLookMark_ = true;
    }
    seekClicks_ = 0;
    if (engine_) {
        engine_->Pause();
        engine_->Idle();
    }
    pauseClicks_ += 1;
}

// Steps one second relative; the readout moves by one second at once instead of waiting for the
// engine. At second 10 of 100, forward gives 11 and bar 11 * 590 / 100 = 64.
void PlaybackController::Seek(bool forward) {
    if (!engine_ || !playing_) return;
    seekClicks_ += 1;
    engine_->Seek(forward ? 1.0f : -1.0f, true);
    engine_->setPausedFlag(true);
    engine_->Idle();
    pauseLookMark_ = paused_;
    int s = engine_->currentSecond() + (forward ? 1 : -1);
    engine_->setCurrentSecond(s);
    int t = engine_->lengthWholeSeconds();
    // The guard keeps the bar where it is while the length is unknown; ProgressFor would put it at
    // 0.
    if (t > 0) progressX_ = ctl::ProgressFor(s, t, progressX_);
    Mark(kAreaBar | kAreaTimeName);
    // Two seeks since the last start or pause press leave the button offering play, and the next
    // press resumes.
    if (seekClicks_ >= 2) {
        SetPlayLook(true);
        pauseClicks_ = 0;
        focusToPlayPause_ = true;
    }
}

// Leaves the player stepped and paused: the button offers play and pauseClicks_ 0 makes the next
// press resume.
void PlaybackController::FrameStep() {
    if (!engine_ || !playing_) return;
    engine_->FrameStep();
    engine_->Idle();
    engine_->setPausedFlag(true);
    pauseLookMark_ = paused_;
    SetPlayLook(true);
    pauseClicks_ = 0;
    focusToPlayPause_ = true;
}

// With an empty list only the button state is reset.
void PlaybackController::Previous() {
    SetPlayLook(false);
    pauseClicks_ = 1;
    if (!list_.Empty()) {
        list_.SelectAndShow(list_.PreviousIndex());
        PlayEntry();
    }
    seekClicks_ = 0;
}

void PlaybackController::Next() {
    SetPlayLook(false);
    pauseClicks_ = 1;
    if (!list_.Empty()) {
        list_.SelectAndShow(list_.NextIndex());
        PlayEntry();
    }
    seekClicks_ = 0;
}

// Volume goes to 0 before the stop; the list, the readouts and the picture are cleared even when
// nothing plays.
void PlaybackController::ClearList() {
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
    picture_.Clear();
    Mark(kAreaAll);
}

// lParam 1 moves the list on past the finished entry; any other value starts the current entry
// again. PlayEntry runs in both cases.
void PlaybackController::OnPlaybackEnded(intptr_t lParam) {
    if (lParam == 1) {
        playing_ = false;
        list_.AdvanceAfterEnd();
    }
    PlayEntry();
}

// --- readouts ---------------------------------------------------------------

void PlaybackController::OnPositionChanged() {
    // Reports while not playing are ignored.
    if (!playing_ || !engine_) return;
    EngineReadings r = engine_->Readings();
    float v = 0;
    // Without a current fix the coordinate texts, hemispheres and heading keep their last values
    // and v stays 0.
    if (r.gpsFound && !r.noGpsNow) {
        char buf[32];
        // Five decimals, e.g. 37.5 prints as 37.50000.
        std::snprintf(buf, sizeof buf, "%3.5f", r.latitude);
        latitudeText_ = buf;
        // A hemisphere value other than 0 or 1 keeps the previous letter.
        if (r.latitudeHemisphere == 0) latitudeHemisphere_ = 'N';
        if (r.latitudeHemisphere == 1) latitudeHemisphere_ = 'S';
        std::snprintf(buf, sizeof buf, "%3.5f", r.longitude);
        longitudeText_ = buf;
        if (r.longitudeHemisphere == 0) longitudeHemisphere_ = 'E';
        if (r.longitudeHemisphere == 1) longitudeHemisphere_ = 'W';
        heading_ = r.heading;
        v = r.speed;
    }
    // With metadata and a current GPS state but no fix, v is 0 and the digits read 000; speed
    // 123.7 gives 1, 2, 3.
    if (!r.noMetadata && !r.noGpsNow) speedDigits_ = ctl::SpeedDigits(v);
    progressX_ =
        ctl::ProgressFor(engine_->currentSecond(), engine_->lengthWholeSeconds(), progressX_);
    // Only a picture with a newer serial is copied and redraws the video area.
    if (engine_->CopyPicture(&picture_)) Mark(kAreaVideo);
    // Areas whose content did not change are not drawn again.
    const int s = engine_->currentSecond();
    if (speedDigits_ != shownDigits_) {
        shownDigits_ = speedDigits_;
        Mark(kAreaDigits);
    }
    if (progressX_ != shownProgress_) {
        shownProgress_ = progressX_;
        Mark(kAreaBar);
    }
    if (s != shownSecond_) {
        shownSecond_ = s;
        Mark(kAreaTimeName);
    }
    if (speedPos_ != shownSpeedPos_) {
        shownSpeedPos_ = speedPos_;
        Mark(kAreaSpeed);
    }
    if (compassSector() != shownSector_) {
        shownSector_ = compassSector();
        Mark(kAreaCompass);
    }
}

// Absolute speed from the slider: position 130 gives step 9 and factor 6.0.
void PlaybackController::ApplySpeed() {
    speedStep_ = ctl::SpeedStep(speedPos_);
    if (engine_) {
        engine_->SetSpeed(ctl::SpeedFactor(speedStep_), false);
        engine_->Idle();
    }
    Mark(kAreaSpeed);
}

// Position 30 falls in the row ending at 34, so the engine is told 50.
void PlaybackController::ApplyVolume() {
    if (engine_) {
        engine_->SetVolume(
            volumePos_ == 0 ? 0.0f : static_cast<float>(ctl::VolumeFor(volumePos_).engine), false);
        engine_->Idle();
    }
}

// --- map and graph ----------------------------------------------------------

bool PlaybackController::MapAllowed() {
    if (!playing_) {
        boxes_->Show(kMsgMapIdle, MsgButtons::Ok, MsgIcon::Information);
        return false;
    }
    EngineReadings r = engine_ ? engine_->Readings() : EngineReadings{};
    if (!r.gpsFound || r.noGpsNow) {
        boxes_->Show(kMsgMapNoGps);
        return false;
    }
    return true;
}

// When neither playing nor carrying a sensor record, both messages show; without an engine the
// default readings report no sensor.
bool PlaybackController::GraphAllowed() {
    EngineReadings r = engine_ ? engine_->Readings() : EngineReadings{};
    if (playing_ && !r.noSensor) return true;
    if (!playing_) boxes_->Show(kMsgGraphIdle, MsgButtons::Ok, MsgIcon::Information);
    if (r.noSensor) boxes_->Show(kMsgGraphNoSensor, MsgButtons::Ok, MsgIcon::Information);
    return false;
}

// --- pointer ----------------------------------------------------------------

bool PlaybackController::Press(int x, int y) {
    pressY_ = y;
    if (playing_ && engine_) {
        // The bar thumb spans progressX_ + 34 to + 61; pressing it pauses the engine for the drag,
        // and the seek follows on release.
        if (In(x, y, progressX_ + 34, 563, progressX_ + 61, 578)) {
            engine_->Pause();
            engine_->Idle();
            dragging_ = true;
            dragTarget_ = kProgressThumb;
            return true;
        }
        // A press on the track only starts a drag; the position and seek are taken from the
        // release point.
        if (In(x, y, 34, 563, 643, 578)) {
            dragging_ = true;
            dragTarget_ = kProgressTrack;
            return true;
        }
        if (In(x, y, speedPos_ + 70, 615, speedPos_ + 88, 626)) {
            dragging_ = true;
            dragTarget_ = kSpeedThumb;
            return true;
        }
        // A click on the speed track applies at once: x 150 gives position 71, step 5.
        if (In(x, y, 45, 612, 255, 630)) {
            speedPos_ = ctl::SpeedFromX(x);
            ApplySpeed();
            return true;
        }
        if (In(x, y, volumePos_ + 548, 615, volumePos_ + 566, 626)) {
            dragging_ = true;
            dragTarget_ = kVolumeThumb;
            return true;
        }
        // x 600 gives volume position 43, which tells the engine 70.
        if (In(x, y, 524, 618, 640, 630)) {
            volumePos_ = ctl::VolumeFromX(x);
            ApplyVolume();
            Mark(kAreaVolume);
            return true;
        }
    }
    if (In(x, y, 984, 135, 1001, 151)) {
        // Remembers which arrow is held so Release can redraw it unpressed.
        listArrowPressed_ = 1;
        list_.PageUp();
        Mark(kAreaList);
        return true;
    }
    if (In(x, y, 984, 538, 1001, 554)) {
        listArrowPressed_ = 2;
        list_.PageDown();
        Mark(kAreaList);
        return true;
    }
    // The list thumb is only hit-tested when there is more than one page.
    if (!list_.Empty() && list_.pageCount() > 1) {
        Playlist::Rect t = list_.ThumbDrawn();
        if (In(x, y, t.left, t.top, t.right, t.bottom)) {
            dragging_ = true;
            dragTarget_ = kListThumb;
            thumbTopAtPress_ = t.top;
            Mark(kAreaList);
            return true;
        }
    }
    int row = list_.RowAt(x, y);
    if (row >= 0) {
        // RowAt counts within the page, so the page's first index is added.
        list_.SetCurrent(list_.page() * Playlist::kPerPage + row);
        Mark(kAreaList);
        return true;
    }
    return false;
}

// Bar and speed drags only move their thumbs; the seek and the speed are sent on release. Volume
// applies while dragging.
void PlaybackController::Drag(int x, int y) {
    if (!dragging_) return;
    switch (dragTarget_) {
        case kProgressThumb:
            if (!playing_) return;
            progressX_ = ctl::ProgressFromX(x);
            Mark(kAreaBar | kAreaTimeName);
            break;
        case kSpeedThumb:
            if (!playing_) return;
            speedPos_ = ctl::SpeedFromX(x);
            Mark(kAreaSpeed);
            break;
        case kVolumeThumb:
            if (!playing_) return;
            volumePos_ = ctl::VolumeFromX(x);
            ApplyVolume();
            Mark(kAreaVolume);
            break;
        case kListThumb:
            // The thumb follows the pointer's offset from the press: top 200 pressed at y 210 and
            // dragged to 250 asks for 240. True from DragThumbTo redraws the whole list, otherwise
            // only the scroll bar.
            Mark(list_.DragThumbTo(thumbTopAtPress_ + (y - pressY_)) ? kAreaList : kAreaScrollBar);
            break;
        default:
            break;
    }
}

void PlaybackController::Release(int x, int /*y*/) {
    // The arrow look is cleared even when no drag was running.
    if (listArrowPressed_) {
        listArrowPressed_ = 0;
        Mark(kAreaList);
    }
    if (!dragging_) return;
    int target = dragTarget_;
    dragging_ = false;
    dragTarget_ = kNoDrag;
    const int t = total();
    switch (target) {
        case kProgressThumb:
            if (playing_ && engine_) {
                // Absolute seek from the bar: position 295 of 120 seconds is 295 * 120 / 590 = 60.
                engine_->Seek(static_cast<float>(ctl::SeekSecondFor(progressX_, t)), false);
                engine_->Idle();
            }
            break;
        case kProgressTrack:
            if (!playing_ || !engine_) break;
            // x 342 gives position 295.
            progressX_ = ctl::ProgressFromX(x);
            engine_->Seek(static_cast<float>(ctl::SeekSecondFor(progressX_, t)), false);
            // A paused player is paused again after the seek.
            if (paused_) {
                engine_->Pause();
                paused_ = true;
                pauseLookMark_ = true;
            }
            // After a play/pause press, when the engine reports its paused flag, pauseLookMark_
            // decides whether the button now offers pause or play.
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
    // Every drag ends with a full redraw.
    Mark(kAreaAll);
}

bool PlaybackController::DoubleClick(int x, int y) {
    // Only the rows take a double click: on the scroll arrows or the thumb
    // it is one more press.
    int row = list_.RowAt(x, y);
    if (row < 0) return false;
    SetPlayLook(false);
    pauseClicks_ = 1;
    // A double click starts the row as a fresh start: no earlier play/pause press counts for a
    // later track release.
    pausePressed_ = false;
    list_.SetCurrent(list_.page() * Playlist::kPerPage + row);
    PlayEntry();
    return true;
}

// Only reported while playing.
void PlaybackController::WindowMoved() {
    if (playing_ && engine_) engine_->NotifyMoved();
}

// --- closing ----------------------------------------------------------------

void PlaybackController::ShutdownEngine() {
    // shutDown_ makes this run once per engine; CreateEngine clears it for the next one.
    if (!engine_ || shutDown_) return;
    // Both close paths end the engine's threads: a library report must never
    // reach an engine or a window that is gone.
    engine_->Shutdown();
    shutDown_ = true;
}

// Stop first, so the engine's playback ends before its threads are shut down; Destroy then finds
// the engine already shut down.
void PlaybackController::Close() {
    if (engine_) {
        Stop();
        ShutdownEngine();
    }
    Destroy();
}

// Also runs from the destructor; the engine is shut down before it is released.
void PlaybackController::Destroy() {
    playing_ = false;
    picture_.Clear();
    if (engine_) {
        ShutdownEngine();
        engine_.reset();
    }
    list_.Clear();
}

}  // namespace qirano
