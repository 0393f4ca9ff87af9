#include "zvex/zvexlib.h"

#include <dlfcn.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <shared_mutex>
#include <system_error>

namespace qirano {

// One run of the player: the argument vector it reads while it runs and the
// word that it has left the library. Shared with the player thread, so a
// player left behind never writes into a library object that is gone.
struct PlayerLibrary::Run {
    char name1[ORVA_MAX_NAME + 1] = {};
    char name2[ORVA_MAX_NAME + 1] = {};
    std::atomic<bool> running{false};
    std::mutex mutex;
    std::condition_variable ended;
    bool entered = false;  // with mutex: the player has made its first report
    std::string waiting;   // with mutex: the line kept until then
};

// Where the library's reports go. Closing it waits for reports in flight;
// after that none reaches the receiver.
struct PlayerLibrary::Gate {
    std::shared_mutex mutex;
    void* instance = nullptr;
    OrvaReportFn report = nullptr;

    void Close() {
        std::unique_lock lock(mutex);
        report = nullptr;
        instance = nullptr;
    }
};

void PlayerLibrary::GateReport(void* gate, void* argument, int code) {
    auto* g = static_cast<Gate*>(gate);
    if (!g) return;
    std::shared_lock lock(g->mutex);
    if (g->report) g->report(g->instance, argument, code);
}

PlayerLibrary::PlayerLibrary(std::chrono::milliseconds quitWait) : quitWait_(quitWait) {}

PlayerLibrary::~PlayerLibrary() {
    if (StopPlayer(true) == PlayerStop::kStillRunning) LeavePlayerBehind();
    if (gate_) gate_->Close();
    std::lock_guard threads(threadMutex_);
    std::lock_guard lock(handleMutex_);
    if (handle_ && !leftBehind_) {
        cmdDirect_.store(nullptr);
        tarnel_.store(nullptr);
        dlclose(handle_);
        handle_ = nullptr;
    }
}

int PlayerLibrary::Open(const char* path, void* instance, OrvaReportFn report) {
    std::lock_guard lock(handleMutex_);
    if (handle_) return kOpenAlreadyLoaded;
    if (!path || !*path) return kOpenNoPath;
    // RTLD_NODELETE: libmpv's dependencies may keep threads of their own that
    // must never find their code unmapped.
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) return kOpenCannotLoad;
    handle_ = handle;
    auto tarnel = reinterpret_cast<OrvaTarnelFn>(dlsym(handle, "Tarnel"));
    auto setInst = reinterpret_cast<OrvaSetInstFn>(dlsym(handle, "setInst"));
    auto setW = reinterpret_cast<OrvaSetWFn>(dlsym(handle, "setW"));
    auto cmd = reinterpret_cast<OrvaCmdDirectFn>(dlsym(handle, "cmd_direct"));
    if (!tarnel || !setInst || !setW || !cmd) return kOpenExportMissing;  // stays loaded, unusable
    tarnel_.store(tarnel);
    cmdDirect_.store(cmd);
    gate_ = std::make_shared<Gate>();
    gate_->instance = instance;
    gate_->report = report;
    setInst(gate_.get());
    setW(&PlayerLibrary::GateReport);
    return kOpenLoaded;
}

int PlayerLibrary::Close() {
    std::lock_guard threads(threadMutex_);
    if (playerThread_.joinable() || leftBehind_) return 1;  // its code must stay
    std::lock_guard lock(handleMutex_);
    if (!handle_) return 1;
    cmdDirect_.store(nullptr);
    tarnel_.store(nullptr);
    quitFlag_.store(nullptr);
    if (gate_) gate_->Close();
    if (dlclose(handle_) != 0) return 1;
    handle_ = nullptr;
    gate_.reset();
    return 0;
}

bool PlayerLibrary::Loaded() const {
    std::lock_guard lock(handleMutex_);
    return handle_ != nullptr;
}

void PlayerLibrary::Send(const char* line) const {
    if (OrvaCmdDirectFn fn = cmdDirect_.load()) fn(line);
}

