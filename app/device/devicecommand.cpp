/*
 * Holds the camera's command catalogue as one static table, plus the checks and small exchanges
 * built on it. FindCommand searches that table, and the two Allowed functions test a frame's
 * parameters against an entry's rules. CommandsFor maps a recording area to its list, read and
 * side-data codes. Each exchange sends a command through DeviceLink and reads the reply header; if
 * any step fails, it calls CloseDevice and returns -1. ReadFileList turns its payload into entries
 * with DecodeFileList.
 */
#include "device/devicecommand.h"
#include "common/recordingname.h"

#include "device/settingsrecord.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace qirano {

// The table is a function-local static, built once on first call and kept for the rest of the
// program, so pointers into it stay valid.
const std::vector<CommandInfo>& AllCommands() {
    using P = Param1Rule;
    using D = DataPhase;
    using R = ReplyShape;
    static const std::vector<CommandInfo> commands = {
        {CMD_GET_VERSION, "CMD_GET_VERSION", P::Zero, 0, D::None, 0, R::Payload, kReadTimeoutMs},
        {CMD_WRITE_FIRMWARE, "CMD_WRITE_FIRMWARE", P::Zero, 0, D::ImagePieces, kMaxImageSize,
         R::HeaderOnly, kReportTimeoutMs},
        {CMD_LIST_CONTINUOUS, "CMD_LIST_CONTINUOUS", P::Zero, 0, D::None, 0, R::Payload,
         kReadTimeoutMs},
        {CMD_READ_CONTINUOUS, "CMD_READ_CONTINUOUS", P::Zero, 0, D::Fixed, 4, R::Chunked,
         kReadTimeoutMs},
        {CMD_READ_CONTINUOUS_ECC, "CMD_READ_CONTINUOUS_ECC", P::Zero, 0, D::Fixed, 4, R::SideData,
         kReadTimeoutMs},
        {CMD_LIST_EVENT_MANUAL, "CMD_LIST_EVENT_MANUAL", P::AreaFlag, 0, D::None, 0, R::Payload,
         kReadTimeoutMs},
        {CMD_READ_EVENT_MANUAL, "CMD_READ_EVENT_MANUAL", P::AreaFlag, 0, D::Fixed, 4, R::Chunked,
         kReadTimeoutMs},
        {CMD_READ_EVENT_MANUAL_ECC, "CMD_READ_EVENT_MANUAL_ECC", P::AreaFlag, 0, D::Fixed, 4,
         R::SideData, kReadTimeoutMs},
        {CMD_WRITE_SETTINGS, "CMD_WRITE_SETTINGS", P::Zero, 0, D::Fixed, kSettingsRecordSize,
         R::HeaderOnly, kReadTimeoutMs},
        {CMD_READ_SETTINGS, "CMD_READ_SETTINGS", P::SettingsKind, 0, D::None, 0, R::Payload,
         kReadTimeoutMs},
        {CMD_SET_CLOCK, "CMD_SET_CLOCK", P::Zero, 0, D::Fixed, kClockFieldSize, R::HeaderOnly,
         kSlowReplyTimeoutMs},
        {CMD_GET_CLOCK, "CMD_GET_CLOCK", P::Zero, 0, D::None, 0, R::Payload, kReadTimeoutMs},
        {CMD_GET_MEMORY_INFO, "CMD_GET_MEMORY_INFO", P::Zero, 0, D::None, 0, R::Payload,
         kReadTimeoutMs},
        {CMD_GET_MEMORY_SIZE, "CMD_GET_MEMORY_SIZE", P::Zero, 0, D::None, 0, R::HeaderOnly,
         kReadTimeoutMs},
        {CMD_FORMAT, "CMD_FORMAT", P::Confirm, kFormatConfirm, D::None, 0, R::HeaderOnly,
         kSlowReplyTimeoutMs},
        {CMD_REPORT_BAD_CHUNK, "CMD_REPORT_BAD_CHUNK", P::ChunkTag, 0, D::None, 0, R::HeaderOnly,
         kReportTimeoutMs},
        {CMD_QUICK_FORMAT, "CMD_QUICK_FORMAT", P::Confirm, kFormatConfirm, D::Fixed, 4,
         R::HeaderOnly, kReadTimeoutMs},
        {CMD_GET_RECORD_STATE, "CMD_GET_RECORD_STATE", P::Zero, 0, D::None, 0, R::HeaderOnly,
         kReadTimeoutMs},
        {CMD_PREPARE_SETTINGS, "CMD_PREPARE_SETTINGS", P::Zero, 0, D::None, 0, R::HeaderOnly,
         kReadTimeoutMs},
        {CMD_START_RECORDING, "CMD_START_RECORDING", P::Zero, 0, D::None, 0, R::HeaderOnly,
         kReadTimeoutMs},
        {CMD_STOP_RECORDING, "CMD_STOP_RECORDING", P::Zero, 0, D::None, 0, R::HeaderOnly,
         kReadTimeoutMs},
        {CMD_WRITE_FIRMWARE_FORCED, "CMD_WRITE_FIRMWARE_FORCED", P::Confirm, kForcedFirmwareConfirm,
         D::ImagePieces, kMaxImageSize, R::HeaderOnly, kReportTimeoutMs},
        {CMD_WRITE_BOOTLOADER, "CMD_WRITE_BOOTLOADER", P::Confirm, kBootloaderConfirm,
         D::ImageWhole, kMaxImageSize, R::HeaderOnly, kReportTimeoutMs},
    };
    return commands;
}

