#include "camera.h"

#include "bch.h"
#include "devicecommand.h"
#include "transport.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <utility>

namespace qirano::emu {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr uint32_t kSideFiller = 1152;
constexpr uint32_t kSideRecordSize = 16;
constexpr size_t kMaxLoggedCommands = 10000;
constexpr size_t kMaxLoggedErrors = 1000;
constexpr size_t kMaxListEntries = 12000;
constexpr size_t kClockFieldSize = 32;

// Hardware status and product information, never taken from a write.
constexpr size_t kReadOnlyBegin = 28;
constexpr size_t kReadOnlyEnd = 100;

void PutI32(uint8_t* p, int32_t v) {
    PutI32LE(p, v);
}

std::vector<uint8_t> Header(uint32_t code, int32_t status, uint32_t length) {
    std::vector<uint8_t> h(12);
    PutU32LE(h.data(), code);
    PutI32LE(h.data() + 4, status);
    PutU32LE(h.data() + 8, length);
    return h;
}

std::string Hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%" PRIX32, v);
    return buf;
}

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

CameraClock SecondsToCivil(int64_t s) {
    std::time_t tt = std::time_t(s);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// The clock field of 0x22: exactly the clock text with its line feed, then a NUL.
bool ParseClockField(const std::vector<uint8_t>& field, CameraClock& out) {
    auto nul = std::find(field.begin(), field.end(), uint8_t(0));
    if (nul == field.end()) return false;
    std::string text(field.begin(), nul);
    CameraClock t;
    if (!ParseClockText(text, t) || FormatClockText(t) != text) return false;
    if (t.year < 1970 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour < 0 ||
        t.hour > 23 || t.minute < 0 || t.minute > 59 || t.second < 0 || t.second > 59)
        return false;
    out = t;
    return true;
}

int64_t SystemSeconds() {
    return int64_t(std::time(nullptr));
}

SettingsRecord BaseSettings() {
    SettingsRecord r{};
    r.videoBitrate = 1800;
    r.cameraPosition = 0;
    r.autoExposure = 1;
    r.audioRecording = 1;
    r.micVolume = 8;
    r.eventOverwrite = 1;
    r.gSensorLevel = 7;
    r.gpsState = r.gSensorState = r.rtcState = r.audioState = r.cmosState = 1;
    std::memcpy(r.productBarcode, "QX1001A00012345", 15);
    std::memcpy(r.productName, "QX-100", 6);
    r.eventAreaMB = 100;
    r.manualAreaMB = 100;
    r.formatPending = 0;
    r.buzzerVolume = 5;
    r.manualOverwrite = 1;
    // The reserved words hold values of the camera's own, so that a writer
    // that should keep them can be told from one that zeroes them.
    r.reserved120 = 0x5A5A0120;
    r.reserved124 = 0x5A5A0124;
    r.videoCodec = 0;
    r.parkingQuality = 0;
    r.parkingDetect = 1;
    r.reserved152 = 0x5A5A0152;
    r.highTempProtect = 0;
    r.reserved160 = 0x5A5A0160;
    r.parkingAutoSwitch = 0;
    r.shockLevel = 6;
    r.reserved172 = 0x5A5A0172;
    r.motionLevel = 6;
    r.motionAreaMask = 0xFFFF;
    r.parkingEntryVolt = 12.4f;
    r.recordStopVolt = 11.8f;
    r.writeMark = 0;
    for (size_t i = 0; i < sizeof r.uninterpreted; ++i)
        r.uninterpreted[i] = uint8_t(i * 7 + 3);
    return r;
}

}  // namespace

SettingsRecord DefaultCurrentSettings() {
    return BaseSettings();
}

SettingsRecord DefaultFactorySettings() {
    SettingsRecord r = BaseSettings();
    r.videoBitrate = 1400;
    r.buzzerVolume = 3;
    return r;
}

SettingsRecord DefaultParkingSettings() {
    SettingsRecord r = BaseSettings();
    r.parkingQuality = 1;
    r.parkingDetect = 3;
    r.shockLevel = 5;
    r.motionLevel = 5;
    r.motionAreaMask = 0x0FF0;
    r.parkingEntryVolt = 12.2f;
    r.recordStopVolt = 11.6f;
    return r;
}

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

// Produces the transfers of a long reply a few at a time, so that memory does
// not grow with the recording.
class EmulatedCamera::Stream {
  public:
    virtual ~Stream() = default;
    // Queues the next transfers; false when nothing is left.
    virtual bool Produce(EmulatedCamera& cam) = 0;
    // True once every transfer has been queued.
    virtual bool Done() const = 0;
};

// A recording: a 4-byte chunk tag before each chunk of at most 64 KiB.
class EmulatedCamera::RecordingStream : public EmulatedCamera::Stream {
  public:
    RecordingStream(Recording rec, Area area) : rec_(std::move(rec)), area_(area) {}
    bool Open() { return reader_.Open(rec_); }
    bool Done() const override { return done_ >= rec_.size; }

