/*
 * Converts the camera's 264-byte settings record to and from raw bytes, lists its named fields,
 * maps card and partition sizes to layout types, formats and parses the clock text, and runs the
 * command exchanges over a DeviceLink. Each exchange sends one command (plus data where needed)
 * and reads the reply header; reads also take the payload before judging the reply's code.
 * PartitionLayout and FindPartitionType share one size table, and the search tries each type
 * through PartitionLayout.
 */
#include "device/settingsrecord.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "device/devicecommand.h"

namespace qirano {

// Copies the first 264 bytes as they stand; a longer payload is accepted and its extra bytes are
// ignored, and on failure `out` is left untouched.
bool SettingsRecord::FromBytes(const uint8_t* data, size_t n, SettingsRecord& out) {
    if (!data || n < kSettingsRecordSize) return false;
    std::memcpy(&out, data, kSettingsRecordSize);
    return true;
}

std::vector<uint8_t> SettingsRecord::ToBytes() const {
    std::vector<uint8_t> bytes(kSettingsRecordSize);
    // A raw copy of the object works because the struct matches the wire layout byte for byte, as
    // the header's size and offset asserts check.
    std::memcpy(bytes.data(), this, kSettingsRecordSize);
    return bytes;
}

namespace {
std::string BoundedText(const char* field, size_t fieldSize, size_t maxChars) {
    const size_t limit = std::min(fieldSize, maxChars);
    const void* nul = std::memchr(field, 0, limit);
    // Without a NUL inside the limit the text is cut there: a 22-byte barcode field with no NUL in
    // its first 15 bytes yields exactly those 15 characters.
    const size_t len = nul ? static_cast<size_t>(static_cast<const char*>(nul) - field) : limit;
    return std::string(field, len);
}
}  // namespace

std::string SettingsRecord::BarcodeText() const {
    return BoundedText(productBarcode, sizeof productBarcode, 15);
}

std::string SettingsRecord::ProductNameText() const {
    return BoundedText(productName, sizeof productName, 10);
}

const std::vector<SettingsField>& SettingsFields() {
    using T = SettingsFieldType;
    // Offsets must agree with the struct; the reserved words at 120, 124, 152, 160 and 172 and the
    // uninterpreted tail are not listed, and Text entries carry the same limits BoundedText
    // applies.
    static const std::vector<SettingsField> fields = {
        {"videoBitrate", 0, T::I32, 0},        {"cameraPosition", 4, T::I32, 0},
        {"autoExposure", 8, T::I32, 0},        {"audioRecording", 12, T::I32, 0},
        {"micVolume", 16, T::I32, 0},          {"eventOverwrite", 20, T::I32, 0},
        {"gSensorLevel", 24, T::I32, 0},       {"gpsState", 28, T::I32, 0},
        {"gSensorState", 32, T::I32, 0},       {"rtcState", 36, T::I32, 0},
        {"audioState", 40, T::I32, 0},         {"cmosState", 44, T::I32, 0},
        {"productBarcode", 48, T::Text, 15},   {"productName", 70, T::Text, 10},
        {"eventAreaMB", 100, T::I32, 0},       {"manualAreaMB", 104, T::I32, 0},
        {"formatPending", 108, T::I32, 0},     {"buzzerVolume", 112, T::I32, 0},
        {"manualOverwrite", 116, T::I32, 0},   {"videoCodec", 128, T::I32, 0},
        {"brightness", 132, T::I32, 0},        {"contrast", 136, T::I32, 0},
        {"sharpness", 140, T::I32, 0},         {"parkingQuality", 144, T::I32, 0},
        {"parkingDetect", 148, T::I32, 0},     {"highTempProtect", 156, T::I32, 0},
        {"parkingAutoSwitch", 164, T::I32, 0}, {"shockLevel", 168, T::I32, 0},
        {"motionLevel", 176, T::I32, 0},       {"motionAreaMask", 180, T::U32, 0},
        {"parkingEntryVolt", 184, T::F32, 0},  {"recordStopVolt", 188, T::F32, 0},
        {"writeMark", 192, T::I32, 0},
    };
    return fields;
}

CardCapacity CapacityFromMemorySize(int32_t megabytes) {
    // Only these exact sizes are recognised: 2000 MB, for example, gives Unknown.
    if (megabytes == 1998) return CardCapacity::Card2GB;
    if (megabytes == 4046) return CardCapacity::Card4GB;
    return CardCapacity::Unknown;
}

bool PartitionLayout(CardCapacity capacity, int type, PartitionSizes& sizes) {
    static constexpr PartitionSizes k2GB[kPartitionTypeCount] = {
        {100, 100}, {200, 100}, {150, 150}};
    // Range check comes before the table index, so no type outside 0 .. 2 reads the array.
    if (type < 0 || type >= kPartitionTypeCount) return false;
    switch (capacity) {
        case CardCapacity::Card2GB:
            sizes = k2GB[type];
            return true;
        case CardCapacity::Card4GB:
            // A 4 GB card doubles both 2 GB sizes: type 1, {200, 100}, becomes {400, 200}.
            sizes = {k2GB[type].eventMB * 2, k2GB[type].manualMB * 2};
            return true;
        case CardCapacity::Unknown:
            break;
    }
    return false;
}

int FindPartitionType(CardCapacity capacity, int32_t eventMB, int32_t manualMB) {
    for (int type = 0; type < kPartitionTypeCount; ++type) {
        PartitionSizes s;
        // For an Unknown capacity PartitionLayout fails for every type, so the search returns -1.
        if (PartitionLayout(capacity, type, s) && s.eventMB == eventMB && s.manualMB == manualMB)
            return type;
    }
    return -1;
}

std::string FormatClockText(const CameraClock& c) {
    char text[64];
    // The text keeps its trailing line feed, which ParseClockText accepts.
    std::snprintf(text, sizeof text, "%04d/%02d/%02d - %02d:%02d:%02d\n", c.year, c.month, c.day,
                  c.hour, c.minute, c.second);
    return text;
}

bool ParseClockText(const std::string& text, CameraClock& clock) {
    CameraClock c;
    int consumed = 0;
    // The field widths keep every number in range.
    // NOLINTNEXTLINE(cert-err34-c)
    if (std::sscanf(text.c_str(), "%4d/%2d/%2d - %2d:%2d:%2d%n", &c.year, &c.month, &c.day, &c.hour,
                    &c.minute, &c.second, &consumed) != 6)
        return false;
    // %n holds how many characters the six fields used; what follows them may only be nothing or a
    // single line feed.
    const std::string rest = text.substr(static_cast<size_t>(consumed));
    if (!rest.empty() && rest != "\n") return false;
    // Day is checked only against 1 .. 31, whatever the month, and the year only through its
    // four-digit width.
    if (c.month < 1 || c.month > 12 || c.day < 1 || c.day > 31 || c.hour > 23 || c.minute > 59 ||
        c.second > 59 || c.hour < 0 || c.minute < 0 || c.second < 0)
        return false;
    clock = c;
    return true;
}

CameraClock LocalClockNow() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // tm_year counts from 1900 and tm_mon from 0, hence the offsets.
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

int ReadSettings(DeviceLink& link, MessageBoxes& boxes, uint32_t kind, SettingsRecord& record,
                 SettingsReplyCheck check) {
    ReplyHeader header;
    // The kind goes out as the command's parameter; the command carries no data.
    if (link.SendCommand(CMD_READ_SETTINGS, kind, 0) != 0 || link.ReadReply(header) != 0) return -1;
    std::vector<uint8_t> payload;
    // Payload is read before the code check so that a rejected reply leaves nothing on the pipe.
    if (link.ReadPayload(header, payload, kMaxSettingsPayload, boxes) != 0) return -1;
    if (check == SettingsReplyCheck::MatchingCode && header.code != CMD_READ_SETTINGS) return -1;
    // A payload under 264 bytes fails here and leaves `record` unchanged.
    return SettingsRecord::FromBytes(payload.data(), payload.size(), record) ? 0 : -1;
}

int WriteSettings(DeviceLink& link, const SettingsRecord& record, uint32_t replyTimeoutMs) {
    const std::vector<uint8_t> bytes = record.ToBytes();
    // Announces 264 bytes of data and then sends the record; a short send counts as not sent.
    if (link.SendCommand(CMD_WRITE_SETTINGS, 0, kSettingsRecordSize) != 0 ||
        link.SendData(bytes.data(), kSettingsRecordSize) != static_cast<int>(kSettingsRecordSize))
        return kExchangeNotSent;
    ReplyHeader header;
    // Only the arrival of a reply matters; its code and status are not looked at.
    return link.ReadReply(header, replyTimeoutMs) == 0 ? 0 : kExchangeNoReply;
}

int PrepareSettingsWrite(DeviceLink& link, uint32_t replyTimeoutMs) {
    if (link.SendCommand(CMD_PREPARE_SETTINGS, 0, 0) != 0) return kExchangeNotSent;
    ReplyHeader header;
    return link.ReadReply(header, replyTimeoutMs) == 0 ? 0 : kExchangeNoReply;
}

int SetCameraClock(DeviceLink& link, const std::string& text, uint32_t replyTimeoutMs) {
    constexpr size_t kField = kClockFieldSize;
    // Text must leave room for its NUL, so at most 31 bytes; the zeroed field pads the rest with
    // NULs.
    if (text.size() >= kField) return kExchangeNotSent;
    uint8_t field[kField] = {};
    std::memcpy(field, text.data(), text.size());
    if (link.SendCommand(CMD_SET_CLOCK, 0, kField) != 0 ||
        link.SendData(field, kField) != static_cast<int>(kField))
        return kExchangeNotSent;
    ReplyHeader header;
    return link.ReadReply(header, replyTimeoutMs) == 0 ? 0 : kExchangeNoReply;
}

int ReadCameraClock(DeviceLink& link, MessageBoxes& boxes, std::string& text) {
    if (link.SendCommand(CMD_GET_CLOCK, 0, 0) != 0) return kExchangeNotSent;
    ReplyHeader header;
    if (link.ReadReply(header) != 0) return kExchangeNoReply;
    // The payload is read in any case so that nothing of it is left on the pipe.
    std::vector<uint8_t> payload;
    if (link.ReadPayload(header, payload, kMaxClockPayload, boxes) != 0) return kExchangeNoReply;
    // Reply with another code is refused only after its payload has been drained.
    if (header.code != CMD_GET_CLOCK) return kExchangeRefused;
    // Without a NUL the whole payload becomes the text.
    const auto nul = std::find(payload.begin(), payload.end(), uint8_t{0});
    text.assign(payload.begin(), nul);
    return 0;
}

int ReadMemorySize(DeviceLink& link, int32_t& megabytes) {
    if (link.SendCommand(CMD_GET_MEMORY_SIZE, 0, 0) != 0) return kExchangeNotSent;
    ReplyHeader header;
    if (link.ReadReply(header) != 0) return kExchangeNoReply;
    if (header.code != CMD_GET_MEMORY_SIZE || header.length != 0) return kExchangeRefused;
    // Size travels in the header's status word, which is why a reply carrying a payload is
    // refused.
    megabytes = header.status;
    return 0;
}

int FormatStorage(DeviceLink& link, uint32_t replyTimeoutMs) {
    if (link.SendCommand(CMD_FORMAT, kFormatConfirm, 0) != 0) return kExchangeNotSent;
    ReplyHeader header;
    if (link.ReadReply(header, replyTimeoutMs) != 0) return kExchangeNoReply;
    // Format counts as done only when the reply names the format command and reports status 0;
    // anything else is refused.
    return header.code == CMD_FORMAT && header.status == 0 ? 0 : kExchangeRefused;
}

}  // namespace qirano
