#pragma once
// The camera's 264-byte settings record, the storage partition table, the
// clock text and the exchanges that read and write them.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "device/devicelink.h"

namespace qirano {

static_assert(std::endian::native == std::endian::little,
              "the record is little-endian on the wire");
static_assert(std::numeric_limits<float>::is_iec559, "voltages are IEEE singles");

// Laid out byte for byte as the camera sends it. The record is always read
// and written whole, so every byte no editor owns goes back as it came.
struct SettingsRecord {
    int32_t videoBitrate;       // 0: kbit/s, 600 1000 1400 1800 2100 2400
    int32_t cameraPosition;     // 4: 0 windscreen, 1 dashboard
    int32_t autoExposure;       // 8
    int32_t audioRecording;     // 12
    int32_t micVolume;          // 16: 8 normal, 10 high
    int32_t eventOverwrite;     // 20
    int32_t gSensorLevel;       // 24: 10, 7, 2 or step - 11
    int32_t gpsState;           // 28: 1 working, < 0 broken, else absent
    int32_t gSensorState;       // 32
    int32_t rtcState;           // 36: also the download's file-naming flag
    int32_t audioState;         // 40
    int32_t cmosState;          // 44
    char productBarcode[22];    // 48: NUL-terminated text, read only
    char productName[30];       // 70: NUL-terminated text, read only
    int32_t eventAreaMB;        // 100
    int32_t manualAreaMB;       // 104
    int32_t formatPending;      // 108
    int32_t buzzerVolume;       // 112: 0 .. 10
    int32_t manualOverwrite;    // 116
    int32_t reserved120;        // 120: 0 in the basic settings save
    int32_t reserved124;        // 124: 0 in the basic settings save
    int32_t videoCodec;         // 128: 0 H.264, 1 MPEG4
    int32_t brightness;         // 132: -3 .. 3
    int32_t contrast;           // 136
    int32_t sharpness;          // 140
    int32_t parkingQuality;     // 144: 0 high, 1 low
    int32_t parkingDetect;      // 148: 0 none, 1 shock, 2 motion, 3 both
    int32_t reserved152;        // 152: 0 in the parking-mode save
    int32_t highTempProtect;    // 156: 0 on, 1 released
    int32_t reserved160;        // 160: 0 in the parking-mode save
    int32_t parkingAutoSwitch;  // 164: 0 on, 1 off
    int32_t shockLevel;         // 168: 11 - step
    int32_t reserved172;        // 172: 0 in the parking-mode save
    int32_t motionLevel;        // 176: 11 - step
    uint32_t motionAreaMask;    // 180: 4 x 4 cells
    float parkingEntryVolt;     // 184
    float recordStopVolt;       // 188
    int32_t writeMark;          // 192: 1 in every record the viewer writes
    uint8_t uninterpreted[68];  // 196 .. 263

    // The record from the first 264 bytes of a payload; false when shorter.
    static bool FromBytes(const uint8_t* data, size_t n, SettingsRecord& out);
    std::vector<uint8_t> ToBytes() const;