    bool Produce(EmulatedCamera& cam) override {
        if (done_ >= rec_.size) return false;
        uint32_t len = std::min<uint32_t>(kChunkSize, rec_.size - done_);
        std::vector<uint8_t> tag(4);
        PutU32LE(tag.data(), rec_.firstTag + chunk_);
        cam.EmitLocked(FaultPart::ChunkTag, chunk_, std::move(tag));
        std::vector<uint8_t> data(len);
        reader_.Read(done_, data.data(), len);
        for (uint32_t off = 0; off < len; off += kSectorSize) {
            uint32_t sectorLen = std::min(kSectorSize, len - off);
            uint32_t sector = (done_ + off) / kSectorSize;
            for (uint16_t b : cam.storage_.FlipsOf(rec_, area_, sector, sectorLen)) {
                if (b < kParityBits) continue;
                uint32_t bit = b - kParityBits;
                data[off + bit / 8] ^= uint8_t(1u << (bit % 8));
            }
        }
        cam.EmitLocked(FaultPart::Chunk, chunk_, std::move(data));
        ++chunk_;
        done_ += len;
        return true;
    }

  private:
    Recording rec_;
    Area area_;
    RecordingReader reader_;
    uint32_t done_ = 0;
    uint32_t chunk_ = 0;
};

// Side data: reply headers, each followed by parity records and 1152 filler
// bytes, ended by a header announcing 0 bytes.
class EmulatedCamera::SideDataStream : public EmulatedCamera::Stream {
  public:
    SideDataStream(Recording rec, Area area, uint32_t code, uint32_t perChunk, int64_t delta)
        : rec_(std::move(rec)),
          area_(area),
          code_(code),
          perChunk_(std::max<uint32_t>(1, perChunk)) {
        int64_t n = int64_t(rec_.SectorCount()) + delta;
        records_ = uint32_t(std::clamp<int64_t>(n, 0, int64_t(UINT32_MAX)));
    }
    bool Open() { return reader_.Open(rec_); }
    bool Done() const override { return finished_; }

    bool Produce(EmulatedCamera& cam) override {
        if (finished_) return false;
        if (next_ >= records_) {
            cam.EmitLocked(FaultPart::Header, chunk_, Header(code_, 0, 0));
            finished_ = true;
            return true;
        }
        uint32_t count = std::min(perChunk_, records_ - next_);
        std::vector<uint8_t> payload(size_t(count) * kSideRecordSize + kSideFiller, 0xEE);
        const uint32_t sectors = rec_.SectorCount();
        uint8_t sector[kSectorSize];
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t s = next_ + i;
            uint8_t* record = payload.data() + size_t(i) * kSideRecordSize;
            std::memset(record, 0xFF, kParityBytes);
            if (s < sectors) {
                uint32_t sectorLen = std::min<uint32_t>(kSectorSize, rec_.size - s * kSectorSize);
                std::memset(sector, 0xFF, sizeof sector);
                reader_.Read(uint64_t(s) * kSectorSize, sector, sectorLen);
                ComputeSectorParity(sector, kSectorSize, record);
                for (uint16_t b : cam.storage_.FlipsOf(rec_, area_, s, sectorLen))
                    if (b < kParityBits) record[b / 8] ^= uint8_t(1u << (b % 8));
            }
            std::memset(record + kParityBytes, 0x5A, kSideRecordSize - kParityBytes);
        }
        cam.EmitLocked(FaultPart::Header, chunk_, Header(code_, 0, uint32_t(payload.size())));
        cam.EmitLocked(FaultPart::Payload, chunk_, std::move(payload));
        next_ += count;
        ++chunk_;
        return true;
    }

  private:
    Recording rec_;
    Area area_;
    uint32_t code_;
    uint32_t perChunk_;
    uint32_t records_ = 0;
    RecordingReader reader_;
    uint32_t next_ = 0;
    uint32_t chunk_ = 0;
    bool finished_ = false;
};

EmulatedCamera::EmulatedCamera(CameraConfig config) : config_(std::move(config)) {
    std::random_device rd;
    nextAttachment_ = (uint32_t(rd()) & 0x7FFF0000u) | 1u;
    attachment_ = nextAttachment_++;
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
    clockOffset_ = CivilToSeconds(local) - int64_t(now);
}

EmulatedCamera::~EmulatedCamera() {
    Shutdown();
}

// ---- Attachment ----

void EmulatedCamera::MaybeReplugLocked() {
    if (plugged_ || !replugScheduled_ || SteadyClock::now() < replugAt_) return;
    plugged_ = true;
    replugScheduled_ = false;
    attachment_ = nextAttachment_++;
    prepared_ = false;
    cv_.notify_all();
}

void EmulatedCamera::UnplugLocked(int replugMs) {
    if (!plugged_) return;
    plugged_ = false;
    pendingNotify_ = attachment_;
    queue_.clear();
    stream_.reset();
    inData_ = false;
    frameFill_ = 0;
    data_.clear();
    data_.shrink_to_fit();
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
    return plugged_ && !shutdown_ ? attachment_ : 0;
}

