// The emulated camera's attachment, its USB pipes and its state: what the
// host's bulk transfers meet before a command reaches its handler.

#include "common/recordingname.h"
#include "emulator/internal.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <utility>

namespace qirano::emu {

namespace {

using SteadyClock = std::chrono::steady_clock;

// errors_ stops growing at this many entries; later notes are dropped silently.
constexpr size_t kMaxLoggedErrors = 1000;

}  // namespace

// Uppercase hex with a 0x prefix and no padding: 31 gives "0x1F".
std::string Hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%" PRIX32, v);
    return buf;
}

// The vector starts zero-filled, so any bytes the encoder does not write stay zero.
std::vector<uint8_t> HeaderBytes(uint32_t code, int32_t status, uint32_t length) {
    std::vector<uint8_t> h(kFrameSize);
    EncodeReplyHeader({code, status, length}, h.data());
    return h;
}

// timegm reads the fields as UTC, so no time zone or daylight saving enters. Out-of-range fields
// are normalised, so second 60 rolls into the next minute.
int64_t CivilToSeconds(const CameraClock& t) {
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    return int64_t(timegm(&tm));
}

// The inverse of CivilToSeconds, again in UTC.
CameraClock SecondsToCivil(int64_t s) {
    std::time_t tt = std::time_t(s);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

int64_t SystemSeconds() {
    return int64_t(std::time(nullptr));
}

EmulatedCamera::EmulatedCamera(CameraConfig config) : config_(std::move(config)) {
    std::random_device rd;
    // The attachment id takes random bits from the 0x7FFF0000 range with the low bit set, so it
    // starts nonzero and differs between instances. Each replug takes the next value: a random
    // 0x12345678 gives 0x12340001 first, then 0x12340002.
    nextAttachment_ = (uint32_t(rd()) & 0x7FFF0000u) | 1u;
    attachment_ = nextAttachment_++;
    // Kinds 0, 1 and 2 start from these defaults; Settings and SetSettings index the same array.
    settings_[0] = DefaultCurrentSettings();
    settings_[1] = DefaultFactorySettings();
    settings_[2] = DefaultParkingSettings();
    versionText_ = config_.versionText;
    memoryMB_ = config_.memorySizeMB;
    // The camera's clock starts at the local time of the machine it runs on.
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    CameraClock local{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                      tm.tm_hour,        tm.tm_min,     tm.tm_sec};
    // The camera clock is system seconds plus clockOffset_. Reading local civil time as if it were
    // UTC and subtracting now gives the zone offset, 7200 at UTC+2, so the camera shows local wall
    // time.
    clockOffset_ = CivilToSeconds(local) - int64_t(now);
}

EmulatedCamera::~EmulatedCamera() {
    // Shutdown wakes any thread blocked in a wait before the members go away.
    Shutdown();
}

// ---- Attachment ----

void EmulatedCamera::MaybeReplugLocked() {
    // A replug happens only here, when some call next looks, not on a timer. It takes a new
    // attachment id, so handles from before fail SameAttachmentLocked, and it clears prepared_.
    if (plugged_ || !replugScheduled_ || SteadyClock::now() < replugAt_) return;
    plugged_ = true;
    replugScheduled_ = false;
    attachment_ = nextAttachment_++;
    prepared_ = false;
    cv_.notify_all();
}

// Clears the reply pipe, any partial frame and any data phase. The old id goes to pendingNotify_,
// so the caller can notify after releasing the lock. A negative replugMs leaves the camera away
// until Plug. hostMayProbe_ is set so empty reads after this are not noted as errors.
void EmulatedCamera::UnplugLocked(int replugMs) {
    if (!plugged_) return;
    plugged_ = false;
    pendingNotify_ = attachment_;
    pipe_.clear();
    inData_ = false;
    frameFill_ = 0;
    pending_ = Command{};
    hostMayProbe_ = true;
    replugScheduled_ = replugMs >= 0;
    if (replugScheduled_) replugAt_ = SteadyClock::now() + std::chrono::milliseconds(replugMs);
    cv_.notify_all();
}

void EmulatedCamera::NotifyUnplug(uint32_t attachment) {
    std::function<void(uint32_t)> listener;
    {
        Lock l(mu_);
        listener = unplugListener_;
    }
    // The listener is copied under the lock and called outside it, so it can call back into the
    // camera without mu_ held.
    if (listener) listener(attachment);
}

bool EmulatedCamera::SameAttachmentLocked(uint32_t attachment) {
    return plugged_ && attachment == attachment_;
}

void EmulatedCamera::NoteLocked(std::string what) {
    if (errors_.size() < kMaxLoggedErrors) errors_.push_back(std::move(what));
}

uint32_t EmulatedCamera::CurrentAttachment() {
    Lock l(mu_);
    MaybeReplugLocked();
    // Returns 0 when unplugged or shut down, and a nonzero id otherwise.
    return plugged_ && !shutdown_ ? attachment_ : 0;
}

void EmulatedCamera::SetUnplugListener(std::function<void(uint32_t)> listener) {
    Lock l(mu_);
    unplugListener_ = std::move(listener);
}

void EmulatedCamera::Shutdown() {
    Lock l(mu_);
    // After this, every USB call returns kUsbErrorNoDevice; plugged_ itself is left as it is.
    shutdown_ = true;
    pipe_.clear();
    cv_.notify_all();
}

bool EmulatedCamera::HasReplyPending() {
    Lock l(mu_);
    return PipeBusyLocked();
}

void EmulatedCamera::SetCommandListener(std::function<void(const ReceivedCommand&)> listener) {
    Lock l(mu_);
    commandListener_ = std::move(listener);
}

void EmulatedCamera::Unplug(int replugMs) {
    uint32_t gone;
    {
        Lock l(mu_);
        UnplugLocked(replugMs);
        // exchange makes the notification fire once, and only after the lock is released.
        gone = std::exchange(pendingNotify_, 0);
    }
    if (gone) NotifyUnplug(gone);
}

void EmulatedCamera::Plug() {
    Lock l(mu_);
    if (plugged_) return;
    // Plug reuses the replug schedule with a due time of now, so the same path gives a fresh
    // attachment id.
    replugScheduled_ = true;
    replugAt_ = SteadyClock::now();
    MaybeReplugLocked();
}

bool EmulatedCamera::Plugged() {
    Lock l(mu_);
    MaybeReplugLocked();
    return plugged_;
}

bool EmulatedCamera::WaitPlugged(int ms) {
    auto deadline = SteadyClock::now() + std::chrono::milliseconds(ms);
    Lock l(mu_);
    for (;;) {
        MaybeReplugLocked();
        if (plugged_) return true;
        if (shutdown_ || SteadyClock::now() >= deadline) return false;
        auto until = deadline;
        // No thread notifies at replugAt_, so the wait ends at the earlier of the deadline and the
        // scheduled replug, and the loop performs the replug itself.
        if (replugScheduled_) until = std::min(until, replugAt_);
        cv_.wait_until(l, until);
    }
}

// ---- USB side ----

int EmulatedCamera::SetConfiguration(uint32_t attachment, uint32_t value) {
    Lock l(mu_);
    MaybeReplugLocked();
    // A stale attachment gets kUsbErrorNoDevice; a wrong configuration value gets
    // kUsbErrorNotFound.
    if (shutdown_ || !SameAttachmentLocked(attachment)) return kUsbErrorNoDevice;
    return value == uint32_t(kCameraConfiguration) ? 0 : kUsbErrorNotFound;
}

int EmulatedCamera::ClaimInterface(uint32_t attachment, uint32_t number) {
    Lock l(mu_);
    MaybeReplugLocked();
    if (shutdown_ || !SameAttachmentLocked(attachment)) return kUsbErrorNoDevice;
    return number == uint32_t(kCameraInterface) ? 0 : kUsbErrorNotFound;
}

int EmulatedCamera::BulkWrite(uint32_t attachment, uint8_t endpoint, const uint8_t* data,
                              uint32_t n, uint32_t timeoutMs, bool& unplugged) {
    unplugged = false;
    int result = 0;
    uint32_t gone = 0;
    {
        Lock l(mu_);
        MaybeReplugLocked();
        if (shutdown_ || !SameAttachmentLocked(attachment)) return kUsbErrorNoDevice;
        if (endpoint != kEndpointOut) {
            NoteLocked("write to endpoint " + Hex(endpoint));
            return kUsbErrorNotFound;
        }
        uint32_t cmd = kAnyCommand, index = 0;
        // At the start of a command (no data phase, no partial frame) the code comes from the
        // first four bytes, little-endian, and the write counter restarts. The frame write is
        // index 0 and later writes are 1, 2 and so on, so faults can target the nth write. A write
        // that finishes a partial frame keeps kAnyCommand.
        if (!inData_ && frameFill_ == 0) {
            if (n >= 4) cmd = GetU32LE(data);
            dataWrites_ = 1;
        } else {
            if (inData_) cmd = pending_.code;
            index = dataWrites_++;
        }
        // Fault effects apply in this order of precedence: missed timeout, unplug, write error,
        // then lateness and short write. The first three feed nothing.
        Effects fx = TakeFaultsLocked(cmd, FaultPart::Write, index);
        if (fx.missTimeout) {
            result = kUsbErrorTimeout;
        } else if (fx.unplug) {
            UnplugLocked(fx.replugMs);
            unplugged = true;
            result = kUsbErrorNoDevice;
        } else if (fx.writeError) {
            result = int(fx.writeErrorValue);
        } else {
            bool timedOut = false;
            // A delay that reaches the host's timeout waits only that timeout and reports a
            // timeout without feeding; lateMs 500 against 200 waits 200. A shorter delay waits and
            // then feeds. A timeout of 0 means none, so the full delay is waited. The waits
            // release mu_, which is why the attachment is checked again afterwards.
            if (fx.lateMs > 0) {
                const auto att = attachment_;
                if (timeoutMs != 0 && fx.lateMs >= timeoutMs) {
                    cv_.wait_for(l, std::chrono::milliseconds(timeoutMs),
                                 [&] { return shutdown_; });
                    timedOut = true;
                } else {
                    cv_.wait_for(l, std::chrono::milliseconds(fx.lateMs),
                                 [&] { return shutdown_; });
                }
                if (shutdown_ || !plugged_ || attachment_ != att) return kUsbErrorNoDevice;
            }
            if (timedOut) {
                result = kUsbErrorTimeout;
            } else {
                CheckWriteShapeLocked(n);
                FeedLocked(data, n);
                // A short write still feeds every byte; only the returned count is changed.
                result = fx.shortWrite ? int(fx.shortWriteValue) : int(n);
            }
        }
        // Taken here, so an unplug caused by a fault notifies after the lock is released.
        gone = std::exchange(pendingNotify_, 0);
    }
    if (gone) NotifyUnplug(gone);
    return result;
}

int EmulatedCamera::BulkRead(uint32_t attachment, uint8_t endpoint, uint8_t* data, uint32_t max,
                             uint32_t timeoutMs, bool& unplugged) {
    unplugged = false;
    int result = 0;
    uint32_t gone = 0;
    {
        Lock l(mu_);
        // A timeout of 0 waits without a deadline.
        const auto deadline = timeoutMs != 0
                                  ? SteadyClock::now() + std::chrono::milliseconds(timeoutMs)
                                  : SteadyClock::time_point::max();
        bool noted = false;
        for (;;) {
            MaybeReplugLocked();
            if (shutdown_ || !SameAttachmentLocked(attachment)) {
                result = kUsbErrorNoDevice;
                break;
            }
            if (endpoint != kEndpointIn) {
                NoteLocked("read from endpoint " + Hex(endpoint));
                result = kUsbErrorNotFound;
                break;
            }
            const auto now = SteadyClock::now();
            // Produce emits through emitTo_ into a local deque, and emitTo_ is restored before the
            // pipe is touched. The produced transfers go in front of the stream, or in its place
            // when it is finished, so they are read before it produces more and before any later
            // segment. The loop then serves the new front.
            if (!pipe_.empty() && pipe_.front().stream) {
                // A stream makes its next transfers in its own place in the pipe.
                std::deque<Segment> made;
                emitTo_ = &made;
                const bool more = pipe_.front().stream->Produce(*this);
                emitTo_ = &pipe_;
                if (!more || pipe_.front().stream->Done()) pipe_.pop_front();
                pipe_.insert(pipe_.begin(), std::make_move_iterator(made.begin()),
                             std::make_move_iterator(made.end()));
                continue;
            }
            if (!pipe_.empty()) {
                Transfer& t = pipe_.front().transfer;
                // The read reports a timeout while a transfer with bytes stays queued, flag
                // cleared, for the next read. An empty one, from a dropped transfer, is removed.
                // With unplugAfter it is removed and the camera goes away.
                if (t.missesTimeout) {
                    // The host stopped waiting before this came; it was sent
                    // all the same (or, dropped, never will be).
                    t.missesTimeout = false;
                    result = kUsbErrorTimeout;
                    const bool after = t.unplugAfter;
                    const int ms = t.replugMs;
                    if (t.bytes.empty() || after) pipe_.pop_front();
                    if (after) {
                        UnplugLocked(ms);
                        unplugged = true;
                    }
                    break;
                }
                // The camera goes away before any byte of this transfer is read.
                if (t.unplugBefore) {
                    UnplugLocked(t.replugMs);
                    unplugged = true;
                    result = kUsbErrorNoDevice;
                    break;
                }
                if (t.readyAt <= now) {
                    // A transfer larger than max is read across several calls: 512 bytes at max
                    // 200 gives 200, 200, 112. unplugAfter takes effect only once the last byte is
                    // read.
                    size_t k = std::min<size_t>(max, t.bytes.size() - t.offset);
                    if (k) std::memcpy(data, t.bytes.data() + t.offset, k);
                    t.offset += k;
                    if (t.offset == t.bytes.size()) {
                        bool after = t.unplugAfter;
                        int ms = t.replugMs;
                        pipe_.pop_front();
                        if (after) {
                            UnplugLocked(ms);
                            unplugged = true;
                        }
                    }
                    result = int(k);
                    break;
                }
                if (now >= deadline) {
                    result = kUsbErrorTimeout;
                    break;
                }
                // This wakes when the transfer is ready or the deadline passes, or earlier on a
                // notify from EmitLocked or an unplug.
                cv_.wait_until(l, std::min(deadline, t.readyAt));
                continue;
            }
            // An empty read is noted once per call, and only while no timeout or unplug has made
            // probing expected.
            if (!noted && !hostMayProbe_) {
                NoteLocked("read with no reply pending (last command " + Hex(currentCode_) + ")");
                noted = true;
            }
            if (now >= deadline) {
                result = kUsbErrorTimeout;
                break;
            }
            cv_.wait_until(l, deadline);
        }
        // After any timed-out read, reads that find nothing pending are no longer noted.
        if (result == kUsbErrorTimeout) hostMayProbe_ = true;
        gone = std::exchange(pendingNotify_, 0);
    }
    if (gone) NotifyUnplug(gone);
    return result;
}

// ---- The reply pipe ----

uint64_t EmulatedCamera::UnreadBytesLocked() const {
    const auto now = SteadyClock::now();
    uint64_t n = 0;
    for (const Segment& s : pipe_) {
        if (s.stream)
            n += s.stream->Remaining();
        else if (s.transfer.readyAt <= now && !s.transfer.missesTimeout)
            n += s.transfer.bytes.size() - s.transfer.offset;
    }
    return n;
}

bool EmulatedCamera::PipeBusyLocked() const {
    for (const Segment& s : pipe_)
        if (s.stream ? !s.stream->Done() : true) return true;
    return false;
}

// Faults are keyed on command, part and index. An unplug fault queues an empty marker that unplugs
// before delivery, and the bytes are lost. Drop plus missed timeout queues an empty transfer that
// times out one read and is then removed. A plain drop queues nothing unless the camera was to go
// away afterwards.
void EmulatedCamera::EmitLocked(uint32_t command, FaultPart part, uint32_t index,
                                std::vector<uint8_t> bytes, bool unplugAfter, int replugMs) {
    Effects fx = TakeFaultsLocked(command, part, index);
    Segment s;
    Transfer& t = s.transfer;
    if (fx.unplug) {
        t.unplugBefore = true;
        t.replugMs = fx.replugMs;
        emitTo_->push_back(std::move(s));
        cv_.notify_all();
        return;
    }
    if (fx.drop && fx.missTimeout) {
        // Dropped, and the read that waits for it times out at once.
        t.missesTimeout = true;
        t.unplugAfter = unplugAfter;
        t.replugMs = replugMs;
        emitTo_->push_back(std::move(s));
        cv_.notify_all();
        return;
    }
    if (fx.drop) {
        // A dropped transfer that was to end with the camera going away still goes away.
        if (unplugAfter) {
            t.unplugBefore = true;
            t.replugMs = replugMs;
            emitTo_->push_back(std::move(s));
        }
        return;
    }
    ApplyEffects(fx, part, bytes);
    t.missesTimeout = fx.missTimeout;
    t.bytes = std::move(bytes);
    // With lateMs 0 the transfer is ready at once.
    t.readyAt = SteadyClock::now() + std::chrono::milliseconds(fx.lateMs);
    t.unplugAfter = unplugAfter;
    t.replugMs = replugMs;
    emitTo_->push_back(std::move(s));
    cv_.notify_all();
}

void EmulatedCamera::ReplyLocked(uint32_t code, int32_t status, std::vector<uint8_t> payload,
                                 bool unplugAfter, int replugMs) {
    // Extra filler is appended before the header is built, so the header's length includes it: a
    // 10-byte payload with 4 extra announces 14. Headers and payloads are counted separately for
    // fault indexes. unplugAfter rides on the last transfer of the reply: the header only when
    // there is no payload.
    if (const int64_t extra = TakeReplyFaultsLocked(code, headerCount_, FaultKind::Extra).extra;
        extra > 0)
        payload.insert(payload.end(), size_t(extra), uint8_t(0xA5));
    EmitLocked(code, FaultPart::Header, headerCount_++,
               HeaderBytes(code, status, uint32_t(payload.size())), unplugAfter && payload.empty(),
               replugMs);
    if (!payload.empty())
        EmitLocked(code, FaultPart::Payload, payloadCount_++, std::move(payload), unplugAfter,
                   replugMs);
}

// Called before FeedLocked, so pending_.data.size() is the byte count before this write. Each
// command is flagged at most once, and writes that complete a partial frame are not checked.
void EmulatedCamera::CheckWriteShapeLocked(uint32_t n) {
    if (!inData_) {
        if (frameFill_ != 0) return;
        // A new command: one write is one command frame, and what follows it
        // belongs in writes of its own.
        badDataWriteNoted_ = n > kFrameSize;
        if (badDataWriteNoted_)
            NoteLocked("command frame sent with " + std::to_string(n - kFrameSize) +
                       " more bytes in the same write");
        return;
    }
    if (badDataWriteNoted_) return;
    const uint32_t left = pending_.p2 - uint32_t(pending_.data.size());
    // Image pieces are due one piece per write with the remainder last; every other data phase is
    // due in one write.
    const uint32_t want = pending_.info->data == DataPhase::ImagePieces
                              ? std::min(kImagePieceSize, left)
                              : left;  // one write carries the whole data phase
    if (n != want) {
        NoteLocked(std::string(pending_.info->name) + " data phase written as " +
                   std::to_string(n) + " bytes where " + std::to_string(want) +
                   " were due (at byte " + std::to_string(pending_.data.size()) + ")");
        badDataWriteNoted_ = true;
    }
}

// ---- The OUT side ----

void EmulatedCamera::FeedLocked(const uint8_t* data, size_t n) {
    // One write can finish a frame and go on into that command's data phase in the same loop,
    // since CommandLocked may set inData_. p2 is the length of the data phase. Bytes beyond a
    // command with no data phase start the next frame.
    while (n > 0) {
        if (!inData_) {
            size_t k = std::min(n, sizeof frame_ - frameFill_);
            std::memcpy(frame_ + frameFill_, data, k);
            frameFill_ += k;
            data += k;
            n -= k;
            if (frameFill_ == sizeof frame_) {
                frameFill_ = 0;
                CommandLocked(DecodeCommandFrame(frame_));
            }
        } else {
            size_t k = std::min<size_t>(n, pending_.p2 - pending_.data.size());
            pending_.data.insert(pending_.data.end(), data, data + k);
            data += k;
            n -= k;
            if (pending_.data.size() == pending_.p2) {
                inData_ = false;
                DataDoneLocked();
            }
        }
    }
}

// ---- State ----

std::string EmulatedCamera::ClockTextLocked() {
    // Only clockOffset_ is applied here; clockSkew_ is not.
    return FormatClockText(SecondsToCivil(SystemSeconds() + clockOffset_));
}

// ---- State ----

int EmulatedCamera::LoadStorage(const std::string& dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Returns -1 when dir is not a directory, otherwise the number of files added.
    if (!fs::is_directory(dir, ec)) return -1;
    // Folder index a is used as Area(a), so this order must match the Area values.
    static const char* kFolders[kAreaCount] = {"continuous", "event", "manual"};
    int loaded = 0;
    auto filesOf = [&](const fs::path& d) {
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(d, ec))
            if (e.is_regular_file(ec)) files.push_back(e.path());
        // Sorting by path keeps the order of additions the same from run to run.
        std::sort(files.begin(), files.end());
        return files;
    };
    bool hasFolders = false;
    for (int a = 0; a < kAreaCount; ++a) {
        fs::path sub = fs::path(dir) / kFolders[a];
        if (!fs::is_directory(sub, ec)) continue;
        hasFolders = true;
        for (const auto& f : filesOf(sub))
            if (AddRecordingFile(Area(a), f.string())) ++loaded;
    }
    // When any area folder exists, files at the top level are ignored. Otherwise each top-level
    // file takes its area from its name, and side-data and export files are skipped.
    if (!hasFolders) {
        for (const auto& f : filesOf(dir)) {
            std::string name = f.filename().string();
            int a = AreaOfName(name);
            if (a < 0 || name.ends_with(kSideDataSuffix) || name.ends_with(kExportSuffix)) continue;
            if (AddRecordingFile(Area(a), f.string())) ++loaded;
        }
    }
    return loaded;
}

