#include "zvexstate.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace qirano {

int PlayerState::OpenLibrary(const char*) {
    return -1;
}
int PlayerState::Close() {
    return -1;
}
int PlayerState::Start(const char*, const char*) {
    return -1;
}
int PlayerState::Load(const char*, const char*) {
    return -1;
}
int PlayerState::Play() {
    return -1;
}
int PlayerState::Stop() {
    return -1;
}
int PlayerState::Pause() {
    return -1;
}
int PlayerState::FrameStep() {
    return -1;
}
int PlayerState::Seek(float, uint8_t) {
    return -1;
}
int PlayerState::SetSpeed(float, uint8_t) {
    return -1;
}
int PlayerState::ScaleSpeed(float, uint8_t) {
    return -1;
}
int PlayerState::SetVolume(float, uint8_t) {
    return -1;
}
int PlayerState::PlaceVideo(uint8_t, uint16_t, uint16_t, uint16_t, uint16_t) {
    return -1;
}
int PlayerState::PlaceVideoAlt(uint8_t, uint16_t, uint16_t, uint16_t, uint16_t) {
    return -1;
}
int PlayerState::RefreshVideo(int) {
    return -1;
}

void PlayerState::IdleWait(const char* trace) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (trace) {
        std::fputs(trace, stdout);
        std::fflush(stdout);
    }
}

void PlayerState::FormatLine(char (&buffer)[256], const char* command, float value,
                             const char* suffix) {
    // std::to_chars ignores the locale: a viewer under a comma-decimal locale
    // must still send "seek 1.00".
    char number[64];
    auto [end, ec] =
        std::to_chars(number, number + sizeof number - 1, value, std::chars_format::fixed, 2);
    if (ec != std::errc()) end = number;
    *end = '\0';
    std::snprintf(buffer, sizeof buffer, "%s %s%s", command, number, suffix);
}

}  // namespace qirano
