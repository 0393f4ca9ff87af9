// The emulated camera's commands. Each frame is checked against the command
// table the host works from (devicecommand.h): its param1 rule, its param2 and
// its data phase. Only then does the command's handler run.

#include "common/recordingname.h"
#include "emulator/internal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace qirano::emu {

namespace {

// The command log keeps at most this many frames; once full, the oldest entry is dropped before
// each new one is appended.
constexpr size_t kMaxLoggedCommands = 10000;
// A list reply holds at most this many entries, so its payload never exceeds 12000 times
// kListEntrySize bytes; entries past that are left out without any note.
constexpr size_t kMaxListEntries = 12000;
// The most a data phase of a fixed size may announce and still be taken off
// the pipe before it is refused; anything more is refused at once.
constexpr uint32_t kMostOddDataPhase = 4096;

// Hardware status and product information, never taken from a write.
constexpr size_t kReadOnlyBegin = 28;
// Bytes 28 up to 99 of a settings record (72 bytes) are copied from the camera's own current
// record over whatever the host wrote.
constexpr size_t kReadOnlyEnd = 100;

// Image data phases are bounded by the command's own dataBytes and refused with kStatusTooLarge;
// every other data phase is bounded by kMostOddDataPhase.
bool IsImage(const CommandInfo& info) {
    return info.data == DataPhase::ImagePieces || info.data == DataPhase::ImageWhole;
}

// The clock field of 0x22: exactly the clock text with its line feed, then a NUL.
bool ParseClockField(const std::vector<uint8_t>& field, CameraClock& out) {
    // Without a NUL the field is rejected. The text before the NUL must also come back unchanged
    // through FormatClockText, so padding, a missing line feed or other spacing all fail.
    auto nul = std::find(field.begin(), field.end(), uint8_t(0));
    if (nul == field.end()) return false;
    std::string text(field.begin(), nul);
    CameraClock t;
    if (!ParseClockText(text, t) || FormatClockText(t) != text) return false;
    // Day 31 passes for any month, because only each field's own range is checked.
    if (t.year < 1970 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour < 0 ||
        t.hour > 23 || t.minute < 0 || t.minute > 59 || t.second < 0 || t.second > 59)
        return false;
    out = t;
    return true;
}

}  // namespace

// Zero bytes are dropped, not treated as ends, so text split by zeros joins up. The scan starts at
// the first 'O' anywhere in the window, so an earlier 'O' makes the prefix check fail. The size
// test needs at least five characters after "VER ": a trailer ending in "VER 1.88" gives 8 < 9 and
// is rejected. An empty image yields an empty window and an empty result.
std::string ImageVersionText(const std::vector<uint8_t>& image) {
    size_t window = std::min<size_t>(200, image.size());
    std::string text;
    for (size_t i = image.size() - window; i < image.size(); ++i)
        if (image[i] != 0) text.push_back(char(image[i]));
    size_t start = text.find('O');
    if (start == std::string::npos) return {};
    text.erase(0, start);
    if (text.compare(0, 10, "ORVALENTIS") != 0) return {};
    size_t ver = text.find("VER ");
    if (ver == std::string::npos || text.size() < ver + 9) return {};
    return text;
}

