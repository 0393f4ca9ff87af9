#pragma once
// Firmware and bootloader update: the logic under FirmwareUpdatePopup.
//
// How the camera dialogs are built (copy this for every new one):
// - The logic is a plain class in app/src/core that takes the DeviceLink, the
//   MessageBoxes interface and, where it waits or repeats, a Clock. It runs
//   the exchanges, makes the decisions and shows every message through the
//   interface; it knows nothing of widgets.
// - Its results are small ints or an outcome enum telling the dialog what to
//   do next (stay open, close); the texts a dialog shows are read from it.
// - Tests in tests/dialogs run it against the emulated camera with the
//   scripted message boxes and the manual clock of tests/support, in every
//   build.
// - The Qt class in app/src lays out the controls by their ids and captions,
//   forwards clicks, holds the wait cursor while a call runs, places itself
//   by the screen's DPI, and runs modal or modeless; nothing more.
// - Blocking waits that may last (long camera replies) go through a hook the
//   dialog may route off the window thread; the default runs them in place.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/messagebox.h"
#include "core/firmwareimage.h"
#include "device/devicelink.h"

namespace qirano {

inline constexpr const char* kMsgFirmwareFileMissing =
    "펌웨어 바이너리 파일이 존재하지 않습니다.\n확인 후 재 수행 해 주십시오.";
inline constexpr const char* kMsgInvalidFile =
    "정상적인 파일이 아닙니다.\n확인 후 다시 선택해 주십시오.";
inline constexpr const char* kMsgBootChecksum =
    "Check sum 오류가 발생하여 부트로더 업데이트가 실패하였습니다.\n";
inline constexpr const char* kMsgBootTooLarge =
    "부트로더 업데이트를 수행이 불가한 파일입니다.\n최대 바이너리 크기를 초과한 파일 입니다.\n파일 "
    "점검 후 다시 시도해 주십시오.";
inline constexpr const char* kMsgBootFailed = "부트로더 업데이트를 수행하는데 실패했습니다.";
inline constexpr const char* kMsgSameVersion =
    "현재 최신 버젼의 펌웨어를 사용하고 있습니다.\n다운로드 일자:";
inline constexpr const char* kMsgAskNewer =
    "펌웨어를 사용하고 있습니다. 최신 버젼 펌웨어로 업데이트 하시겠습니까?";
inline constexpr const char* kMsgCameraNewest = "현재 최신 버젼 펌웨어를 사용하고 있습니다.";
inline constexpr const char* kMsgAskOlder = "버젼 펌웨어로 업데이트 하시겠습니까?";
inline constexpr const char* kMsgUpdateFailed = "펌웨어 업데이트하는데 실패하였습니다.";
inline constexpr const char* kMsgUpdateDone = "펌웨어 업데이트를 성공했습니다.\n";
inline constexpr const char* kMsgUpdateDoneReset =
    "펌웨어 업데이트를 성공했습니다.\n\n[ 주의 ]\n업데이트 사항을 적용하기 위하여 블랙박스가 자동 "
    "리셋됩니다.\n약 12~14초간 USB 연결이 끊어지오니 주의바랍니다.";

// Results of UpdateBootloader besides 0 (done) and negative (failed).
inline constexpr int kBootEmptyFile = 1;
inline constexpr int kBootDeclined = 2;  // the user kept the camera recording
inline constexpr int kBootCannotOpen = 3;

class FirmwareUpdate {
  public:
    // The path of the chosen file, and the directory for bl.tmp and fw.tmp
    // (the process's current directory in the viewer).
    FirmwareUpdate(DeviceLink& link, MessageBoxes& boxes, std::filesystem::path workDir);

    // Piece n of rangeMax sent, with the label text ("50%").
    using Progress = std::function<void(int n, int rangeMax, const std::string& label)>;
    // Runs a blocking camera wait; the default calls it in place.
    using BlockingCall = std::function<void(const std::function<void()>&)>;

    void SetProgress(Progress p) { progress_ = std::move(p); }
    void SetBlockingCall(BlockingCall b) { blocking_ = std::move(b); }

    // "파일 선택": the stored path is cleared, then set to the chosen file.
    void ClearSelection() { selectedPath_.clear(); }
    void Select(const std::filesystem::path& p) { selectedPath_ = p; }
    const std::filesystem::path& SelectedPath() const { return selectedPath_; }

    // "업데이트 시작". Every message is shown on the way; the outcome says
    // whether the dialog closes. bl.tmp and fw.tmp are gone afterwards.
    enum class Outcome { StayOpen, Close };
    Outcome Run();

    // Checks an image read whole: 1 go on, 0 not valid, -1 declined or the
    // same version. Sets the version texts and the two threshold flags.
    int CheckImage(std::span<const std::uint8_t> image);
    // 1 text read, 0 the camera answered without text, -1 failed.
    int ReadCameraVersion();
    // 0 done, negative failed, or kBootEmptyFile / kBootDeclined / kBootCannotOpen.
    int UpdateBootloader(const std::filesystem::path& blPath);

    // "확인" or the close box.
    void MarkClosed() { closed = true; }

    // State read by the version dialog and the tests.
    std::optional<std::string> cameraVersionText;
    std::string imageVersionText;  // the image's trailer text, at most 200 characters
    bool olderImageBelowThreshold = false;
    bool bothAtOrAboveThreshold = false;
    bool updated = false;
    bool closed = false;

  private:
    Outcome Transfer(const std::vector<std::uint8_t>& image, const std::filesystem::path& sent);
    void Block(const std::function<void()>& f) { blocking_ ? blocking_(f) : f(); }

    DeviceLink& link_;
    MessageBoxes& boxes_;
    std::filesystem::path workDir_;
    std::filesystem::path selectedPath_;
    Progress progress_;
    BlockingCall blocking_;
};

// "%d%%" of piece n (from 1) of an image of `size` bytes: n / (size / 512)
// x 100 in double precision, truncated. The last, shorter piece of an image
// that is no multiple of 512 passes 100%.
std::string ProgressLabel(int n, std::uint32_t size);

}  // namespace qirano