void EmulatedCamera::SetUnplugListener(std::function<void(uint32_t)> listener) {
    Lock l(mu_);
    unplugListener_ = std::move(listener);
}

void EmulatedCamera::Shutdown() {
    Lock l(mu_);
    shutdown_ = true;
    queue_.clear();
    stream_.reset();
    cv_.notify_all();
}

bool EmulatedCamera::HasReplyPending() {
    Lock l(mu_);
    return !queue_.empty() || (stream_ && !stream_->Done());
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
        gone = std::exchange(pendingNotify_, 0);
    }
    if (gone) NotifyUnplug(gone);
}

void EmulatedCamera::Plug() {
    Lock l(mu_);
    if (plugged_) return;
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
        if (replugScheduled_) until = std::min(until, replugAt_);
        cv_.wait_until(l, until);
    }
}

// ---- USB side ----

int EmulatedCamera::SetConfiguration(uint32_t attachment, uint32_t value) {
    Lock l(mu_);
    MaybeReplugLocked();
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
        if (!inData_ && frameFill_ == 0) {
            if (n >= 4) cmd = GetU32LE(data);
            dataWrites_ = 1;
        } else {
            if (inData_) cmd = dataCode_;
            index = dataWrites_++;
        }
        Effects fx = TakeFaultsLocked(cmd, FaultPart::Write, index);
        if (fx.unplug) {
            UnplugLocked(fx.replugMs);
            unplugged = true;
            result = kUsbErrorNoDevice;
        } else if (fx.writeError) {
            result = int(fx.writeErrorValue);
        } else {
            bool timedOut = false;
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
                FeedLocked(data, n);
                result = fx.shortWrite ? int(fx.shortWriteValue) : int(n);
            }
        }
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
            if (queue_.empty() && stream_) {
                if (!stream_->Produce(*this) || stream_->Done()) stream_.reset();
                continue;
            }
            const auto now = SteadyClock::now();
            if (!queue_.empty()) {
                Transfer& t = queue_.front();
                if (t.unplugBefore) {
                    UnplugLocked(t.replugMs);
                    unplugged = true;
                    result = kUsbErrorNoDevice;
                    break;
                }
                if (t.readyAt <= now) {
                    size_t k = std::min<size_t>(max, t.bytes.size() - t.offset);
                    if (k) std::memcpy(data, t.bytes.data() + t.offset, k);
                    t.offset += k;
                    if (t.offset == t.bytes.size()) {
                        bool after = t.unplugAfter;
                        int ms = t.replugMs;
                        queue_.pop_front();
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
                cv_.wait_until(l, std::min(deadline, t.readyAt));
                continue;
            }
            if (!noted) {
                NoteLocked("read with no reply pending (last command " + Hex(currentCode_) + ")");
                noted = true;
            }
            if (now >= deadline) {
                result = kUsbErrorTimeout;
                break;
            }
            cv_.wait_until(l, deadline);
        }
        gone = std::exchange(pendingNotify_, 0);
    }
    if (gone) NotifyUnplug(gone);
    return result;
}

// ---- Faults ----

EmulatedCamera::Effects EmulatedCamera::TakeFaultsLocked(uint32_t command, FaultPart part,
                                                         uint32_t index) {
    Effects fx;
    const bool sideQuery = part == FaultPart::Header && index == UINT32_MAX;
    for (ActiveFault& a : faults_) {
        const Fault& f = a.f;
        if (f.times == 0) continue;
        if ((f.kind == FaultKind::SideRecords) != sideQuery) continue;
        if (f.command != kAnyCommand && f.command != command) continue;
        if (!sideQuery && (f.part != part || (f.index != UINT32_MAX && f.index != index))) continue;
        if (a.seen < f.skip) {
            ++a.seen;
            continue;
        }
        if (a.f.times > 0) --a.f.times;
        switch (f.kind) {
            case FaultKind::Drop:
                fx.drop = true;
                break;
            case FaultKind::Short:
                fx.shortTo = std::max<int64_t>(0, f.value);
                break;
            case FaultKind::Late:
                fx.lateMs += std::max<int64_t>(0, f.value);
                break;
            case FaultKind::WrongCode:
                fx.wrongCode = true;
                fx.code = f.value;
                break;
            case FaultKind::Status:
                fx.status = true;
                fx.statusValue = f.value;
                break;
            case FaultKind::Length:
                fx.length = true;
                fx.lengthValue = f.value;
                break;
            case FaultKind::Unplug:
                fx.unplug = true;
                fx.replugMs = int(std::clamp<int64_t>(f.value, -1, INT32_MAX));
                break;
            case FaultKind::ShortWrite:
                fx.shortWrite = true;
                fx.shortWriteValue = std::max<int64_t>(0, f.value);
                break;
            case FaultKind::WriteError:
                fx.writeError = true;
                fx.writeErrorValue = f.value < 0 ? f.value : int64_t(kUsbErrorIo);
                break;
            case FaultKind::SideRecords:
                fx.sideRecords += f.value;
                break;
        }
    }
    std::erase_if(faults_, [](const ActiveFault& a) { return a.f.times == 0; });
    return fx;
}