// Linear search of a static table; the returned pointer stays valid for the program's life, and it
// is nullptr for any code not listed. The third field marks commands that keep a 0x65 preparation;
// the fourth marks commands refused while recording.
const EmulatedCamera::Handler* EmulatedCamera::HandlerFor(uint32_t code) {
    using E = EmulatedCamera;
    // Lists, reads, formats and image writes wait until the camera stops recording.
    static const Handler kHandlers[] = {
        {CMD_GET_VERSION, &E::Version, false, false},
        {CMD_WRITE_FIRMWARE, &E::WriteImage, false, true},
        {CMD_LIST_CONTINUOUS, &E::List, false, true},
        {CMD_READ_CONTINUOUS, &E::ReadRecording, false, true},
        {CMD_READ_CONTINUOUS_ECC, &E::ReadRecording, false, true},
        {CMD_LIST_EVENT_MANUAL, &E::List, false, true},
        {CMD_READ_EVENT_MANUAL, &E::ReadRecording, false, true},
        {CMD_READ_EVENT_MANUAL_ECC, &E::ReadRecording, false, true},
        {CMD_WRITE_SETTINGS, &E::WriteSettings, true, false},
        {CMD_READ_SETTINGS, &E::ReadSettings, true, false},
        {CMD_SET_CLOCK, &E::SetClockCmd, true, false},
        {CMD_GET_CLOCK, &E::GetClock, true, false},
        {CMD_GET_MEMORY_INFO, &E::MemoryInfo, true, false},
        {CMD_GET_MEMORY_SIZE, &E::MemorySize, true, false},
        {CMD_FORMAT, &E::Format, true, true},
        {CMD_REPORT_BAD_CHUNK, &E::ReportBadChunk, false, false},
        {CMD_QUICK_FORMAT, &E::QuickFormat, false, true},
        {CMD_GET_RECORD_STATE, &E::RecordStateCmd, true, false},
        {CMD_PREPARE_SETTINGS, &E::Prepare, true, false},
        {CMD_START_RECORDING, &E::StartRecording, false, false},
        {CMD_STOP_RECORDING, &E::StopRecording, true, false},
        {CMD_WRITE_FIRMWARE_FORCED, &E::WriteImage, false, true},
        {CMD_WRITE_BOOTLOADER, &E::WriteImage, false, true},
    };
    for (const Handler& h : kHandlers)
        if (h.code == code) return &h;
    return nullptr;
}

// ---- Dispatch ----

void EmulatedCamera::CommandLocked(const CommandFrame& frame) {
    // What the host left of earlier replies stays in the pipe, ahead of this
    // reply, as it would on the camera's IN endpoint.
    if (const uint64_t unread = UnreadBytesLocked(); unread > 0)
        NoteLocked("host left " + std::to_string(unread) + " reply bytes unread (reply to " +
                   Hex(currentCode_) + ") and sent " + Hex(frame.code));
    // A transfer the host gave up on has arrived by now, or (dropped) never will.
    std::erase_if(pipe_, [](const Segment& s) {
        // Only empty, non-stream markers for a timed-out read with no unplug are erased. Any late
        // or partly read transfer stays ahead of this command's reply, and its missesTimeout is
        // cleared below, so the next read gets its bytes instead of timing out again.
        return !s.stream && s.transfer.missesTimeout && s.transfer.bytes.empty() &&
               !s.transfer.unplugAfter;
    });
    for (Segment& s : pipe_)
        s.transfer.missesTimeout = false;
    // The one allowed empty read is tied to trouble since the last command, so each new frame
    // withdraws it.
    hostMayProbe_ = false;
    currentCode_ = frame.code;
    // Fault indices for headers and payloads count from 0 within each command.
    headerCount_ = payloadCount_ = 0;
    ReceivedCommand rc;
    rc.code = frame.code;
    rc.param1 = frame.param1;
    rc.param2 = frame.param2;
    // The listener sees every frame before any check, including unknown and refused ones. It gets
    // no data phase, which is filled into the log entry later by DataDoneLocked.
    if (commandListener_) commandListener_(rc);
    if (commands_.size() >= kMaxLoggedCommands) commands_.pop_front();
    commands_.push_back(std::move(rc));

    const Handler* handler = HandlerFor(frame.code);
    const CommandInfo* info = FindCommand(frame.code);
    // Every command outside the keepsPreparation set, unknown codes included, cancels an earlier
    // 0x65. So 0x65, then a list, then a settings write is noted as a write without 0x65.
    if (!handler || !handler->keepsPreparation) prepared_ = false;
    // No reply is queued, so a host read after an unknown command finds nothing to read.
    if (!handler || !info) {
        // The command set is closed: anything else is ignored, unanswered.
        NoteLocked("unknown command " + Hex(frame.code));
        return;
    }
    Command c;
    c.code = frame.code;
    c.p1 = frame.param1;
    c.p2 = frame.param2;
    c.info = info;
    // For commands with a data phase this result is only noted here. The refusal waits until
    // DataDoneLocked has taken the announced bytes, which keeps the pipe in step.
    const bool goodParam = Param1Allowed(*info, frame.param1);
    if (!goodParam) NoteLocked(std::string(info->name) + " with param1 " + Hex(frame.param1));
    // A nonzero param2 without a data phase is only noted; the command still runs when param1 is
    // good.
    if (info->data == DataPhase::None) {
        if (frame.param2 != 0)
            NoteLocked(std::string(info->name) + " with param2 " + Hex(frame.param2) +
                       " but no data phase");
        if (!goodParam)
            Refuse(c, kStatusFailed);
        else
            RunLocked(c);
        return;
    }
    // A firmware announcing more than its table dataBytes is refused with kStatusTooLarge. Any
    // other command announcing 4097 bytes or more is refused with kStatusFailed at once, without
    // collecting its data.
    const uint32_t most = IsImage(*info) ? info->dataBytes : kMostOddDataPhase;
    if (frame.param2 > most) {
        NoteLocked(std::string(info->name) + " announces " + std::to_string(frame.param2) +
                   " data bytes");
        Refuse(c, IsImage(*info) ? kStatusTooLarge : kStatusFailed);
        return;
    }
    // The announced bytes are taken off the pipe before anything is answered,
    // so a refused command still leaves the pipe in step.
    pending_ = std::move(c);
    pending_.data.reserve(frame.param2);
    inData_ = true;
    // An empty data phase completes at once. For a Fixed phase with nonzero dataBytes, the size
    // check in DataDoneLocked then refuses it.
    if (frame.param2 == 0) {
        inData_ = false;
        DataDoneLocked();
    }
}

