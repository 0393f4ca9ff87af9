/*
 * State 3 keeps the last loaded names so that Play can hand the same file to the player again.
 * Start is treated as Load, and speed and video requests reuse the shared helpers and stat0 or
 * stat1. Close waits for the engine to reach stat2 before unloading.
 */
#include "zvex/zvexstat3.h"

#include <chrono>
#include <thread>

#include "zvex/zvexadap.h"

namespace qirano {

int PlayerStat3::Close() {
    engine->SendLine("quit");
    auto deadline = std::chrono::steady_clock::now() + engine->QuitWait();
    // Spins, yielding, until the engine's current state becomes stat2 or the quit wait has passed.
    while (engine->CurrentState() != engine->stat2.get()) {
        if (std::chrono::steady_clock::now() > deadline)
            return 1;  // the player did not stop: keep the library loaded
        std::this_thread::yield();
    }
    return engine->stat2->Close();
}

int PlayerStat3::Start(const char* name1, const char* name2) {
    return Load(name1, name2);
}

int PlayerStat3::Load(const char* name1, const char* name2) {
    int result = LoadIntoPlayer(name1, name2);
    // The names are kept whatever LoadIntoPlayer returned, so a later Play sends them again.
    std::lock_guard lock(namesMutex_);
    haveNames_ = true;
    name1_ = name1 ? name1 : "";
    name2_ = name2 ? name2 : "";
    return result;
}

int PlayerStat3::Play() {
    std::string n1, n2;
    {
        std::lock_guard lock(namesMutex_);
        // There is nothing to replay before the first Load: 1.
        if (!haveNames_) return 1;
        n1 = name1_;
        n2 = name2_;
    }
    return LoadIntoPlayer(n1.c_str(), n2.c_str());
}

int PlayerStat3::SetSpeed(float value, uint8_t relative) {
    SendSpeedLine(value, relative);
    return 0;
}

int PlayerStat3::ScaleSpeed(float value, uint8_t multiply) {
    SendScaleLine(value, multiply);
    return 0;
}

int PlayerStat3::PlaceVideo(uint8_t which, uint16_t x, uint16_t y, uint16_t width,
                            uint16_t height) {
    return engine->stat0->PlaceVideo(which, x, y, width, height);
}

int PlayerStat3::PlaceVideoAlt(uint8_t which, uint16_t x, uint16_t y, uint16_t width,
                               uint16_t height) {
    return engine->stat0->PlaceVideoAlt(which, x, y, width, height);
}

int PlayerStat3::RefreshVideo(int which) {
    return engine->stat1->RefreshVideo(which);
}

void PlayerStat3::Idle() {
    IdleWait("####stat3\n");
}

}  // namespace qirano
