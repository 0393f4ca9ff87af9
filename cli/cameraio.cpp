#include "cameraio.h"

#include <cstdio>

#include "cli.h"

namespace qirano::cli {

MsgAnswer StderrMessageBoxes::Show(const std::string& text, MsgButtons buttons, MsgIcon) {
    std::string line = text;
    for (char& ch : line)
        if (ch == '\n') ch = ' ';
    std::lock_guard lock(mu_);
    std::fprintf(stderr, "%sqirano-cli: camera: %s\n", progressLine_ ? "\r\033[K" : "",
                 line.c_str());
    last_ = text;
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

}  // namespace qirano::cli
