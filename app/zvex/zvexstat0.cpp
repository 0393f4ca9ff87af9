#include "zvex/zvexstat0.h"

#include "zvex/zvexadap.h"

namespace qirano {

int PlayerStat0::OpenLibrary(const char* path) {
    return engine->LoadLibraryFile(path);
}

int PlayerStat0::Close() {
    return engine->UnloadLibrary();
}

int PlayerStat0::Start(const char* name1, const char* name2) {
    return engine->stat4->Start(name1, name2);
}

int PlayerStat0::Load(const char* name1, const char* name2) {
    // The engine is here again while a started player's core comes up: that
    // player takes the file as soon as it can, so a second Load is not lost.
    int result = Start(name1, name2);
    if (result == kLoadPlayerRunning) return SendLoadLine(name1, name2);
    return result;
}

int PlayerStat0::PlaceVideo(uint8_t which, uint16_t x, uint16_t y, uint16_t width,
                            uint16_t height) {
    engine->StoreRect(false, which, x, y, width, height);
    return 0;
}

int PlayerStat0::PlaceVideoAlt(uint8_t which, uint16_t x, uint16_t y, uint16_t width,
                               uint16_t height) {
    engine->StoreRect(true, which, x, y, width, height);
    return 0;
}

void PlayerStat0::Idle() {
    IdleWait("####stat0\n");
}

}  // namespace qirano