    // The texts as the viewer shows them: up to the NUL, at most 15 and 10
    // characters.
    std::string BarcodeText() const;
    std::string ProductNameText() const;
};

inline constexpr size_t kSettingsRecordSize = 264;
static_assert(sizeof(SettingsRecord) == kSettingsRecordSize);
static_assert(offsetof(SettingsRecord, productBarcode) == 48);
static_assert(offsetof(SettingsRecord, productName) == 70);
static_assert(offsetof(SettingsRecord, eventAreaMB) == 100);
static_assert(offsetof(SettingsRecord, videoCodec) == 128);
static_assert(offsetof(SettingsRecord, motionAreaMask) == 180);
static_assert(offsetof(SettingsRecord, writeMark) == 192);
static_assert(offsetof(SettingsRecord, uninterpreted) == 196);

// The named fields, in record order, for listing (qirano-cli) and tests.
enum class SettingsFieldType { I32, U32, F32, Text };
struct SettingsField {
    const char* name;  // as the record table names it
    uint32_t offset;
    SettingsFieldType type;
    uint32_t maxChars;  // Text only: the characters the viewer shows
};
const std::vector<SettingsField>& SettingsFields();

// Storage partitions.
enum class CardCapacity { Unknown, Card2GB, Card4GB };
// 1998 MB is a 2 GB card, 4046 MB a 4 GB card, anything else unknown.
CardCapacity CapacityFromMemorySize(int32_t megabytes);
struct PartitionSizes {
    int32_t eventMB = 0;
    int32_t manualMB = 0;
};
inline constexpr int kPartitionTypeCount = 3;  // A, B, C
// False for an unknown capacity or a type outside 0 .. 2.
bool PartitionLayout(CardCapacity capacity, int type, PartitionSizes& sizes);
// The type (0 .. 2) whose sizes these are, or -1.
int FindPartitionType(CardCapacity capacity, int32_t eventMB, int32_t manualMB);

// The clock text "%04d/%02d/%02d - %02d:%02d:%02d\n".
struct CameraClock {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
std::string FormatClockText(const CameraClock& clock);
// The clock write (0x22) sends the text in a field of this many bytes, NUL included.
inline constexpr size_t kClockFieldSize = 32;
// Accepts the text with or without its line feed; false when it does not match.
bool ParseClockText(const std::string& text, CameraClock& clock);

// Who reads the record decides whether the reply's code must be 0x21: the
// download, the memory check and the self-diagnosis compare it, the settings
// dialogs take any complete header.
enum class SettingsReplyCheck { AnyCode, MatchingCode };

// Largest settings or clock payload accepted; more is refused like a failed
// allocation.
inline constexpr uint32_t kMaxSettingsPayload = 64 * 1024;
inline constexpr uint32_t kMaxClockPayload = 4 * 1024;

// Messages of the settings exchanges, shared by the dialogs that run them.
inline constexpr const char* kMsgMemorySizeFailed = "메모리 전체 크기를 가져오는데 실패하였습니다.";
inline constexpr const char* kMsgClockReadFailed =
    "블랙박스로 부터 시스템 시간을 가져오는데 실패하였습니다.";

// The local time of this machine, as the clock text counts it.
CameraClock LocalClockNow();

// How an exchange ended besides 0 (success): the steps of an exchange fail
// in different ways and the dialogs answer each differently.
inline constexpr int kExchangeNotSent = -1;  // the command or its data did not go out
inline constexpr int kExchangeNoReply = 1;   // no reply (or payload) arrived
inline constexpr int kExchangeRefused = 2;   // a reply came but it is not the answer

// Each exchange assumes OpenDevice succeeded and returns 0 on success or one
// of the results above; on failure the caller calls CloseDevice. A reply is
// waited for as long as the command catalogue says unless the caller passes
// its own wait.
// 0x21 with kind 0 (current), 1 (defaults) or 2 (parking defaults). A payload
// shorter than 264 bytes is a failure and leaves `record` unchanged. -1 on
// any failure.
int ReadSettings(DeviceLink& link, MessageBoxes& boxes, uint32_t kind, SettingsRecord& record,
                 SettingsReplyCheck check = SettingsReplyCheck::AnyCode);
// 0x20 with the whole record; the reply is not examined.
int WriteSettings(DeviceLink& link, const SettingsRecord& record,
                  uint32_t replyTimeoutMs = kCommandTimeout);
// 0x65, sent before every settings write, clock write and settings format;
// the reply is not examined.
int PrepareSettingsWrite(DeviceLink& link, uint32_t replyTimeoutMs = kCommandTimeout);
// 0x22 with a 32-byte field holding the text and its NUL; the reply is not
// examined. Text longer than 31 bytes is not sent.
int SetCameraClock(DeviceLink& link, const std::string& text,
                   uint32_t replyTimeoutMs = kCommandTimeout);
// 0x23: the clock text (up to its first NUL). A reply with another code is
// refused (its payload is read all the same).
int ReadCameraClock(DeviceLink& link, MessageBoxes& boxes, std::string& text);
// 0x25: the size in MB from the status word; code 0x25 and length 0 only.
int ReadMemorySize(DeviceLink& link, int32_t& megabytes);
// 0x30 with 0xBEEFBEEF; done only when the reply has code 0x30 and status 0.
int FormatStorage(DeviceLink& link, uint32_t replyTimeoutMs = kCommandTimeout);

}  // namespace qirano
