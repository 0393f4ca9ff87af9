/*
 * State 9 forwards every operation to the state it was entered from, read from previousState. With
 * no such state, or with itself recorded, each returns -1, and Idle only waits.
 */
#include "zvex/zvexstat9.h"

namespace qirano {

PlayerState* PlayerStat9::From() const {
    PlayerState* from = previousState.load();
    // Forwarding to itself would recurse without end, so that case counts as no state.
    return from == this ? nullptr : from;
}

// Expands to a body that looks up From once and returns the forwarded call's result, or -1 like
// the base when nothing was recorded.
#define QIRANO_FORWARD(call)    \
    PlayerState* from = From(); \
    return from ? from->call : -1

// OpenLibrary is forwarded too, so loading entered from state 0 still reaches the engine's loader.
int PlayerStat9::OpenLibrary(const char* path) {
    QIRANO_FORWARD(OpenLibrary(path));
}
int PlayerStat9::Close() {
    QIRANO_FORWARD(Close());
}
int PlayerStat9::Start(const char* name1, const char* name2) {
    QIRANO_FORWARD(Start(name1, name2));
}
int PlayerStat9::Load(const char* name1, const char* name2) {
    QIRANO_FORWARD(Load(name1, name2));
}
int PlayerStat9::Play() {
    QIRANO_FORWARD(Play());
}
int PlayerStat9::Stop() {
    QIRANO_FORWARD(Stop());
}
int PlayerStat9::Pause() {
    QIRANO_FORWARD(Pause());
}
int PlayerStat9::FrameStep() {
    QIRANO_FORWARD(FrameStep());
}
int PlayerStat9::Seek(float value, uint8_t relative) {
    QIRANO_FORWARD(Seek(value, relative));
}
int PlayerStat9::SetSpeed(float value, uint8_t relative) {
    QIRANO_FORWARD(SetSpeed(value, relative));
}
int PlayerStat9::ScaleSpeed(float value, uint8_t multiply) {
    QIRANO_FORWARD(ScaleSpeed(value, multiply));
}
int PlayerStat9::SetVolume(float value, uint8_t relative) {
    QIRANO_FORWARD(SetVolume(value, relative));
}
int PlayerStat9::PlaceVideo(uint8_t which, uint16_t x, uint16_t y, uint16_t width,
                            uint16_t height) {
    QIRANO_FORWARD(PlaceVideo(which, x, y, width, height));
}
int PlayerStat9::PlaceVideoAlt(uint8_t which, uint16_t x, uint16_t y, uint16_t width,
                               uint16_t height) {
    QIRANO_FORWARD(PlaceVideoAlt(which, x, y, width, height));
}
int PlayerStat9::RefreshVideo(int which) {
    QIRANO_FORWARD(RefreshVideo(which));
}

#undef QIRANO_FORWARD

// Prints no trace line, unlike states 0, 2, 3 and 4.
void PlayerStat9::Idle() {
    IdleWait(nullptr);
}

}  // namespace qirano
