#pragma once
// The player engine: a state machine around the player library. The owner
// (the main window) calls the operations from its own thread; the library
// reports from its threads; a worker carries out queued transitions.
//
// Threads: every field below that another thread can touch is atomic or is
// reached through a method that copies it under a lock. Notifications reach
// the owner through PlayerOwner::Notify, which must not block.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "player/orvaplayer.h"
#include "zvex/zvexlib.h"
#include "zvex/zvexq.h"

namespace qirano {

// Notification numbers (the owner's private window messages).
inline constexpr int UM_PLAYBACK_ENDED = 0x770;     // (0, 1): the playing file reached its end
inline constexpr int UM_POSITION_CHANGED = 0x800;   // (0, 0): position and readings advanced
inline constexpr int UM_POSITION_FOLLOWUP = 0x860;  // (0, 0): right after every position change

// Implemented by the owner. Called from engine and library threads.
class PlayerOwner {
  public:
    virtual ~PlayerOwner() = default;
    // Posts one notification and returns at once (never waits for the owner).
    virtual void Notify(int message, intptr_t wParam, intptr_t lParam) = 0;
    // Sum of the attached displays' widths and the last one's height, for the
    // library's queries. Called from the engine's constructor and Reset.
    virtual void DisplaySize(int& widthSum, int& height) {
        widthSum = 0;
        height = 0;
    }
};

// One acceleration sample in g.
struct SensorReading {
    float x = 0, y = 0, z = 0;
};

// The readings of the current frame, copied together so they agree.
struct PlayerReadings {
    float positionSeconds = 0;
    int currentSecond = 0;
    float lengthSeconds = 0;
    int lengthWholeSeconds = 0;
    uint32_t frameIndex = 0;
    bool gpsFound = false;  // a fix applies to the current frame
    std::array<uint8_t, 28> gpsCurrent{};
    int noGpsNow = 0;
    bool sensorFound = false;
    SensorReading sensorCurrent;
    int noSensorNow = 0;
    int noMetadata = 0;
};

// The last shown picture: 32-bit B, G, R, unused per pixel (QImage::Format_RGB32
// on little-endian machines), rows top-down.
struct PlayerPicture {
    std::vector<uint8_t> pixels;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t stride = 0;
    uint64_t serial = 0;  // grows with every reported picture
};

class PlayerState;
class PlayerEngineTrack;

// The player library as the viewer and qirano-cli load it.
std::string DefaultPlayerLibraryPath();

class PlayerEngine {
  public:
    // `quitWait` bounds every wait for the player to stop (closing, unloading,
    // quitting after the end of a file); past it the engine says so on the
    // standard error and goes on.
    explicit PlayerEngine(PlayerOwner* ownerWindow,
                          std::chrono::milliseconds quitWait = kPlayerQuitWait);
    ~PlayerEngine();  // ends every engine and library thread first
    PlayerEngine(const PlayerEngine&) = delete;
    PlayerEngine& operator=(const PlayerEngine&) = delete;

    // Operations, each a call of the current state's operation. The owner
    // calls Idle once after each of them.
    int OpenLibrary(const char* path);
    int Close();
    int Start(const char* name1, const char* name2);
    // Owner-level Load: refuses names the player cannot take and files that are
    // not recordings (kLoadNotRecording) without touching the state; otherwise
    // SetState(stat9) and the Load of the state it was entered from.
    int Load(const char* name1, const char* name2);
    int Play();
    int Stop();
    int Pause();
    int FrameStep();
    int Seek(float value, uint8_t relative);
    int SetSpeed(float value, uint8_t relative);
    int ScaleSpeed(float value, uint8_t multiply);
    int SetVolume(float value, uint8_t relative);
    int PlaceVideo(uint8_t which, uint16_t x, uint16_t y, uint16_t width, uint16_t height);
    int PlaceVideoAlt(uint8_t which, uint16_t x, uint16_t y, uint16_t width, uint16_t height);
    int RefreshVideo(int which);
    int StateId() const;
    void Idle();

    // 1 when no video surface has been reported, else 0 (the picture follows
    // the window by itself).
    int NotifyMoved();

    // Ends the worker and the player (quit, then the quit flag), forces stat0
    // and sets closing. A player that does not stop within the quit wait is
    // left behind inside its library. After it no report reaches the engine or
    // the owner. Safe to call more than once; the destructor calls it.
    void Shutdown();

    // ---- what the owner reads ------------------------------------------------
    // The state the current one was entered from (-1 before the first change).
    int PreviousStateId() const;
    bool LibraryLoaded() const { return library_.Loaded(); }
    // True while the player thread is inside the library's entry point.
    bool PlayerRunning() const { return library_.PlayerRunning(); }
    // Snapshot of the current readings.
    PlayerReadings Readings() const;
    // Copies the last picture when it is newer than `out.serial`; true if copied.
    bool CopyPicture(PlayerPicture& out) const;
    // Copies the last picture when its serial differs from `*serial`, straight
    // into `dst` (rows `dstStride` bytes apart) with the unused byte set to 0xFF,
    // so a window can show it as an opaque image without a second copy. Copies
    // only when the picture is exactly `width` x `height`; updates `*serial`.
    bool CopyOpaquePicture(uint8_t* dst, uint32_t dstStride, uint32_t width, uint32_t height,
                           uint64_t* serial) const;
    // Size and serial of the last picture (0 x 0 and serial 0 before the first).
    void PictureInfo(uint32_t* width, uint32_t* height, uint64_t* serial) const;
    // The recording's acceleration samples (empty without a sensor record).
    std::vector<SensorReading> SensorSamples() const;
    bool TrackHasSensor() const;
    bool TrackHasGps() const;
    uint32_t FrameCount() const;

