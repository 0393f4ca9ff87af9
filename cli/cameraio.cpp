/*
 * Backs what the camera commands share: message boxes that print to standard error under one
 * mutex, opening the device link and reporting a failure with the link's own last error text,
 * printing one JSON object per line, and a clock whose Run loop sleeps until the earliest timer is
 * due and fires it on the calling thread.
 */
#include "cameraio.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <thread>

#include "cli.h"

namespace qirano::cli {

MsgAnswer StderrMessageBoxes::Show(const std::string& text, MsgButtons buttons, MsgIcon) {
    std::string line = text;
    for (char& ch : line)
        if (ch == '\n') ch = ' ';
    std::lock_guard lock(mu_);
    // "\r\033[K" moves to the start of the line and erases it, so a progress line drawn there does
    // not run into the message.
    std::fprintf(stderr, "%sqirano-cli: camera: %s\n", progressLine_ ? "\r\033[K" : "",
                 line.c_str());
    last_ = text;
    // Yes goes only to a Yes/No question when yes_ was set; everything else gets the closed-box
    // answer for those buttons.
    return yes_ && buttons == MsgButtons::YesNo ? MsgAnswer::Yes : ClosedAnswer(buttons);
}

std::string StderrMessageBoxes::Last() const {
    std::lock_guard lock(mu_);
    return last_;
}

void StderrMessageBoxes::SetProgressLine(bool on) {
    std::lock_guard lock(mu_);
    progressLine_ = on;
}

int FailLink(const std::string& message) {
    // The link's last error is appended only when it has text, as "message: cause".
    const std::string cause = DeviceLink::Process().LastErrorText();
    return Fail(cause.empty() ? message : message + ": " + cause);
}

bool OpenCamera(DeviceLink& link, MessageBoxes& boxes) {
    link.SetLog(nullptr);
    if (link.OpenDevice() == 0) return true;
    ShowNotConnected(link, boxes, kMsgNotConnected);
    FailLink("camera: not connected");
    return false;
}

bool RecordingStopped(DeviceLink& link, MessageBoxes& boxes) {
    return RecordingGuard(link, boxes, kDownloadGuard) == 0;
}

void PrintJsonLine(const nlohmann::ordered_json& j) {
    std::cout << j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
}

std::int64_t LoopClock::NowMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::unique_ptr<RepeatingTimer> LoopClock::Every(int intervalMs, std::function<void()> tick) {
    return timers_.Add(NowMs(), intervalMs, std::move(tick));
}

void LoopClock::Run(const std::function<bool()>& done) {
    while (!done()) {
        const auto due = timers_.NextDue();
        // Returns when no timer is left, even if done() is still false.
        if (!due) return;
        const std::int64_t wait = *due - NowMs();
        // An overdue timer (wait zero or less) fires at once, without sleeping.
        if (wait > 0) std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        timers_.FireNext();
    }
}

}  // namespace qirano::cli
