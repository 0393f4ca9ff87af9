#pragma once
// What every camera command shares: message boxes that print, and opening
// the link with the reason a camera could not be reached.

#include <mutex>
#include <string>

#include "common/messagebox.h"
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

}  // namespace qirano::cli
