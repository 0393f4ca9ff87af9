/*
 * Each default operation returns -1. The shared helpers turn requests into player command lines:
 * numbers go through FormatLine and file names through SendLoadLine, and LoadIntoPlayer first
 * clears the quiet-end flags and keeps the names and metadata.
 */
#include "zvex/zvexstate.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "zvex/zvexadap.h"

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
    // Every Idle sleeps 10 ms, then prints its optional trace and flushes it so that it appears at
    // once.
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
    // Fixed notation with two decimals, leaving one byte for the terminating NUL: 1.5 with "seek"
    // and " 2" gives "seek 1.50 2".
    auto [end, ec] =
        std::to_chars(number, number + sizeof number - 1, value, std::chars_format::fixed, 2);
    // If to_chars fails, the number stays empty.
    if (ec != std::errc()) end = number;
    *end = '\0';
    std::snprintf(buffer, sizeof buffer, "%s %s%s", command, number, suffix);
}

void PlayerState::ForgetQuietEnd() {
    engine->stopping.store(0);
    engine->clearingList.store(0);
}

int PlayerState::SendLoadLine(const char* name1, const char* name2) {
    std::string line = "zvex_loadfile \"";
    line += name1 ? name1 : "";
    line += "\" \"";
    line += name2 ? name2 : "";
    line += '"';
    // The limit covers the whole line, command and quotes included: two names of 120 bytes give 15
    // + 120 + 3 + 120 + 1 = 259 bytes, which is refused.
    if (line.size() > ORVA_MAX_LINE)
        return kLoadNameTooLong;  // refused whole: a cut line would name another file
    // Replacing backslashes after the check leaves the length unchanged.
    for (char& c : line)
        if (c == '\\') c = '/';
    engine->SendLineWhenEntered(line);
    return 0;
}

int PlayerState::LoadIntoPlayer(const char* name1, const char* name2) {
    ForgetQuietEnd();
    engine->KeepNames(name1, name2);
    engine->ReadMetadata(name1);
    return SendLoadLine(name1, name2);
}

void PlayerState::SendSpeedLine(float value, uint8_t relative) {
    char line[256];
    // Relative sends, for example, "speed_incr 0.25", and absolute sends "speed_set 1.00 2".
    if (relative)
        FormatLine(line, "speed_incr", value, "");
    else
        FormatLine(line, "speed_set", value, " 2");
    engine->SendLine(line);
}

void PlayerState::SendScaleLine(float value, uint8_t multiply) {
    char line[256];
    // Multiply sends speed_mult, otherwise the same absolute speed_set as SendSpeedLine.
    if (multiply)
        FormatLine(line, "speed_mult", value, "");
    else
        FormatLine(line, "speed_set", value, " 2");
    engine->SendLine(line);
}

}  // namespace qirano