// Linear scan that returns the first entry whose code matches, as a pointer into the static table.
const CommandInfo* FindCommand(uint32_t code) {
    for (const auto& c : AllCommands())
        if (c.code == code) return &c;
    return nullptr;
}

bool Param1Allowed(const CommandInfo& info, uint32_t param1) {
    // The switch has no default. A value outside the listed rules falls through to the final
    // false.
    switch (info.param1) {
        case Param1Rule::Zero:
            return param1 == 0;
        case Param1Rule::Confirm:
            return param1 == info.confirm;
        case Param1Rule::AreaFlag:
            return param1 <= 1;
        case Param1Rule::SettingsKind:
            return param1 <= 2;
        case Param1Rule::ChunkTag:
            return param1 != 0;
    }
    return false;
}

bool Param2Allowed(const CommandInfo& info, uint32_t param2) {
    // For example, CMD_READ_CONTINUOUS (Fixed, 4) accepts only param2 == 4, while
    // CMD_WRITE_FIRMWARE accepts 1 through 0x100000 and refuses 0.
    switch (info.data) {
        case DataPhase::None:
            return param2 == 0;
        case DataPhase::Fixed:
            return param2 == info.dataBytes;
        case DataPhase::ImagePieces:
        case DataPhase::ImageWhole:
            return param2 >= 1 && param2 <= info.dataBytes;
    }
    return false;
}

KindCommands CommandsFor(RecordingKind kind) {
    // Event and Manual share the same three codes and differ only in param1 (1 versus 0). Manual,
    // and any value outside the enum, reaches the return after the switch.
    switch (kind) {
        case RecordingKind::Continuous:
            return {CMD_LIST_CONTINUOUS, CMD_READ_CONTINUOUS, CMD_READ_CONTINUOUS_ECC, 0,
                    KindPrefix(NameKind::Continuous)};
        case RecordingKind::Event:
            return {CMD_LIST_EVENT_MANUAL, CMD_READ_EVENT_MANUAL, CMD_READ_EVENT_MANUAL_ECC, 1,
                    KindPrefix(NameKind::Event)};
        case RecordingKind::Manual:
            break;
    }
    return {CMD_LIST_EVENT_MANUAL, CMD_READ_EVENT_MANUAL, CMD_READ_EVENT_MANUAL_ECC, 0,
            KindPrefix(NameKind::Manual)};
}

// The match is exact and case-sensitive. On false, kind is left unchanged.
bool ParseRecordingKind(const std::string& text, RecordingKind& kind) {
    if (text == "continuous") {
        kind = RecordingKind::Continuous;
    } else if (text == "event") {
        kind = RecordingKind::Event;
    } else if (text == "manual") {
        kind = RecordingKind::Manual;
    } else {
        return false;
    }
    return true;
}