void EmulatedCamera::ApplyEffects(const Effects& fx, FaultPart part, std::vector<uint8_t>& b) {
    if (part == FaultPart::Header && b.size() >= 12) {
        if (fx.wrongCode) PutU32LE(b.data(), uint32_t(fx.code));
        if (fx.status) PutI32LE(b.data() + 4, int32_t(fx.statusValue));
        if (fx.length) PutU32LE(b.data() + 8, uint32_t(fx.lengthValue));
    }
    if (part == FaultPart::ChunkTag && b.size() >= 4 && fx.wrongCode)
        PutU32LE(b.data(), uint32_t(fx.code));
    if (fx.shortTo >= 0 && size_t(fx.shortTo) < b.size()) b.resize(size_t(fx.shortTo));
}

void EmulatedCamera::EmitLocked(FaultPart part, uint32_t index, std::vector<uint8_t> bytes,
                                bool unplugAfter, int replugMs) {
    Effects fx = TakeFaultsLocked(currentCode_, part, index);
    Transfer t;
    if (fx.unplug) {
        t.unplugBefore = true;
        t.replugMs = fx.replugMs;
        queue_.push_back(std::move(t));
        cv_.notify_all();
        return;
    }
    if (fx.drop) {
        // A dropped transfer that was to end with the camera going away still goes away.
        if (unplugAfter) {
            t.unplugBefore = true;
            t.replugMs = replugMs;
            queue_.push_back(std::move(t));
        }
        return;
    }
    ApplyEffects(fx, part, bytes);
    t.bytes = std::move(bytes);
    t.readyAt = SteadyClock::now() + std::chrono::milliseconds(fx.lateMs);
    t.unplugAfter = unplugAfter;
    t.replugMs = replugMs;
    queue_.push_back(std::move(t));
    cv_.notify_all();
}

void EmulatedCamera::ReplyLocked(uint32_t code, int32_t status, const std::vector<uint8_t>& payload,
                                 bool unplugAfter, int replugMs) {
    EmitLocked(FaultPart::Header, headerCount_++, Header(code, status, uint32_t(payload.size())),
               unplugAfter && payload.empty(), replugMs);
    if (!payload.empty())
        EmitLocked(FaultPart::Payload, payloadCount_++, payload, unplugAfter, replugMs);
}

void EmulatedCamera::AddFault(const Fault& fault) {
    Lock l(mu_);
    faults_.push_back({fault, 0});
}

void EmulatedCamera::ClearFaults() {
    Lock l(mu_);
    faults_.clear();
}

void EmulatedCamera::FlipBits(Area area, uint32_t id, uint32_t sector, BitList bits) {
    Lock l(mu_);
    storage_.SetFlips(area, id, sector, std::move(bits));
}

void EmulatedCamera::SetFlipPattern(uint32_t period, uint32_t bits) {
    Lock l(mu_);
    storage_.SetFlipPattern(period, bits);
}

void EmulatedCamera::ClearFlips() {
    Lock l(mu_);
    storage_.ClearFlips();
}

// ---- Command handling ----

void EmulatedCamera::FeedLocked(const uint8_t* data, size_t n) {
    while (n > 0) {
        if (!inData_) {
            size_t k = std::min(n, sizeof frame_ - frameFill_);
            std::memcpy(frame_ + frameFill_, data, k);
            frameFill_ += k;
            data += k;
            n -= k;
            if (frameFill_ == sizeof frame_) {
                frameFill_ = 0;
                CommandLocked(GetU32LE(frame_), GetU32LE(frame_ + 4), GetU32LE(frame_ + 8));
            }
        } else {
            size_t k = std::min<size_t>(n, dataP2_ - data_.size());
            data_.insert(data_.end(), data, data + k);
            data += k;
            n -= k;
            if (data_.size() == dataP2_) {
                inData_ = false;
                DataDoneLocked();
            }
        }
    }
}