uint32_t EmulatedCamera::AddRecording(Area area, std::string name, std::vector<uint8_t> bytes) {
    // Content over 4 GiB is refused with id 0. The bytes are moved into a shared const vector
    // handed to storage_.
    if (bytes.size() > UINT32_MAX) return 0;
    uint32_t size = uint32_t(bytes.size());
    auto shared = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    Lock l(mu_);
    return storage_.Add(area, std::move(name), size, {}, std::move(shared));
}

// Only the path is passed, with no bytes in memory. An empty name takes the file's name, and a
// size error or an oversize file returns 0.
uint32_t EmulatedCamera::AddRecordingFile(Area area, const std::string& path, std::string name) {
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    if (ec || size > UINT32_MAX) return 0;
    if (name.empty()) name = std::filesystem::path(path).filename().string();
    Lock l(mu_);
    return storage_.Add(area, std::move(name), uint32_t(size), path, nullptr);
}

std::vector<Recording> EmulatedCamera::Recordings(Area area) {
    Lock l(mu_);
    return storage_.List(area);
}

void EmulatedCamera::ClearArea(Area area) {
    Lock l(mu_);
    storage_.Clear(area);
}

uint32_t EmulatedCamera::ChunkTag(Area area, uint32_t id, uint32_t chunk) {
    Lock l(mu_);
    const Recording* r = storage_.Find(area, id);
    // The tag is the recording's first tag plus the chunk index, so firstTag 40 and chunk 2 give
    // 42. An unknown recording gives 0.
    return r ? r->firstTag + chunk : 0;
}