void EmulatedCamera::DataDoneLocked() {
    // pending_ is reset explicitly, so a later frame never sees leftover data or info from this
    // one.
    Command c = std::move(pending_);
    pending_ = Command{};
    // The data is attached to the newest log entry, which CommandLocked pushed for this same
    // frame. Only its first 264 bytes are kept.
    if (!commands_.empty())
        commands_.back().data.assign(
            c.data.begin(), c.data.begin() + std::min<size_t>(c.data.size(), kSettingsRecordSize));
    if (!Param1Allowed(*c.info, c.p1)) {
        Refuse(c, kStatusFailed);
        return;
    }
    // Only Fixed phases must match exactly; image and other phases were bounded from above in
    // CommandLocked.
    if (c.info->data == DataPhase::Fixed && c.data.size() != c.info->dataBytes) {
        NoteLocked(std::string(c.info->name) + " with a data phase of " +
                   std::to_string(c.data.size()) + " bytes");
        Refuse(c, kStatusFailed);
        return;
    }
    RunLocked(c);
}

void EmulatedCamera::RunLocked(Command& c) {
    // h is never null here, because CommandLocked reaches this point only after a handler was
    // found.
    const Handler* h = HandlerFor(c.code);
    // Refusal needs the table flag, the config switch and either recording bit, so states 2, 4 and
    // 6 all refuse, while 0 does not.
    if (h->refusedWhileRecording && config_.refuseWhileRecording &&
        (recordState_ & (kStateRecording | kStateEventRecording))) {
        NoteLocked(std::string(c.info->name) + " while the camera records");
        Refuse(c, kStatusBusy);
        return;
    }
    (this->*h->run)(c);
}

void EmulatedCamera::Refuse(const Command& c, int32_t status) {
    // A refusal has an empty payload; the error code travels in the status word.
    ReplyLocked(c.code, status, {});
}

// ---- Handlers ----

void EmulatedCamera::Version(const Command& c) {
    // The reply is the version text with a terminating NUL.
    std::vector<uint8_t> text(versionText_.begin(), versionText_.end());
    text.push_back(0);
    ReplyLocked(c.code, 0, std::move(text));
}