std::vector<FileListEntry> DecodeFileList(const uint8_t* data, size_t n) {
    std::vector<FileListEntry> entries;
    // Whole 84-byte entries only, capped at 1500. For example, n = 200 gives 2 entries, and the
    // last 32 bytes are ignored.
    const size_t count = std::min(n / kFileListEntrySize, kFileListMaxEntries);
    entries.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = data + i * kFileListEntrySize;
        FileListEntry entry;
        // The name field is 64 bytes; a camera that leaves out the NUL still
        // gets at most 63 characters.
        const void* nul = std::memchr(e, 0, 63);
        // Only the first 63 bytes are searched. A NUL at offset 10 gives a 10-character name; with
        // no NUL, all 63 are taken.
        const size_t len = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - e) : 63;
        entry.name.assign(reinterpret_cast<const char*>(e), len);
        // Both fields are little-endian and sit after the 64-byte name field. Bytes 72 to 83 of
        // each entry are not read.
        entry.size = GetU32LE(e + 64);
        entry.fileId = GetU32LE(e + 68);
        entries.push_back(std::move(entry));
    }
    return entries;
}

int ReadFileList(DeviceLink& link, MessageBoxes& boxes, RecordingKind kind,
                 std::vector<FileListEntry>& entries) {
    // Cleared first, so every failure path leaves the caller with an empty list.
    entries.clear();
    const KindCommands k = CommandsFor(kind);
    ReplyHeader header;
    if (link.SendCommand(k.list, k.param1, 0) != 0 || link.ReadReply(header) != 0) {
        link.CloseDevice();
        return -1;
    }
    // A zero length means an empty area. There is no payload to read, so the link stays open and 0
    // is returned.
    if (header.length == 0) return 0;
    // A list refused here is still read off the pipe, so the next exchange
    // starts clean, and the link is marked released like any failed exchange.
    auto refuse = [&] {
        boxes.Show(kMsgListAlloc);
        link.DiscardReply();
        link.CloseDevice();
        return -1;
    };
    // The limit is 1500 × 84 = 126000 bytes.
    if (header.length > kFileListMaxEntries * kFileListEntrySize) return refuse();
    std::vector<uint8_t> payload;
    try {
        payload.resize(header.length);
    } catch (const std::bad_alloc&) {
        return refuse();
    }
    // A short read closes the device without discarding the rest, unlike the refusal path.
    if (link.ReadData(payload.data(), header.length) != static_cast<int>(header.length)) {
        link.CloseDevice();
        return -1;
    }
    // payload.size() equals header.length here, so any trailing partial entry is dropped by
    // DecodeFileList.
    entries = DecodeFileList(payload.data(), payload.size());
    return 0;
}

int ReadVersionText(DeviceLink& link, MessageBoxes& boxes, std::string& text) {
    ReplyHeader header;
    if (link.SendCommand(CMD_GET_VERSION, 0, 0) != 0 || link.ReadReply(header) != 0) {
        link.CloseDevice();
        return -1;
    }
    std::vector<uint8_t> payload;
    // The payload is read, capped at 64 KiB, before the code is checked. A reply with the wrong
    // code is therefore consumed before CloseDevice.
    if (link.ReadPayload(header, payload, 64 * 1024, boxes) != 0 ||
        header.code != CMD_GET_VERSION) {
        link.CloseDevice();
        return -1;
    }
    // If the payload holds no NUL, the whole payload becomes the text.
    const auto nul = std::find(payload.begin(), payload.end(), uint8_t{0});
    text.assign(payload.begin(), nul);
    return 0;
}

// The answer is the header's status field; no payload is read. On failure, status is left
// unchanged.
int ReadRecordState(DeviceLink& link, int32_t& status) {
    ReplyHeader header;
    if (link.SendCommand(CMD_GET_RECORD_STATE, 0, 0) != 0 || link.ReadReply(header) != 0 ||
        header.code != CMD_GET_RECORD_STATE) {
        link.CloseDevice();
        return -1;
    }
    status = header.status;
    return 0;
}

int QuickFormat(DeviceLink& link, uint32_t area) {
    uint8_t data[4];
    // The area goes out as 4 little-endian bytes. This matches the catalogue's Fixed, 4-byte data
    // phase and the kFormatConfirm param1 for this command.
    PutU32LE(data, area);
    if (link.SendCommand(CMD_QUICK_FORMAT, kFormatConfirm, 4) != 0 || link.SendData(data, 4) != 4) {
        link.CloseDevice();
        return -1;
    }
    ReplyHeader header;
    if (link.ReadReply(header) != 0) {
        link.CloseDevice();
        return -1;
    }
    // A refused format returns 1 without CloseDevice, so the link stays usable. Only a failed send
    // or read gives -1.
    return header.code == CMD_QUICK_FORMAT && header.status == 0 ? 0 : 1;
}

}  // namespace qirano