void EmulatedCamera::CommandLocked(uint32_t code, uint32_t p1, uint32_t p2) {
    if (!queue_.empty() || (stream_ && !stream_->Done())) {
        NoteLocked("command " + Hex(code) + " sent before the reply to " + Hex(currentCode_) +
                   " was read");
        queue_.clear();
    }
    stream_.reset();
    currentCode_ = code;
    headerCount_ = payloadCount_ = 0;
    ReceivedCommand rc;
    rc.code = code;
    rc.param1 = p1;
    rc.param2 = p2;
    if (commandListener_) commandListener_(rc);
    if (commands_.size() >= kMaxLoggedCommands) commands_.pop_front();
    commands_.push_back(std::move(rc));

    switch (code) {
        case CMD_WRITE_SETTINGS:
        case CMD_READ_SETTINGS:
        case CMD_SET_CLOCK:
        case CMD_GET_CLOCK:
        case CMD_GET_MEMORY_INFO:
        case CMD_GET_MEMORY_SIZE:
        case CMD_FORMAT:
        case CMD_GET_RECORD_STATE:
        case CMD_STOP_RECORDING:
        case CMD_PREPARE_SETTINGS:
            break;
        default:
            prepared_ = false;
    }

    // Commands with a data phase: its most bytes, and whether param1 is right.
    uint32_t maxData = 0;
    bool goodParam = true;
    switch (code) {
        case CMD_WRITE_FIRMWARE:
            maxData = kMaxImageSize;
            goodParam = p1 == 0;
            break;
        case CMD_WRITE_FIRMWARE_FORCED:
            maxData = kMaxImageSize;
            goodParam = p1 == kForcedFirmwareConfirm;
            break;
        case CMD_WRITE_BOOTLOADER:
            maxData = kMaxImageSize;
            goodParam = p1 == kBootloaderConfirm;
            break;
        case CMD_READ_CONTINUOUS:
        case CMD_READ_CONTINUOUS_ECC:
            maxData = 64;
            goodParam = p1 == 0;
            break;
        case CMD_READ_EVENT_MANUAL:
        case CMD_READ_EVENT_MANUAL_ECC:
            maxData = 64;
            goodParam = p1 <= 1;
            break;
        case CMD_QUICK_FORMAT:
            maxData = 64;
            goodParam = p1 == kFormatConfirm;
            break;
        case CMD_WRITE_SETTINGS:
            maxData = 4096;
            goodParam = p1 == 0;
            break;
        case CMD_SET_CLOCK:
            maxData = 256;
            goodParam = p1 == 0;
            break;
        default:
            break;
    }
    if (maxData != 0) {
        if (!goodParam) NoteLocked("command " + Hex(code) + " with param1 " + Hex(p1));
        if (p2 > maxData) {
            NoteLocked("command " + Hex(code) + " announces " + std::to_string(p2) + " data bytes");
            bool image = code == CMD_WRITE_FIRMWARE || code == CMD_WRITE_FIRMWARE_FORCED ||
                         code == CMD_WRITE_BOOTLOADER;
            ReplyLocked(code, image ? kStatusTooLarge : kStatusFailed, {});
            return;
        }
        inData_ = true;
        dataCode_ = code;
        dataP1_ = p1;
        dataP2_ = p2;
        data_.clear();
        data_.reserve(p2);
        if (p2 == 0) {
            inData_ = false;
            DataDoneLocked();
        }
        return;
    }

    switch (code) {
        case CMD_GET_VERSION: {
            std::vector<uint8_t> text(versionText_.begin(), versionText_.end());
            text.push_back(0);
            ReplyLocked(code, 0, text);
            break;
        }
        case CMD_LIST_CONTINUOUS:
            ListLocked(code, Area::Continuous);
            break;
        case CMD_LIST_EVENT_MANUAL:
            if (p1 > 1) {
                NoteLocked("list 0x13 of area " + std::to_string(p1));
                ReplyLocked(code, kStatusFailed, {});
            } else {
                ListLocked(code, p1 == 1 ? Area::Event : Area::Manual);
            }
            break;
        case CMD_READ_SETTINGS: {
            if (p1 > 2) {
                NoteLocked("settings of kind " + std::to_string(p1));
                ReplyLocked(code, kStatusFailed, {});
                break;
            }
            std::vector<uint8_t> payload(config_.settingsPayloadSize, 0);
            std::vector<uint8_t> record = settings_[p1].ToBytes();
            std::memcpy(payload.data(), record.data(), std::min(record.size(), payload.size()));
            ReplyLocked(code, 0, payload);
            break;
        }
        case CMD_GET_CLOCK: {
            std::string text = ClockTextLocked();
            std::vector<uint8_t> payload(text.begin(), text.end());
            payload.push_back(0);
            ReplyLocked(code, 0, payload);
            break;
        }
        case CMD_GET_MEMORY_INFO: {
            std::vector<uint8_t> info(32, 0);
            int32_t event = settings_[0].eventAreaMB;
            int32_t manual = settings_[0].manualAreaMB;
            PutI32(info.data(), memoryMB_);
            PutI32(info.data() + 4, memoryMB_ - event - manual);
            PutI32(info.data() + 8, event);
            PutI32(info.data() + 12, manual);
            for (int a = 0; a < kAreaCount; ++a)
                PutU32LE(info.data() + 16 + 4 * a, uint32_t(storage_.List(Area(a)).size()));
            ReplyLocked(code, 0, info);
            break;
        }
        case CMD_GET_MEMORY_SIZE:
            ReplyLocked(code, memoryMB_, {});
            break;
        case CMD_FORMAT:
            if (p1 != kFormatConfirm) {
                NoteLocked("format without its confirmation value");
                ReplyLocked(code, kStatusFailed, {});
            } else if (config_.refuseWhileRecording && (recordState_ & 6)) {
                ReplyLocked(code, kStatusBusy, {});
            } else {
                for (int a = 0; a < kAreaCount; ++a)
                    storage_.Clear(Area(a));
                settings_[0].formatPending = 0;
                ReplyLocked(code, 0, {});
            }
            break;
        case CMD_REPORT_BAD_CHUNK:
            reported_.push_back(p1);
            if (p1 == 0 || !storage_.KnowsTag(p1)) {
                NoteLocked("report of unknown chunk tag " + Hex(p1));
                ReplyLocked(code, kStatusFailed, {});
            } else {
                ReplyLocked(code, 0, {});
            }
            break;
        case CMD_GET_RECORD_STATE:
            ReplyLocked(code, recordState_, {});
            break;
        case CMD_PREPARE_SETTINGS:
            prepared_ = true;
            ReplyLocked(code, 0, {});
            break;
        case CMD_START_RECORDING:
            recordState_ |= kStateRecording;
            testRecording_ = true;
            ReplyLocked(code, 0, {});
            break;
        case CMD_STOP_RECORDING:
            StopRecordingLocked();
            ReplyLocked(code, 0, {});
            break;
        default:
            // The command set is closed: anything else is ignored, unanswered.
            NoteLocked("unknown command " + Hex(code));
            break;
    }
}

