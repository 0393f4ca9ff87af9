#include "zvexlib.h"

#include <dlfcn.h>

#include <chrono>
#include <cstring>
#include <system_error>

namespace qirano {

PlayerLibrary::~PlayerLibrary() {
    StopPlayer(true);
    std::lock_guard lock(handleMutex_);
    if (handle_) {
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
    setInst(instance);
    setW(report);
    return kOpenLoaded;
}

int PlayerLibrary::Close() {
    {
        std::lock_guard threads(threadMutex_);
        if (playerThread_.joinable()) return 1;  // its code must stay until it has left
    }
    std::lock_guard lock(handleMutex_);
    if (!handle_) return 1;
    cmdDirect_.store(nullptr);
    tarnel_.store(nullptr);
    quitFlag_.store(nullptr);
    if (dlclose(handle_) != 0) return 1;
    handle_ = nullptr;
    return 0;
}

bool PlayerLibrary::Loaded() const {
    std::lock_guard lock(handleMutex_);
    return handle_ != nullptr;
}

void PlayerLibrary::Send(const char* line) const {
    if (OrvaCmdDirectFn fn = cmdDirect_.load()) fn(line);
}

void PlayerLibrary::AskToQuit() const {
    if (int* flag = quitFlag_.load()) __atomic_store_n(flag, 1, __ATOMIC_SEQ_CST);
}

int PlayerLibrary::StartPlayer(const std::string& name1, const std::string& name2) {
    if (!Loaded() || !tarnel_.load()) return kLoadNoPlayer;
    if (name1.size() > ORVA_MAX_NAME || name2.size() > ORVA_MAX_NAME) return kLoadNameTooLong;
    std::lock_guard lock(threadMutex_);
    if (playerThread_.joinable()) {
        if (playerRunning_.load()) return kLoadPlayerRunning;
        playerThread_.join();  // it has returned from the entry point
    }
    std::memset(argName1_, 0, sizeof argName1_);
    std::memset(argName2_, 0, sizeof argName2_);
    std::memcpy(argName1_, name1.data(), name1.size());
    std::memcpy(argName2_, name2.data(), name2.size());
    const bool bothMissing = name1.empty() && name2.empty();
    playerRunning_.store(!bothMissing);
    try {
        playerThread_ = std::thread([this, bothMissing] { RunPlayer(bothMissing); });
    } catch (const std::system_error&) {
        playerRunning_.store(false);
        return kLoadNoPlayer;
    }
    return kLoadOk;
}

void PlayerLibrary::RunPlayer(bool bothMissing) {
    if (bothMissing) return;
    char a0[] = "mplayer", a1[] = "-vo", a2[] = "directx:noaccel", a3[] = "-autosync", a4[] = "0";
    char* argv[ORVA_ARGC] = {a0, a1, a2, a3, a4, argName1_, argName2_};
    if (OrvaTarnelFn tarnel = tarnel_.load()) tarnel(ORVA_ARGC, argv);
    {
        std::lock_guard done(doneMutex_);
        playerRunning_.store(false);
    }
    doneCv_.notify_all();
}

bool PlayerLibrary::StopPlayer(bool ask) {
    std::lock_guard lock(threadMutex_);
    if (!playerThread_.joinable()) return true;
    if (playerThread_.get_id() == std::this_thread::get_id())
        return false;  // a report cannot wait for its own thread
    if (ask) {
        std::unique_lock done(doneMutex_);
        while (playerRunning_.load()) {
            done.unlock();
            Send("quit");
            AskToQuit();
            done.lock();
            doneCv_.wait_for(done, std::chrono::milliseconds(20),
                             [this] { return !playerRunning_.load(); });
        }
    }
    playerThread_.join();
    return true;
}

}  // namespace qirano
