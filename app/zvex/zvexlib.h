#pragma once
// The loaded player library: its handle, its four exports, the player thread
// that runs its entry point and the quit flag it reported. Unloading and
// destruction end the player first; nothing here outlives the handle.
//
// Threads: Send, AskToQuit and PlayerRunning may be called from any thread,
// the library's own included. Open, Close, StartPlayer and StopPlayer are the
// owner's (the engine's window thread and its worker).

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "player/orvaplayer.h"

namespace qirano {

// Results of the engine's Load and Start; the player's start gives some of them.
inline constexpr int kLoadOk = 0;
inline constexpr int kLoadNotInState = -1;     // the current state cannot load (stopped player)
inline constexpr int kLoadPlayerRunning = 2;   // Start: the player thread already runs
inline constexpr int kLoadNoPlayer = 3;        // no library, or a thread cannot be started
inline constexpr int kLoadNameTooLong = 12;    // a name over 255 bytes, or a line over 255 bytes
inline constexpr int kLoadNameRefused = 13;    // a name with a double quote or a control character
inline constexpr int kLoadNotRecording = 143;  // the file does not start with an ftyp box

// Results of opening the library (the engine's OpenLibrary).
inline constexpr int kOpenLoaded = 0;
inline constexpr int kOpenAlreadyLoaded = 1;
inline constexpr int kOpenNoPath = 2;
inline constexpr int kOpenExportMissing = 3;
inline constexpr int kOpenCannotLoad = 4;

// How long stopping the player waits for it before going on without it.
inline constexpr std::chrono::milliseconds kPlayerQuitWait{5000};

// What StopPlayer found.
enum class PlayerStop {
    kEnded,           // no player thread is left
    kOnPlayerThread,  // called from the player's own thread: nothing done
    kStillRunning,    // the player did not leave the library within the wait
};

class PlayerLibrary {
  public:
    explicit PlayerLibrary(std::chrono::milliseconds quitWait = kPlayerQuitWait);
    // Ends the player (asking it to quit) and unloads; a player that does not
    // leave within the wait is left behind with the library kept loaded.
    ~PlayerLibrary();
    PlayerLibrary(const PlayerLibrary&) = delete;
    PlayerLibrary& operator=(const PlayerLibrary&) = delete;

    // Loads the library at `path`, then hands it `instance` and `report`.
    // kOpen* results; with an export missing the library stays loaded and
    // cannot start a player.
    int Open(const char* path, void* instance, OrvaReportFn report);
    // Unloads: 0 done; 1 not loaded, a player thread still exists, or the
    // unloading failed.
    int Close();
    bool Loaded() const;

    // Passes one command line to the player; nothing without a library.
    void Send(const char* line) const;
    // The library takes no line before the player thread has entered it:
    // a line for a player still on its way in is kept (the last one wins) and
    // sent when it enters; otherwise it is sent at once.
    void SendWhenEntered(const std::string& line);
    // Called on the player's first report from inside the library.
    void PlayerEntered();

    // The address the running player reported for its quit flag (report 21).
    void SetQuitFlag(int* flag) { quitFlag_.store(flag); }
    // Writes 1 to the quit flag, when one was reported.
    void AskToQuit() const;

    // Starts the player thread on the library's entry point with the argument
    // vector of the two names. With both names empty the thread ends at once.
    // kLoadOk, kLoadPlayerRunning, kLoadNoPlayer (no usable library, no
    // thread, or a player was left behind), kLoadNameTooLong (a name over
    // ORVA_MAX_NAME bytes).
    int StartPlayer(const std::string& name1, const std::string& name2);
    // True while the player thread is inside the library's entry point.
    bool PlayerRunning() const;
    // Waits, at most the quit wait, until the player thread has left the
    // library, and ends it. When `ask`, asks the player to quit ("quit" and
    // the quit flag) again and again while waiting: a thread that has not yet
    // entered the library clears its quit state on entry. A player still
    // inside keeps its thread for a later try.
    PlayerStop StopPlayer(bool ask);
    // Goes on without a player that did not stop: its thread is let go, its
    // reports reach nobody from now on, and the library is never unloaded
    // under it.
    void LeavePlayerBehind();
    std::chrono::milliseconds QuitWait() const { return quitWait_; }

  private:
    struct Run;
    struct Gate;
    static void GateReport(void* gate, void* argument, int code);

    const std::chrono::milliseconds quitWait_;

    mutable std::mutex handleMutex_;
    void* handle_ = nullptr;
    std::atomic<OrvaTarnelFn> tarnel_{nullptr};
    std::atomic<OrvaCmdDirectFn> cmdDirect_{nullptr};
    std::atomic<int*> quitFlag_{nullptr};
    // Reports pass through the gate, which a player left behind outlives.
    std::shared_ptr<Gate> gate_;

    std::mutex threadMutex_;  // the player thread object
    std::thread playerThread_;
    bool leftBehind_ = false;
    mutable std::mutex runMutex_;
    std::shared_ptr<Run> run_;  // the running player's arguments and end
};

}  // namespace qirano