void EmulatedCamera::DataDoneLocked() {
    const uint32_t code = dataCode_, p1 = dataP1_;
    if (!commands_.empty())
        commands_.back().data.assign(
            data_.begin(), data_.begin() + std::min<size_t>(data_.size(), kSettingsRecordSize));
    std::vector<uint8_t> data = std::move(data_);
    data_.clear();
    bool goodParam = true;
    switch (code) {
        case CMD_WRITE_FIRMWARE:
            goodParam = p1 == 0;
            break;
        case CMD_WRITE_FIRMWARE_FORCED:
            goodParam = p1 == kForcedFirmwareConfirm;
            break;
        case CMD_WRITE_BOOTLOADER:
            goodParam = p1 == kBootloaderConfirm;
            break;
        case CMD_READ_CONTINUOUS:
        case CMD_READ_CONTINUOUS_ECC:
            goodParam = p1 == 0;
            break;
        case CMD_READ_EVENT_MANUAL:
        case CMD_READ_EVENT_MANUAL_ECC:
            goodParam = p1 <= 1;
            break;
        case CMD_QUICK_FORMAT:
            goodParam = p1 == kFormatConfirm;
            break;
        default:
            goodParam = p1 == 0;
    }
    switch (code) {
        case CMD_WRITE_FIRMWARE:
        case CMD_WRITE_FIRMWARE_FORCED:
        case CMD_WRITE_BOOTLOADER:
            if (!goodParam)
                ReplyLocked(code, kStatusFailed, {});
            else
                FirmwareDoneLocked(code, data);
            break;
        case CMD_READ_CONTINUOUS:
        case CMD_READ_CONTINUOUS_ECC:
        case CMD_READ_EVENT_MANUAL:
        case CMD_READ_EVENT_MANUAL_ECC: {
            if (!goodParam || data.size() != 4) {
                if (data.size() != 4)
                    NoteLocked("file identifier of " + std::to_string(data.size()) + " bytes");
                ReplyLocked(code, kStatusFailed, {});
                break;
            }
            Area area = code <= CMD_READ_CONTINUOUS_ECC ? Area::Continuous
                                                        : (p1 == 1 ? Area::Event : Area::Manual);
            bool side = code == CMD_READ_CONTINUOUS_ECC || code == CMD_READ_EVENT_MANUAL_ECC;
            StartReadLocked(code, area, GetU32LE(data.data()), side);
            break;
        }
        case CMD_WRITE_SETTINGS: {
            if (data.size() != kSettingsRecordSize) {
                NoteLocked("settings write of " + std::to_string(data.size()) + " bytes");
                ReplyLocked(code, kStatusFailed, {});
                break;
            }
            if (!prepared_) NoteLocked("settings write without 0x65 first");
            SettingsRecord rec;
            SettingsRecord::FromBytes(data.data(), data.size(), rec);
            writtenSettings_.push_back(rec);
            if (rec.writeMark != 1) NoteLocked("settings write without its write mark");
            // Hardware status and product information are the camera's own.
            std::vector<uint8_t> own = settings_[0].ToBytes();
            std::memcpy(data.data() + kReadOnlyBegin, own.data() + kReadOnlyBegin,
                        kReadOnlyEnd - kReadOnlyBegin);
            SettingsRecord::FromBytes(data.data(), data.size(), settings_[0]);
            ReplyLocked(code, 0, {});
            break;
        }
        case CMD_SET_CLOCK: {
            if (!prepared_) NoteLocked("clock write without 0x65 first");
            CameraClock t;
            if (data.size() != kClockFieldSize || !ParseClockField(data, t)) {
                NoteLocked("clock write that is not a clock text field");
                clockWrites_.emplace_back(data.begin(),
                                          std::find(data.begin(), data.end(), uint8_t(0)));
                ReplyLocked(code, kStatusFailed, {});
                break;
            }
            clockWrites_.push_back(FormatClockText(t));
            clockOffset_ = CivilToSeconds(t) - SystemSeconds();
            ReplyLocked(code, 0, {});
            break;
        }
        case CMD_QUICK_FORMAT: {
            uint32_t area = data.size() == 4 ? GetU32LE(data.data()) : UINT32_MAX;
            if (!goodParam || area > 3) {
                NoteLocked("quick format with area " + Hex(area));
                ReplyLocked(code, kStatusFailed, {});
            } else if (config_.refuseWhileRecording && (recordState_ & 6)) {
                ReplyLocked(code, kStatusBusy, {});
            } else {
                for (int a = 0; a < kAreaCount; ++a)
                    if (area == 3 || uint32_t(a) == area) storage_.Clear(Area(a));
                ReplyLocked(code, 0, {});
            }
            break;
        }
        default:
            break;
    }
}