    // ---- fields the owner sets ----------------------------------------------
    // The position readouts; the engine writes them on every position report,
    // the owner corrects them after its own seeks and clears them on stop.
    std::atomic<int> currentSecond{0};
    std::atomic<int> lengthWholeSeconds{0};
    std::atomic<int> containerMode{0};  // only 0 (plain MP4) is supported
    std::atomic<int> pausedFlag{0};     // re-pause after every seek
    std::atomic<int> stopping{0};       // suppresses the next end notification
    std::atomic<int> clearingList{0};   // suppresses the next end notification
    std::atomic<int> closing{0};        // 1 or negative: end-of-file reports are ignored

  private:
    // The states change the engine through the helpers below, nobody else.
    friend class PlayerState;
    friend class PlayerStat0;
    friend class PlayerStat1;
    friend class PlayerStat2;
    friend class PlayerStat3;
    friend class PlayerStat4;
    friend class PlayerStat9;
    // Tests stage single states' operations and queue entries.
    friend class PlayerEngineProbe;

    // ---- used by the states -------------------------------------------------
    void SetState(PlayerState* state);
    PlayerState* CurrentState() const { return currentState.load(); }
    void SendLine(const char* line) { library_.Send(line); }
    void SendLineWhenEntered(const std::string& line) { library_.SendWhenEntered(line); }
    // Empties the track and reads the file's metadata (or marks none).
    void ReadMetadata(const char* name1);
    void KeepNames(const char* name1, const char* name2);
    int LoadLibraryFile(const char* path);
    int UnloadLibrary();
    int StartPlayer();  // Start steps 2 to 4
    void StoreRect(bool alt, uint8_t which, uint16_t x, uint16_t y, uint16_t w, uint16_t h);
    bool HasVideoWindow() const { return videoWindow.load() != nullptr; }
    bool HasSecondVideoWindow() const { return secondVideoWindow.load() != nullptr; }
    // Queues a transition for the worker and wakes it: the transition it waits
    // for may already have happened.
    int QueueTransition(const TransitionEntry& entry);
    void AskPlayerToQuit() { library_.AskToQuit(); }
    std::chrono::milliseconds QuitWait() const { return library_.QuitWait(); }
    void SayPlayerDidNotStop(const char* outcome) const;
    void FreeRawCopy();

    static void ReportThunk(void* instance, void* argument, int code);
    void Report(void* argument, int code);
    void PositionUpdate(const OrvaPosition* record);
    void EndOfFile();
    // SetState, only while `from` is current (any state when null); true if changed.
    bool ChangeState(PlayerState* from, PlayerState* state);
    void SignalEvent();
    void WorkerLoop();
    void StopWorker();
    void Reset();

    // The states, created by the constructor.
    const std::unique_ptr<PlayerState> stat0, stat1, stat2, stat3, stat4, stat9;

    PlayerOwner* const owner_;
    std::atomic<PlayerState*> currentState;
    std::atomic<PlayerState*> previousState{nullptr};
    mutable std::mutex stateMutex_;  // SetState's three writes
    TransitionQueue queue_;

    PlayerLibrary library_;
    std::atomic<void*> videoWindow{nullptr};
    std::atomic<void*> secondVideoWindow{nullptr};

    // Values the library reads and the engine keeps.
    std::atomic<float> positionSeconds{0};
    std::atomic<float> lengthSeconds{0};
    std::atomic<uint32_t> frameIndex{0};
    std::atomic<int> noMetadata{0};
    std::atomic<int> volume{100};
    std::atomic<int> audioEnabled{1};
    std::atomic<bool> destroying{false};

    // Names of the recording being played.
    mutable std::mutex namesMutex_;
    std::string fileName1_, fileName2_;

    // The worker.
    std::mutex workerMutex_;
    std::thread workerThread_;
    std::atomic<bool> workerStop_{false};
    std::atomic<bool> shutDown_{false};  // no player starts after Shutdown

    // stateEvent: automatic-reset.
    std::mutex eventMutex_;
    std::condition_variable eventCv_;
    bool eventSet_ = false;

    // Track, raw copy and current readings.
    mutable std::mutex trackMutex_;
    std::unique_ptr<PlayerEngineTrack> track_;
    PlayerReadings readings_;

    // Placement of the video surfaces.
    mutable std::mutex rectsMutex_;
    OrvaRect videoRects_[2] = {};
    OrvaRect altVideoRects_[2] = {};

    mutable std::mutex pictureMutex_;
    PlayerPicture picture_;

    int displayWidthSum_ = 0;
    int displayHeight_ = 0;
};

}  // namespace qirano