void EmulatedCamera::WriteImage(const Command& c) {
    const std::vector<uint8_t>& image = c.data;
    // Checks run in order: size, then checksum, then for firmware only, the trailer. A bootloader
    // is accepted without any trailer.
    if (image.empty() || image.size() > kMaxImageSize) {
        Refuse(c, kStatusTooLarge);
        return;
    }
    // The 8-bit sum wraps modulo 256: bytes 0x10 and 0xF0 add up to 0x100, which wraps to 0 and
    // passes.
    uint8_t sum = 0;
    for (uint8_t b : image)
        sum = uint8_t(sum + b);
    if (sum != 0) {
        Refuse(c, kStatusChecksum);
        return;
    }
    if (c.code == CMD_WRITE_BOOTLOADER) {
        bootloader_ = image;
        ReplyLocked(c.code, 0, {});
        return;
    }
    std::string text = ImageVersionText(image);
    if (text.empty()) {
        Refuse(c, kStatusBadImage);
        return;
    }
    firmware_ = image;
    // Later Version replies report the text of the accepted image.
    versionText_ = text;
    ++firmwareUpdates_;
    // The camera resets to start the new firmware: it answers, then drops off.
    ReplyLocked(c.code, 0, {}, true, config_.resetMs);
}

void EmulatedCamera::List(const Command& c) {
    // The continuous list ignores param1; for the other list, 1 selects the event area and any
    // other value selects the manual area. An empty area gives status 0 with an empty payload.
    const Area area =
        c.code == CMD_LIST_CONTINUOUS ? Area::Continuous : (c.p1 == 1 ? Area::Event : Area::Manual);
    const auto& list = storage_.List(area);
    size_t n = std::min(list.size(), kMaxListEntries);
    std::vector<uint8_t> payload(n * kListEntrySize);
    for (size_t i = 0; i < n; ++i)
        EncodeListEntry(list[i], payload.data() + i * kListEntrySize);
    ReplyLocked(c.code, 0, std::move(payload));
}

void EmulatedCamera::ReadRecording(const Command& c) {
    // Codes up to CMD_READ_CONTINUOUS_ECC read the continuous area; for the others, param1 chooses
    // event (1) or manual, as with List.
    const Area area = c.code <= CMD_READ_CONTINUOUS_ECC ? Area::Continuous
                                                        : (c.p1 == 1 ? Area::Event : Area::Manual);
    const bool sideData = c.code == CMD_READ_CONTINUOUS_ECC || c.code == CMD_READ_EVENT_MANUAL_ECC;
    // The recording id is the little-endian word at the start of the data phase.
    const uint32_t id = GetU32LE(c.data.data());
    const Recording* rec = storage_.Find(area, id);
    if (!rec) {
        NoteLocked("read of unknown file " + std::to_string(id) + " in area " +
                   std::to_string(int(area)));
        Refuse(c, kStatusFailed);
        return;
    }
    // A plain read queues its header now, carrying the recording's total size, and then a stream
    // that makes the chunks later. A side-data read queues no header here, because its stream
    // yields a header and payload pair for each chunk. The SideRecords fault is taken once at
    // reply index 0, and its delta is handed to the stream.
    Segment s;
    if (sideData) {
        int64_t delta = TakeReplyFaultsLocked(c.code, 0, FaultKind::SideRecords).sideRecords;
        auto stream = std::make_unique<SideDataStream>(*rec, area, c.code,
                                                       config_.sideRecordsPerChunk, delta);
        if (!stream->Open()) {
            Refuse(c, kStatusFailed);
            return;
        }
        s.stream = std::move(stream);
    } else {
        auto stream = std::make_unique<RecordingStream>(*rec, area, c.code);
        if (!stream->Open()) {
            Refuse(c, kStatusFailed);
            return;
        }
        EmitLocked(c.code, FaultPart::Header, headerCount_++, HeaderBytes(c.code, 0, rec->size));
        s.stream = std::move(stream);
    }
    // The segment goes to emitTo_, which points at pipe_ by default.
    emitTo_->push_back(std::move(s));
    // Wakes reads that are waiting for reply bytes.
    cv_.notify_all();
}

