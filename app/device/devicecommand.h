#pragma once
// The camera's command set, the three recording areas, and the small
// exchanges around them (file list, version, recording state, quick format).

#include <cstdint>
#include <string>
#include <vector>

#include "device/devicelink.h"

namespace qirano {

enum DeviceCommand : uint32_t {
    CMD_GET_VERSION = 0x00,
    CMD_WRITE_FIRMWARE = 0x01,
    CMD_LIST_CONTINUOUS = 0x10,
    CMD_READ_CONTINUOUS = 0x11,
    CMD_READ_CONTINUOUS_ECC = 0x12,
    CMD_LIST_EVENT_MANUAL = 0x13,
    CMD_READ_EVENT_MANUAL = 0x14,
    CMD_READ_EVENT_MANUAL_ECC = 0x15,
    CMD_WRITE_SETTINGS = 0x20,
    CMD_READ_SETTINGS = 0x21,
    CMD_SET_CLOCK = 0x22,
    CMD_GET_CLOCK = 0x23,
    CMD_GET_MEMORY_INFO = 0x24,
    CMD_GET_MEMORY_SIZE = 0x25,
    CMD_FORMAT = 0x30,
    CMD_REPORT_BAD_CHUNK = 0x31,
    CMD_QUICK_FORMAT = 0x32,
    CMD_GET_RECORD_STATE = 0x50,
    CMD_PREPARE_SETTINGS = 0x65,
    CMD_START_RECORDING = 0x120,
    CMD_STOP_RECORDING = 0x121,
    CMD_WRITE_FIRMWARE_FORCED = 0x200,
    CMD_WRITE_BOOTLOADER = 0x201,
};

// Confirmation values the camera checks in param1 of destructive commands.
inline constexpr uint32_t kFormatConfirm = 0xBEEFBEEF;          // 0x30, 0x32
inline constexpr uint32_t kForcedFirmwareConfirm = 0x0FA55AF0;  // 0x200
inline constexpr uint32_t kBootloaderConfirm = 0xA5F00F5A;      // 0x201

// Largest firmware or bootloader image, and the piece a firmware image is
// written in.
inline constexpr uint32_t kMaxImageSize = 0x100000;
inline constexpr uint32_t kImagePieceSize = 512;

// What param1 of a command may hold.
enum class Param1Rule : uint8_t {
    Zero,          // always 0
    Confirm,       // the command's confirmation value
    AreaFlag,      // 1 event area, 0 manual area
    SettingsKind,  // 0 current, 1 defaults, 2 parking defaults
    ChunkTag,      // the tag of a chunk the camera sent; never 0
};

// What the host writes after the command frame, before it reads the reply.
enum class DataPhase : uint8_t {
    None,         // nothing; param2 is 0
    Fixed,        // exactly `dataBytes` bytes in one write; param2 says so
    ImagePieces,  // param2 bytes (1 .. dataBytes) in writes of 512, the last shorter
    ImageWhole,   // param2 bytes (1 .. dataBytes) in one write
};

// What the camera sends back for a command.
enum class ReplyShape : uint8_t {
    HeaderOnly,  // one header; its length is 0
    Payload,     // one header, then `length` payload bytes
    Chunked,     // one header with the size L, then per chunk of at most 64 KiB a 4-byte
                 // tag and the chunk
    SideData,    // header and `length` bytes, repeated until a header announces 0
};

// What the catalogue says of each command. The link's callers and the
// emulated camera both work from this one table.
struct CommandInfo {
    DeviceCommand code;
    const char* name;  // "CMD_GET_VERSION"
    Param1Rule param1;
    uint32_t confirm;  // Param1Rule::Confirm: the value
    DataPhase data;
    uint32_t dataBytes;  // Fixed: the exact count; images: the most
    ReplyShape reply;
    uint32_t replyTimeoutMs;  // the default wait for its reply
};

// Every command, in code order.
const std::vector<CommandInfo>& AllCommands();
// Null for a code outside the set.
const CommandInfo* FindCommand(uint32_t code);
// Whether a frame's parameters keep the command's rules.
bool Param1Allowed(const CommandInfo& info, uint32_t param1);
bool Param2Allowed(const CommandInfo& info, uint32_t param2);

// Storage areas of recordings.
enum class RecordingKind { Continuous = 0, Event = 1, Manual = 2 };

struct KindCommands {
    uint32_t list;       // 0x10 or 0x13
    uint32_t read;       // 0x11 or 0x14
    uint32_t sideData;   // 0x12 or 0x15
    uint32_t param1;     // 0 continuous, 1 event, 0 manual
    const char* prefix;  // the kind prefix of names made for this area
};
KindCommands CommandsFor(RecordingKind kind);
// "continuous", "event", "manual" -> kind; false for anything else.
bool ParseRecordingKind(const std::string& text, RecordingKind& kind);

// One 84-byte entry of a file-list reply.
inline constexpr size_t kFileListEntrySize = 84;
inline constexpr size_t kFileListMaxEntries = 1500;
struct FileListEntry {
    std::string name;  // the NUL-terminated name, at most 63 bytes
    uint32_t size = 0;
    uint32_t fileId = 0;
};
// Decodes a packed array; a trailing partial entry is ignored.
std::vector<FileListEntry> DecodeFileList(const uint8_t* data, size_t n);

// Fetches one area's list (0x10 / 0x13). 0 on success (an empty area gives an
// empty list), -1 on a failed exchange (CloseDevice done). A list longer than
// 1500 entries, or one that cannot be allocated, shows the -U007 message.
int ReadFileList(DeviceLink& link, MessageBoxes& boxes, RecordingKind kind,
                 std::vector<FileListEntry>& entries);

// 0x00: the version text (up to its first NUL). 0 on success; a reply code
// other than 0x00 fails.
int ReadVersionText(DeviceLink& link, MessageBoxes& boxes, std::string& text);

// 0x50: the state word. 0 when a reply with code 0x50 arrived, else -1.
int ReadRecordState(DeviceLink& link, int32_t& status);

// 0x32 with the 4-byte area code (0 continuous, 1 event, 2 manual, 3 all).
// 0 when the reply's code is 0x32 and its status is 0; 1 for any other reply;
// -1 when the exchange failed (CloseDevice done).
int QuickFormat(DeviceLink& link, uint32_t area);
// What the settings and download dialogs say after a format.
inline constexpr const char* kMsgFormatFailed = "오류 발생으로 포맷하는데 실패하였습니다.";
inline constexpr const char* kMsgFormatDone = "성공적으로 포맷을 완료하였습니다.";

}  // namespace qirano
