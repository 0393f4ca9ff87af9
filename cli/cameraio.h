#pragma once
// What every camera command shares: message boxes that print, opening the
// link with the reason a camera could not be reached, the JSON line printer
// and the clock that runs the dialogs' timers.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "common/clock.h"
#include "common/messagebox.h"
#include "common/timerqueue.h"
#include "device/devicelink.h"

namespace qirano::cli {

// The viewer's message boxes as lines on standard error ("qirano-cli: camera:
// TEXT", line breaks as spaces). A Yes/No question is answered Yes only when
// the command line said so beforehand; any other question gets the answer of
// a closed box. Batch workers may show messages while the main thread draws
// a progress line, so lines never interleave.
class StderrMessageBoxes : public MessageBoxes {
  public:
    explicit StderrMessageBoxes(bool yes = false) : yes_(yes) {}
    MsgAnswer Show(const std::string& text, MsgButtons buttons, MsgIcon icon) override;
    // The last text shown, as given.
    std::string Last() const;
    // A progress line may be on the terminal: clear it before each message.
    void SetProgressLine(bool on);

  private:
    mutable std::mutex mu_;
    bool yes_;
    bool progressLine_ = false;
    std::string last_;
};

// Opens the link; on failure shows the not-connected message (or how to get
// access) and prints the cause. The link's own log is silenced: each failure
// is said once, on the command's error line.
bool OpenCamera(DeviceLink& link, MessageBoxes& boxes);

// A recording camera lists, sends and formats nothing: as the download dialog
// does, ask it to stop, which the boxes allow only when the command line said
// --stop-recording. True when the camera is not recording (any more).
bool RecordingStopped(DeviceLink& link, MessageBoxes& boxes);

// One JSON object as a line on standard output, keys in the order they were
// added. Camera text may be any bytes: invalid UTF-8 is replaced, never fatal.
void PrintJsonLine(const nlohmann::ordered_json& j);

// Timers of the command's own loop on real time: Run sleeps until the next
// tick falls due and runs it on this thread, as the viewer's window would.
class LoopClock : public Clock {
  public:
    std::int64_t NowMs() const override;
    std::unique_ptr<RepeatingTimer> Every(int intervalMs, std::function<void()> tick) override;
    // Runs the timers until `done` holds or none is left running.
    void Run(const std::function<bool()>& done);

  private:
    TimerQueue timers_;
};

}  // namespace qirano::cli
