#include "zvex/zvexstat1.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "zvex/zvexadap.h"

namespace qirano {

int PlayerStat1::Close() {
    if (!engine->LibraryLoaded()) return 1;
    // Queued before the player is asked to quit: it reports its stop at once,
    // and the worker that wakes on that report must find the entry.
    engine->QueueTransition({1, 2, 16, 1});
    engine->AskPlayerToQuit();
    return 1;
}

int PlayerStat1::Load(const char* name1, const char* name2) {
    return LoadIntoPlayer(name1, name2);
}

int PlayerStat1::Play() {
    engine->SendLine("pause");
    return 0;
}

int PlayerStat1::Stop() {
    // The player reports the end of a stopped file at once, often before the
    // owner sets its flag: mark that end quiet before asking for it.
    engine->stopping.store(1);
    engine->SendLine("pt_step 1 1");
    return 0;
}

int PlayerStat1::Pause() {
    engine->SendLine("pause");
    return 0;
}

int PlayerStat1::FrameStep() {
    if (!engine->HasVideoWindow()) return 1;
    engine->SendLine("frame_step");
    return 0;
}

int PlayerStat1::Seek(float value, uint8_t relative) {
    char line[256];
    FormatLine(line, "seek", value, relative ? "" : " 2");
    engine->SendLine(line);
    if (engine->pausedFlag.load() == 1) engine->SendLine("pause");
    return 0;
}

int PlayerStat1::SetSpeed(float value, uint8_t relative) {
    SendSpeedLine(value, relative);
    return 0;
}

int PlayerStat1::ScaleSpeed(float value, uint8_t multiply) {
    SendScaleLine(value, multiply);
    return 0;
}

int PlayerStat1::SetVolume(float value, uint8_t relative) {
    // Saturating: a huge or NaN value must not overflow the integer volume.
    double whole = std::isfinite(value) ? std::trunc(static_cast<double>(value)) : 0.0;
    double next = relative ? engine->volume.load() + whole : whole;
    if (next > 1e6) next = 1e6;
    if (next < -1e6) next = -1e6;
    int v = static_cast<int>(next);
    engine->volume.store(v);
    char line[64];
    std::snprintf(line, sizeof line, "volume %d 2", v);
    engine->SendLine(line);
    return 0;
}

int PlayerStat1::PlaceVideo(uint8_t which, uint16_t x, uint16_t y, uint16_t width,
                            uint16_t height) {
    if (!engine->HasVideoWindow()) return 1;
    // The library reads the rectangles before every frame: storing them moves
    // the picture.
    return engine->stat0->PlaceVideo(which, x, y, width, height);
}

int PlayerStat1::PlaceVideoAlt(uint8_t which, uint16_t x, uint16_t y, uint16_t width,
                               uint16_t height) {
    if (!engine->HasVideoWindow()) return 1;
    return engine->stat0->PlaceVideoAlt(which, x, y, width, height);
}

int PlayerStat1::RefreshVideo(int which) {
    // Frames are painted by the owner from the last picture: nothing to redraw
    // here once the surface exists.
    if (which == 2) return engine->HasSecondVideoWindow() ? 0 : 1;
    return engine->HasVideoWindow() ? 0 : 1;
}

void PlayerStat1::Idle() {
    IdleWait(nullptr);
}

}  // namespace qirano