void EmulatedCamera::ListLocked(uint32_t code, Area area) {
    const auto& list = storage_.List(area);
    size_t n = std::min(list.size(), kMaxListEntries);
    std::vector<uint8_t> payload(n * kListEntrySize);
    for (size_t i = 0; i < n; ++i)
        EncodeListEntry(list[i], payload.data() + i * kListEntrySize);
    ReplyLocked(code, 0, payload);
}

void EmulatedCamera::StartReadLocked(uint32_t code, Area area, uint32_t id, bool sideData) {
    const Recording* rec = storage_.Find(area, id);
    if (!rec) {
        NoteLocked("read of unknown file " + std::to_string(id) + " in area " +
                   std::to_string(int(area)));
        ReplyLocked(code, kStatusFailed, {});
        return;
    }
    if (sideData) {
        int64_t delta = TakeFaultsLocked(code, FaultPart::Header, UINT32_MAX).sideRecords;
        auto s =
            std::make_unique<SideDataStream>(*rec, area, code, config_.sideRecordsPerChunk, delta);
        if (!s->Open()) {
            ReplyLocked(code, kStatusFailed, {});
            return;
        }
        stream_ = std::move(s);
    } else {
        auto s = std::make_unique<RecordingStream>(*rec, area);
        if (!s->Open()) {
            ReplyLocked(code, kStatusFailed, {});
            return;
        }
        EmitLocked(FaultPart::Header, headerCount_++, Header(code, 0, rec->size));
        stream_ = std::move(s);
    }
    cv_.notify_all();
}

void EmulatedCamera::FirmwareDoneLocked(uint32_t code, const std::vector<uint8_t>& image) {
    if (config_.refuseWhileRecording && (recordState_ & 6)) {
        ReplyLocked(code, kStatusBusy, {});
        return;
    }
    if (image.empty() || image.size() > kMaxImageSize) {
        ReplyLocked(code, kStatusTooLarge, {});
        return;
    }
    uint8_t sum = 0;
    for (uint8_t b : image)
        sum = uint8_t(sum + b);
    if (sum != 0) {
        ReplyLocked(code, kStatusChecksum, {});
        return;
    }
    if (code == CMD_WRITE_BOOTLOADER) {
        bootloader_ = image;
        ReplyLocked(code, 0, {});
        return;
    }
    std::string text = ImageVersionText(image);
    if (text.empty()) {
        ReplyLocked(code, kStatusBadImage, {});
        return;
    }
    firmware_ = image;
    versionText_ = text;
    ++firmwareUpdates_;
    // The camera resets to start the new firmware: it answers, then drops off.
    ReplyLocked(code, 0, {}, true, config_.resetMs);
}

std::vector<uint8_t> EmulatedCamera::TestClipLocked() {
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
    recordState_ &= ~(kStateRecording | kStateEventRecording);
    if (!testRecording_) return;
    testRecording_ = false;
    CameraClock t = SecondsToCivil(SystemSeconds() + clockOffset_);
    char name[64];
    std::snprintf(name, sizeof name, "inf_%04d%02d%02d_%02d%02d%02d.mp4", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    std::error_code ec;
    if (!config_.testClipPath.empty()) {
        auto size = std::filesystem::file_size(config_.testClipPath, ec);
        if (!ec && size <= UINT32_MAX) {
            storage_.Add(Area::Continuous, name, uint32_t(size), config_.testClipPath, nullptr);
            return;
        }
    }
    auto clip = std::make_shared<std::vector<uint8_t>>(TestClipLocked());
    storage_.Add(Area::Continuous, name, uint32_t(clip->size()), {}, clip);
}

std::string EmulatedCamera::ClockTextLocked() {
    return FormatClockText(SecondsToCivil(SystemSeconds() + clockOffset_));
}

// ---- State ----

int EmulatedCamera::LoadStorage(const std::string& dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return -1;
    static const char* kFolders[kAreaCount] = {"continuous", "event", "manual"};
    int loaded = 0;
    auto filesOf = [&](const fs::path& d) {
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(d, ec))
            if (e.is_regular_file(ec)) files.push_back(e.path());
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
    if (!hasFolders) {
        for (const auto& f : filesOf(dir)) {
            std::string name = f.filename().string();
            int a = AreaOfName(name);
            if (a < 0 || name.ends_with(".ecc") || name.ends_with(".xls")) continue;
            if (AddRecordingFile(Area(a), f.string())) ++loaded;
        }
    }
    return loaded;
}

uint32_t EmulatedCamera::AddRecording(Area area, std::string name, std::vector<uint8_t> bytes) {
    if (bytes.size() > UINT32_MAX) return 0;
    uint32_t size = uint32_t(bytes.size());
    auto shared = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    Lock l(mu_);
    return storage_.Add(area, std::move(name), size, {}, std::move(shared));
}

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
    return r ? r->firstTag + chunk : 0;
}

