/*
 * State 4 starts the player thread for the first file, after clearing the quiet-end flags, keeping
 * the names and reading the metadata. Load falls back to sending a load line when a thread already
 * runs.
 */
#include "zvex/zvexstat4.h"

#include "zvex/zvexadap.h"

namespace qirano {

int PlayerStat4::Close() {
    return engine->UnloadLibrary();
}

int PlayerStat4::Start(const char* name1, const char* name2) {
    ForgetQuietEnd();
    engine->KeepNames(name1, name2);
    engine->ReadMetadata(name1);
    // Its kLoad* result, such as kLoadPlayerRunning, is what Load checks next.
    return engine->StartPlayer();
}

int PlayerStat4::Load(const char* name1, const char* name2) {
    int result = Start(name1, name2);
    if (result == kLoadPlayerRunning) return SendLoadLine(name1, name2);
    return result;
}

int PlayerStat4::PlaceVideo(uint8_t which, uint16_t x, uint16_t y, uint16_t width,
                            uint16_t height) {
    return engine->stat0->PlaceVideo(which, x, y, width, height);
}

int PlayerStat4::PlaceVideoAlt(uint8_t which, uint16_t x, uint16_t y, uint16_t width,
                               uint16_t height) {
    return engine->stat0->PlaceVideoAlt(which, x, y, width, height);
}

void PlayerStat4::Idle() {
    IdleWait("####stat4\n");
}

}  // namespace qirano