void EmulatedCamera::ReadSettings(const Command& c) {
    // The payload has the configured size, zero-padded; when that size is below the record's, the
    // record is cut short.
    std::vector<uint8_t> payload(config_.settingsPayloadSize, 0);
    std::vector<uint8_t> record = settings_[c.p1].ToBytes();
    std::memcpy(payload.data(), record.data(), std::min(record.size(), payload.size()));
    ReplyLocked(c.code, 0, std::move(payload));
}

void EmulatedCamera::WriteSettings(const Command& c) {
    // A missing 0x65 or write mark is only noted; the write still succeeds.
    if (!prepared_) NoteLocked("settings write without 0x65 first");
    SettingsRecord rec;
    SettingsRecord::FromBytes(c.data.data(), c.data.size(), rec);
    // The log keeps the record as the host sent it, before its read-only bytes are overwritten.
    writtenSettings_.push_back(rec);
    if (rec.writeMark != 1) NoteLocked("settings write without its write mark");
    // Hardware status and product information are the camera's own.
    std::vector<uint8_t> data = c.data;
    std::vector<uint8_t> own = settings_[0].ToBytes();
    std::memcpy(data.data() + kReadOnlyBegin, own.data() + kReadOnlyBegin,
                kReadOnlyEnd - kReadOnlyBegin);
    // Only the current record (index 0) is ever written, whatever param1 says.
    SettingsRecord::FromBytes(data.data(), data.size(), settings_[0]);
    ReplyLocked(c.code, 0, {});
}

void EmulatedCamera::SetClockCmd(const Command& c) {
    if (!prepared_) NoteLocked("clock write without 0x65 first");
    CameraClock t;
    if (!ParseClockField(c.data, t)) {
        NoteLocked("clock write that is not a clock text field");
        // The rejected field is logged as text up to its first NUL.
        clockWrites_.emplace_back(c.data.begin(),
                                  std::find(c.data.begin(), c.data.end(), uint8_t(0)));
        Refuse(c, kStatusFailed);
        return;
    }
    clockWrites_.push_back(FormatClockText(t));
    // Camera time is stored as an offset from system time. If the host sends the current system
    // time while the skew is 60, the offset is 60, so the camera's clock runs one minute ahead.
    clockOffset_ = CivilToSeconds(t) + clockSkew_ - SystemSeconds();
    ReplyLocked(c.code, 0, {});
}

void EmulatedCamera::GetClock(const Command& c) {
    std::string text = ClockTextLocked();
    std::vector<uint8_t> payload(text.begin(), text.end());
    payload.push_back(0);
    ReplyLocked(c.code, 0, std::move(payload));
}

void EmulatedCamera::MemoryInfo(const Command& c) {
    // Layout: total MB, continuous MB (total minus event minus manual), event MB, manual MB, then
    // one recording count per area from byte 16. With 1998 total, 200 event and 100 manual,
    // continuous is 1698.
    std::vector<uint8_t> info(32, 0);
    int32_t event = settings_[0].eventAreaMB;
    int32_t manual = settings_[0].manualAreaMB;
    PutI32LE(info.data(), memoryMB_);
    PutI32LE(info.data() + 4, memoryMB_ - event - manual);
    PutI32LE(info.data() + 8, event);
    PutI32LE(info.data() + 12, manual);
    for (int a = 0; a < kAreaCount; ++a)
        PutU32LE(info.data() + 16 + 4 * a, uint32_t(storage_.List(Area(a)).size()));
    ReplyLocked(c.code, 0, std::move(info));
}

void EmulatedCamera::MemorySize(const Command& c) {
    // The size travels in the status word, with no payload.
    ReplyLocked(c.code, memoryMB_, {});
}

void EmulatedCamera::Format(const Command& c) {
    if (!prepared_) NoteLocked("format without 0x65 first");
    // Every area is emptied and the pending-format mark in the current record is cleared.
    for (int a = 0; a < kAreaCount; ++a)
        storage_.Clear(Area(a));
    settings_[0].formatPending = 0;
    ReplyLocked(c.code, 0, {});
}