void PlayerLibrary::SendWhenEntered(const std::string& line) {
    std::shared_ptr<Run> run;
    {
        std::lock_guard lock(runMutex_);
        run = run_;
    }
    if (!run) {
        Send(line.c_str());
        return;
    }
    // Sent under the lock, so a line sent after entry never overtakes the kept one.
    std::lock_guard lock(run->mutex);
    if (run->entered)
        Send(line.c_str());
    else
        run->waiting = line;
}

void PlayerLibrary::PlayerEntered() {
    std::shared_ptr<Run> run;
    {
        std::lock_guard lock(runMutex_);
        run = run_;
    }
    if (!run) return;
    std::lock_guard lock(run->mutex);
    if (run->entered) return;
    run->entered = true;
    if (!run->waiting.empty()) Send(run->waiting.c_str());
    run->waiting.clear();
}

void PlayerLibrary::AskToQuit() const {
    if (int* flag = quitFlag_.load()) __atomic_store_n(flag, 1, __ATOMIC_SEQ_CST);
}

bool PlayerLibrary::PlayerRunning() const {
    std::lock_guard lock(runMutex_);
    return run_ && run_->running.load();
}

int PlayerLibrary::StartPlayer(const std::string& name1, const std::string& name2) {
    const OrvaTarnelFn tarnel = tarnel_.load();
    if (!Loaded() || !tarnel) return kLoadNoPlayer;
    if (name1.size() > ORVA_MAX_NAME || name2.size() > ORVA_MAX_NAME) return kLoadNameTooLong;
    std::lock_guard lock(threadMutex_);
    if (leftBehind_) return kLoadNoPlayer;
    if (playerThread_.joinable()) {
        if (PlayerRunning()) return kLoadPlayerRunning;
        playerThread_.join();  // it has returned from the entry point
    }
    auto run = std::make_shared<Run>();
    std::memcpy(run->name1, name1.data(), name1.size());
    std::memcpy(run->name2, name2.data(), name2.size());
    const bool bothMissing = name1.empty() && name2.empty();
    run->running.store(!bothMissing);
    {
        std::lock_guard runLock(runMutex_);
        run_ = run;
    }
    try {
        playerThread_ = std::thread([run, tarnel, gate = gate_, bothMissing] {
            if (bothMissing) return;
            char a0[] = "mplayer", a1[] = "-vo", a2[] = "directx:noaccel", a3[] = "-autosync",
                 a4[] = "0";
            char* argv[ORVA_ARGC] = {a0, a1, a2, a3, a4, run->name1, run->name2};
            tarnel(ORVA_ARGC, argv);
            {
                std::lock_guard ended(run->mutex);
                run->running.store(false);
            }
            run->ended.notify_all();
        });
    } catch (const std::system_error&) {
        run->running.store(false);
        return kLoadNoPlayer;
    }
    return kLoadOk;
}

PlayerStop PlayerLibrary::StopPlayer(bool ask) {
    std::shared_ptr<Run> run;
    std::thread::id id;
    {
        std::lock_guard lock(threadMutex_);
        if (!playerThread_.joinable()) return PlayerStop::kEnded;
        id = playerThread_.get_id();
        if (id == std::this_thread::get_id())
            return PlayerStop::kOnPlayerThread;  // a report cannot wait for its own thread
        std::lock_guard runLock(runMutex_);
        run = run_;
    }
    // Waited for without the thread lock: a second stop may wait alongside.
    const auto deadline = std::chrono::steady_clock::now() + quitWait_;
    std::unique_lock ended(run->mutex);
    while (run->running.load()) {
        if (ask) {
            ended.unlock();
            Send("quit");
            AskToQuit();
            ended.lock();
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return PlayerStop::kStillRunning;
        const auto step = ask ? std::min<std::chrono::steady_clock::duration>(
                                    std::chrono::milliseconds(20), deadline - now)
                              : deadline - now;
        run->ended.wait_for(ended, step, [&run] { return !run->running.load(); });
    }
    ended.unlock();
    std::lock_guard lock(threadMutex_);
    if (playerThread_.joinable() && playerThread_.get_id() == id) playerThread_.join();
    return PlayerStop::kEnded;
}

void PlayerLibrary::LeavePlayerBehind() {
    std::lock_guard lock(threadMutex_);
    if (!playerThread_.joinable()) return;
    playerThread_.detach();
    leftBehind_ = true;
    if (gate_) gate_->Close();
}

}  // namespace qirano