void EmulatedCamera::SetSettings(int kind, const SettingsRecord& record) {
    Lock l(mu_);
    if (kind >= 0 && kind < 3) settings_[kind] = record;
}

SettingsRecord EmulatedCamera::Settings(int kind) {
    Lock l(mu_);
    return settings_[std::clamp(kind, 0, 2)];
}

void EmulatedCamera::SetRecordState(int32_t flags) {
    Lock l(mu_);
    recordState_ = flags;
    if (!(flags & 6)) testRecording_ = false;
}

int32_t EmulatedCamera::RecordState() {
    Lock l(mu_);
    return recordState_;
}

void EmulatedCamera::SetClock(const CameraClock& t) {
    Lock l(mu_);
    clockOffset_ = CivilToSeconds(t) - SystemSeconds();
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

void EmulatedCamera::NoteHostError(std::string what) {
    Lock l(mu_);
    NoteLocked(std::move(what));
}

void EmulatedCamera::ClearLog() {
    Lock l(mu_);
    commands_.clear();
    reported_.clear();
    writtenSettings_.clear();
    clockWrites_.clear();
    errors_.clear();
}

}  // namespace qirano::emu

namespace qirano::emu {

bool ParseFault(const std::string& text, Fault& out, std::string& error) {
    static const struct {
        const char* name;
        FaultKind kind;
    } kKinds[] = {{"drop", FaultKind::Drop},
                  {"short", FaultKind::Short},
                  {"late", FaultKind::Late},
                  {"code", FaultKind::WrongCode},
                  {"status", FaultKind::Status},
                  {"length", FaultKind::Length},
                  {"unplug", FaultKind::Unplug},
                  {"short-write", FaultKind::ShortWrite},
                  {"write-error", FaultKind::WriteError},
                  {"side-records", FaultKind::SideRecords}};
    static const struct {
        const char* name;
        FaultPart part;
    } kParts[] = {{"header", FaultPart::Header},
                  {"payload", FaultPart::Payload},
                  {"tag", FaultPart::ChunkTag},
                  {"chunk", FaultPart::Chunk},
                  {"write", FaultPart::Write}};
    auto number = [](const std::string& s, int64_t& v) {
        if (s.empty()) return false;
        char* end = nullptr;
        errno = 0;
        long long x = std::strtoll(s.c_str(), &end, 0);
        if (errno != 0 || *end != '\0') return false;
        v = x;
        return true;
    };
    Fault f;
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        fields.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    bool known = false;
    for (const auto& k : kKinds)
        if (fields[0] == k.name) {
            f.kind = k.kind;
            known = true;
        }
    if (!known) {
        error = "unknown fault kind '" + fields[0] + "'";
        return false;
    }
    if (f.kind == FaultKind::ShortWrite || f.kind == FaultKind::WriteError)
        f.part = FaultPart::Write;
    for (size_t i = 1; i < fields.size(); ++i) {
        size_t eq = fields[i].find('=');
        std::string key = fields[i].substr(0, eq);
        std::string val = eq == std::string::npos ? "" : fields[i].substr(eq + 1);
        int64_t v = 0;
        if (key == "part") {
            bool found = false;
            for (const auto& p : kParts)
                if (val == p.name) {
                    f.part = p.part;
                    found = true;
                }
            if (!found) {
                error = "unknown part '" + val + "'";
                return false;
            }
            continue;
        }
        if (key == "index" && val == "any") {
            f.index = kAnyIndex;
            continue;
        }
        if (key == "cmd" && val == "any") {
            f.command = kAnyCommand;
            continue;
        }
        if (!number(val, v)) {
            error = "bad value in '" + fields[i] + "'";
            return false;
        }
        if (key == "cmd" && v >= 0 && v <= UINT32_MAX) {
            f.command = uint32_t(v);
        } else if (key == "index" && v >= 0 && v < UINT32_MAX) {
            f.index = uint32_t(v);
        } else if (key == "value") {
            f.value = v;
        } else if (key == "times" && v >= INT32_MIN && v <= INT32_MAX) {
            f.times = int(v);
        } else if (key == "skip" && v >= 0 && v <= INT32_MAX) {
            f.skip = int(v);
        } else {
            error = "bad field '" + fields[i] + "'";
            return false;
        }
    }
    out = f;
    return true;
}

}  // namespace qirano::emu