void EmulatedCamera::ReportBadChunk(const Command& c) {
    // The tag is logged even when the report is refused.
    reported_.push_back(c.p1);
    if (!storage_.KnowsTag(c.p1)) {
        NoteLocked("report of unknown chunk tag " + Hex(c.p1));
        Refuse(c, kStatusFailed);
        return;
    }
    ReplyLocked(c.code, 0, {});
}

void EmulatedCamera::QuickFormat(const Command& c) {
    const uint32_t area = GetU32LE(c.data.data());
    // Values 0 to 2 clear one area, and 3 clears them all: area 1 clears Area(1) only.
    if (area > 3) {
        NoteLocked("quick format with area " + Hex(area));
        Refuse(c, kStatusFailed);
        return;
    }
    for (int a = 0; a < kAreaCount; ++a)
        if (area == 3 || uint32_t(a) == area) storage_.Clear(Area(a));
    ReplyLocked(c.code, 0, {});
}

void EmulatedCamera::RecordStateCmd(const Command& c) {
    // The state word travels in the status field.
    ReplyLocked(c.code, recordState_, {});
}

void EmulatedCamera::Prepare(const Command& c) {
    // The flag lasts until a command outside the keepsPreparation set arrives.
    prepared_ = true;
    ReplyLocked(c.code, 0, {});
}

void EmulatedCamera::StartRecording(const Command& c) {
    recordState_ |= kStateRecording;
    // Marks the recording as a test recording, so stopping it adds a clip.
    testRecording_ = true;
    ReplyLocked(c.code, 0, {});
}

void EmulatedCamera::StopRecording(const Command& c) {
    StopRecordingLocked();
    ReplyLocked(c.code, 0, {});
}

// ---- The recording state and the test recording ----

std::vector<uint8_t> EmulatedCamera::TestClipLocked() {
    // The filler comes from a 64-bit linear congruential sequence seeded by the camera clock's
    // second, taking the top byte of each step. Two clips made within the same camera second hold
    // the same bytes.
    std::vector<uint8_t> clip(config_.testClipSize);
    uint64_t x =
        0x51ACE5EEDULL ^ uint64_t(CivilToSeconds(SecondsToCivil(SystemSeconds() + clockOffset_)));
    for (auto& b : clip) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        b = uint8_t(x >> 56);
    }
    return clip;
}

void EmulatedCamera::StopRecordingLocked() {
    // Both recording bits are cleared, but only a test recording started by 0x120 adds a clip.
    recordState_ &= ~(kStateRecording | kStateEventRecording);
    if (!testRecording_) return;
    testRecording_ = false;
    // The clip is named after the camera's clock, not the system's.
    CameraClock t = SecondsToCivil(SystemSeconds() + clockOffset_);
    const std::string name =
        RecordingName(NameKind::Continuous, {t.year, t.month, t.day, t.hour, t.minute, t.second});
    std::error_code ec;
    // The clip is the configured file; without one, the shortest recording
    // file of the continuous area (a camera-shaped MP4 when the storage holds
    // generated samples); without that, filler bytes.
    std::string clipPath = config_.testClipPath;
    if (clipPath.empty()) {
        const Recording* shortest = nullptr;
        for (const Recording& r : storage_.List(Area::Continuous))
            if (!r.path.empty() && (!shortest || r.size < shortest->size)) shortest = &r;
        if (shortest) clipPath = shortest->path;
    }
    if (!clipPath.empty()) {
        auto size = std::filesystem::file_size(clipPath, ec);
        // An unreadable file or one over 4 GiB falls through to the filler bytes.
        if (!ec && size <= UINT32_MAX) {
            storage_.Add(Area::Continuous, name, uint32_t(size), clipPath, nullptr);
            return;
        }
    }
    // Filler recordings are held in memory through a shared buffer and have no path.
    auto clip = std::make_shared<std::vector<uint8_t>>(TestClipLocked());
    storage_.Add(Area::Continuous, name, uint32_t(clip->size()), {}, clip);
}

}  // namespace qirano::emu