void EmulatedCamera::SetSettings(int kind, const SettingsRecord& record) {
    Lock l(mu_);
    // Kinds outside 0 to 2 are ignored here, but Settings clamps them, so Settings(5) returns slot
    // 2.
    if (kind >= 0 && kind < 3) settings_[kind] = record;
}

SettingsRecord EmulatedCamera::Settings(int kind) {
    Lock l(mu_);
    return settings_[std::clamp(kind, 0, 2)];
}

void EmulatedCamera::SetRecordState(int32_t flags) {
    Lock l(mu_);
    recordState_ = flags;
    // Clearing both bits of mask 6 also ends any test recording; other changes leave it as it is.
    if (!(flags & 6)) testRecording_ = false;
}

int32_t EmulatedCamera::RecordState() {
    Lock l(mu_);
    return recordState_;
}

void EmulatedCamera::SetClock(const CameraClock& t) {
    Lock l(mu_);
    // The clock then runs on from t at system speed.
    clockOffset_ = CivilToSeconds(t) - SystemSeconds();
}

void EmulatedCamera::SetClockSkew(int64_t seconds) {
    Lock l(mu_);
    // The skew is stored on its own; Clock and ClockText do not include it.
    clockSkew_ = seconds;
}

CameraClock EmulatedCamera::Clock() {
    Lock l(mu_);
    return SecondsToCivil(SystemSeconds() + clockOffset_);
}

