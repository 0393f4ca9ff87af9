#pragma once
// The memory and hardware check: the logic under NandHwCheckPopup. It reads
// the card size, the settings record and the camera clock, fills the texts
// the dialog shows, and refreshes the clock every second while open.
// (The layering of dialog logic is described in firmwareupdate.h.)

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/messagebox.h"
#include "core/nandhwtables.h"
#include "device/devicelink.h"
#include "device/settingsrecord.h"

namespace qirano {

inline constexpr const char* kMsgHwInfoFailed =
    "H/W 정보를 가져오지 못하였습니다.\nUSB 연결 혹은, 녹화 상태를 확인하여 주십시오.";

inline constexpr int kClockRefreshMs = 1000;

// What the dialog shows, by field.
struct NandHwView {
    std::string sizeLine;                      // 1509
    std::array<std::string, 6> qualityLines;   // 1331, 1332, 1333, 1343, 1344, 1345
    std::array<std::string, 5> hardwareLines;  // 1253 … 1257
    std::string clockText;                     // 1259
};

// Hardware lines in field order: caption, status word, field id.
struct HardwareLine {
    const char* caption;
    std::int32_t SettingsRecord::*status;
    int controlId;
};
extern const std::array<HardwareLine, 5> kHardwareLines;

class NandHwCheck {
  public:
    NandHwCheck(DeviceLink& link, MessageBoxes& boxes, Clock& clock);
    ~NandHwCheck();

    // Opening: 0 shows the dialog, -1 means it does not open (or closes at
    // once); the messages are shown. On success the clock refresh runs until
    // Close or destruction.
    int Open();
    // The dialog closes: the clock refresh stops.
    void Close();

    // One fetch of the card size, the settings record and the memory
    // information: 0 on success, -1 on failure.
    int Fetch();
    // One clock refresh tick.
    void RefreshClock();

    const NandHwView& View() const { return view_; }
    bool Refreshing() const { return timer_ && timer_->Active(); }
    // Called after a tick has put a new clock text into the view.
    void SetClockChanged(std::function<void()> f) { clockChanged_ = std::move(f); }

    // Kept from the last fetch.
    std::int32_t memoryMB = 0;
    std::vector<std::uint8_t> settings;    // the first 264 bytes of the record, or empty
    std::vector<std::uint8_t> memoryInfo;  // the 0x24 answer, kept unread

  private:
    DeviceLink& link_;
    MessageBoxes& boxes_;
    Clock& clock_;
    NandHwView view_;
    std::unique_ptr<RepeatingTimer> timer_;
    std::function<void()> clockChanged_;
    bool inTick_ = false;
};

}  // namespace qirano
