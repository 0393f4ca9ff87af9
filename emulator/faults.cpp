// Fault injection: which faults hit a transfer, what they do to it, and
// their text form for the program's --fault option.

#include "emulator/camera.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace qirano::emu {

namespace {

// Kinds that change how a reply is made rather than one of its transfers.
bool IsReplyKind(FaultKind k) {
    // Only these two kinds go through TakeReplyFaultsLocked; TakeFaultsLocked skips them, so each
    // fault is taken by one path only.
    return k == FaultKind::SideRecords || k == FaultKind::Extra;
}

}  // namespace

// Takes the transfer faults aimed at one part of a reply, such as its header or the chunk at
// position index; a fault holding kAnyIndex matches every index.
EmulatedCamera::Effects EmulatedCamera::TakeFaultsLocked(uint32_t command, FaultPart part,
                                                         uint32_t index) {
    return TakeMatchingLocked(command, [&](const Fault& f) {
        return !IsReplyKind(f.kind) && f.part == part && (f.index == kAnyIndex || f.index == index);
    });
}

// Takes only faults of the given reply kind; a SideRecords fault ignores its index, so only cmd,
// skip and times decide which reply it reaches.
EmulatedCamera::Effects EmulatedCamera::TakeReplyFaultsLocked(uint32_t command, uint32_t index,
                                                              FaultKind kind) {
    return TakeMatchingLocked(command, [&](const Fault& f) {
        if (f.kind != kind) return false;
        // Side data is changed as a whole; other faults pick the reply.
        return kind == FaultKind::SideRecords || f.index == kAnyIndex || f.index == index;
    });
}

// Walks faults_ in insertion order and folds every due fault into one Effects: flags are ORed,
// lateMs, sideRecords and extra add up, and for the other values the last matching fault wins. It
// takes no lock itself, while AddFault and ClearFaults change faults_ only under mu_.
template <typename Match>
EmulatedCamera::Effects EmulatedCamera::TakeMatchingLocked(uint32_t command, Match match) {
    Effects fx;
    for (ActiveFault& a : faults_) {
        const Fault& f = a.f;
        // times 0 means spent; a negative times is never decremented below, so such a fault fires
        // on every match.
        if (f.times == 0) continue;
        if (f.command != kAnyCommand && f.command != command) continue;
        if (!match(f)) continue;
        // skip counts matching transfers to let pass first: with skip=2 the first two matches only
        // raise seen and the third one fires.
        if (a.seen < f.skip) {
            ++a.seen;
            continue;
        }
        if (a.f.times > 0) --a.f.times;
        fx.any = true;
        switch (f.kind) {
            case FaultKind::Drop:
                fx.drop = true;
                // A negative value spares the host its wait: it times out at once.
                if (f.value < 0) fx.missTimeout = true;
                break;
            case FaultKind::Short:
                // A negative value becomes 0, which ApplyEffects turns into a transfer cut to
                // nothing.
                fx.shortTo = std::max<int64_t>(0, f.value);
                break;
            case FaultKind::Late:
                // A negative delay misses whatever the host waits, without the wait.
                if (f.value < 0)
                    fx.missTimeout = true;
                else
                    fx.lateMs += f.value;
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
                // Example: value -5 becomes -1 and 5000000000 becomes INT32_MAX, keeping the int
                // cast in range.
                fx.replugMs = int(std::clamp<int64_t>(f.value, -1, INT32_MAX));
                break;
            case FaultKind::ShortWrite:
                fx.shortWrite = true;
                fx.shortWriteValue = std::max<int64_t>(0, f.value);
                break;
            case FaultKind::WriteError:
                fx.writeError = true;
                // A negative value is passed on as the error itself; zero or positive falls back
                // to kUsbErrorIo.
                fx.writeErrorValue = f.value < 0 ? f.value : int64_t(kUsbErrorIo);
                break;
            case FaultKind::SideRecords:
                fx.sideRecords += f.value;
                break;
            case FaultKind::Extra:
                // Each fault adds between 0 and kMaxExtraPayload, but several matching faults can
                // add up past that bound.
                fx.extra += std::clamp<int64_t>(f.value, 0, kMaxExtraPayload);
                break;
        }
    }
    std::erase_if(faults_, [](const ActiveFault& a) { return a.f.times == 0; });
    // Set only when at least one fault fired in this call; it is never cleared here.
    if (fx.any) hostMayProbe_ = true;
    return fx;
}

// Header fields are code at offset 0, signed status at 4 and length at 8, all little-endian; a
// buffer under 12 bytes keeps them but can still be shortened.
void EmulatedCamera::ApplyEffects(const Effects& fx, FaultPart part, std::vector<uint8_t>& b) {
    if (part == FaultPart::Header && b.size() >= 12) {
        if (fx.wrongCode) PutU32LE(b.data(), uint32_t(fx.code));
        if (fx.status) PutI32LE(b.data() + 4, int32_t(fx.statusValue));
        if (fx.length) PutU32LE(b.data() + 8, uint32_t(fx.lengthValue));
    }
    if (part == FaultPart::ChunkTag && b.size() >= 4 && fx.wrongCode)
        PutU32LE(b.data(), uint32_t(fx.code));
    // Truncation only shrinks: shortTo 5 cuts a 12-byte header to 5 bytes, shortTo 20 leaves it
    // whole, and a negative shortTo changes nothing.
    if (fx.shortTo >= 0 && size_t(fx.shortTo) < b.size()) b.resize(size_t(fx.shortTo));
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

// Parses KIND then comma-separated key=value fields, for example late,cmd=0x120,value=-1,times=1;
// fields not given keep Fault's defaults, and on failure out stays unchanged and error holds the
// message.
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
                  {"side-records", FaultKind::SideRecords},
                  {"extra", FaultKind::Extra}};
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
        // Base 0 accepts decimal, 0x hex and leading-0 octal; trailing characters or a value
        // outside long long are rejected.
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
        // An empty text or a doubled comma yields an empty field, which later fails as an unknown
        // kind or a bad value.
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
    // Write faults default to the write part; a later part= field still overrides this.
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
        // The word any is accepted only for index and cmd; every other key must carry a number,
        // and a field without '=' has an empty value that number rejects.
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
        // Each key has its own range: index=4294967295, skip=-1 or an unknown key all end in the
        // bad-field error.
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