std::string EmulatedCamera::ClockText() {
    Lock l(mu_);
    return ClockTextLocked();
}

void EmulatedCamera::SetVersionText(std::string text) {
    Lock l(mu_);
    versionText_ = std::move(text);
}

std::string EmulatedCamera::VersionText() {
    Lock l(mu_);
    return versionText_;
}

void EmulatedCamera::SetMemorySize(int32_t mb) {
    Lock l(mu_);
    memoryMB_ = mb;
}

// ---- Log ----

std::vector<ReceivedCommand> EmulatedCamera::Commands() {
    Lock l(mu_);
    return {commands_.begin(), commands_.end()};
}

std::vector<uint32_t> EmulatedCamera::ReportedChunks() {
    Lock l(mu_);
    return reported_;
}

std::vector<SettingsRecord> EmulatedCamera::WrittenSettings() {
    Lock l(mu_);
    return writtenSettings_;
}

std::vector<std::string> EmulatedCamera::ClockWrites() {
    Lock l(mu_);
    return clockWrites_;
}

std::vector<uint8_t> EmulatedCamera::ReceivedFirmware() {
    Lock l(mu_);
    return firmware_;
}

std::vector<uint8_t> EmulatedCamera::ReceivedBootloader() {
    Lock l(mu_);
    return bootloader_;
}

int EmulatedCamera::FirmwareUpdates() {
    Lock l(mu_);
    return firmwareUpdates_;
}

std::vector<std::string> EmulatedCamera::ProtocolErrors() {
    Lock l(mu_);
    return errors_;
}

std::vector<std::string> EmulatedCamera::TakeProtocolErrors() {
    Lock l(mu_);
    return std::exchange(errors_, {});
}

void EmulatedCamera::NoteHostError(std::string what) {
    Lock l(mu_);
    NoteLocked(std::move(what));
}

// Firmware, bootloader and update counts are kept; only the command, chunk, settings, clock and
// error logs are cleared.
void EmulatedCamera::ClearLog() {
    Lock l(mu_);
    commands_.clear();
    reported_.clear();
    writtenSettings_.clear();
    clockWrites_.clear();
    errors_.clear();
}

}  // namespace qirano::emu
