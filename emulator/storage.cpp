/*
 * Stores the camera's recordings in three areas and provides their bytes together with the bit
 * flips to apply on readback. RecordingReader takes bytes from a shared in-memory vector or from a
 * file through pread, and fills with zeros past the end. Storage numbers recordings per area,
 * gives every recording a run of chunk tags from a counter shared by all areas, and keeps explicit
 * flips per (area, id, sector). A periodic pattern can be added, hashed from the recording's first
 * tag and the sector, and FlipsOf merges both sources.
 */
#include "emulator/storage.h"

#include <fcntl.h>
#include <unistd.h>
#include "common/recordingname.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qirano::emu {

RecordingReader::~RecordingReader() = default;

bool RecordingReader::Open(const Recording& rec) {
    fd_.reset();
    bytes_ = rec.bytes;
    // In-memory bytes take precedence, and no file is opened for them.
    if (bytes_) return true;
    fd_.reset(::open(rec.path.c_str(), O_RDONLY | O_CLOEXEC));
    return static_cast<bool>(fd_);
}

void RecordingReader::Read(uint64_t offset, uint8_t* dst, size_t n) {
    size_t got = 0;
    if (bytes_) {
        if (offset < bytes_->size()) {
            got = std::min<uint64_t>(n, bytes_->size() - offset);
            std::memcpy(dst, bytes_->data() + offset, got);
        }
    } else if (fd_) {
        while (got < n) {
            // pread leaves the descriptor's offset unchanged, so reads at any offset need no
            // seeking.
            ssize_t r = ::pread(fd_.get(), dst + got, n - got, off_t(offset + got));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            got += size_t(r);
        }
    }
    if (got < n) std::memset(dst + got, 0, n - got);
}

uint32_t Storage::Add(Area area, std::string name, uint32_t size, std::string path,
                      std::shared_ptr<const std::vector<uint8_t>> bytes) {
    Recording rec;
    // Identifiers start at 1 and are counted separately in each area.
    rec.id = nextId_[int(area)]++;
    // Truncating to 63 bytes keeps room for the NUL in the 64-byte list name field.
    if (name.size() > kListNameSize - 1) name.resize(kListNameSize - 1);
    rec.name = std::move(name);
    rec.size = size;
    rec.path = std::move(path);
    rec.bytes = std::move(bytes);
    rec.firstTag = nextTag_;
    // Leave a gap so that no two recordings share a tag and none is 0.
    nextTag_ += std::max<uint32_t>(1, rec.ChunkCount()) + 1;
    areas_[int(area)].push_back(std::move(rec));
    return areas_[int(area)].back().id;
}

const Recording* Storage::Find(Area area, uint32_t id) const {
    for (const Recording& r : areas_[int(area)])
        if (r.id == id) return &r;
    return nullptr;
}

bool Storage::KnowsTag(uint32_t tag) const {
    for (const auto& area : areas_)
        for (const Recording& r : area)
            if (tag >= r.firstTag && tag - r.firstTag < r.ChunkCount()) return true;
    return false;
}

void Storage::Clear(Area area) {
    areas_[int(area)].clear();
    // The explicit flips of the cleared area go with it.
    std::erase_if(flips_, [&](const auto& kv) { return std::get<0>(kv.first) == int(area); });
}

bool Storage::Remove(Area area, uint32_t id) {
    auto& v = areas_[int(area)];
    auto it = std::find_if(v.begin(), v.end(), [&](const Recording& r) { return r.id == id; });
    if (it == v.end()) return false;
    v.erase(it);
    return true;
}

void Storage::SetFlips(Area area, uint32_t id, uint32_t sector, BitList bits) {
    auto key = std::make_tuple(int(area), id, sector);
    // An empty list removes the sector's entry instead of storing an empty one.
    if (bits.empty())
        flips_.erase(key);
    else
        flips_[key] = std::move(bits);
}

void Storage::SetFlipPattern(uint32_t period, uint32_t bits) {
    patternPeriod_ = period;
    patternBits_ = std::min<uint32_t>(bits, 64);
}

void Storage::ClearFlips() {
    flips_.clear();
    patternPeriod_ = 0;
    patternBits_ = 0;
}

namespace {

// Scrambles all 64 bits so that nearby inputs give unrelated outputs.
uint64_t Mix(uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return x;
}

}  // namespace

BitList Storage::FlipsOf(const Recording& rec, Area area, uint32_t sector,
                         uint32_t sectorLen) const {
    // Any position below the codeword's length is valid: a full 512-byte sector gives 104 + 4096 =
    // 4200, a 100-byte last sector gives 904.
    const uint32_t limit = kParityBits + 8 * sectorLen;
    BitList out;
    if (!flips_.empty()) {
        auto it = flips_.find(std::make_tuple(int(area), rec.id, sector));
        if (it != flips_.end())
            for (uint16_t b : it->second)
                if (b < limit) out.push_back(b);
    }
    // With period 8, sectors 4, 12, 20 and so on get the pattern.
    if (patternPeriod_ != 0 && sector % patternPeriod_ == patternPeriod_ / 2) {
        // Because the seed comes from the first tag and the sector, each read of the same sector
        // gives the same positions.
        uint64_t seed = Mix((uint64_t(rec.firstTag) << 32) ^ sector);
        // want never exceeds the positions still free, so the loop below, which skips repeats,
        // comes to an end.
        uint32_t want = std::min<uint32_t>(patternBits_, limit - uint32_t(out.size()));
        while (want > 0) {
            seed = Mix(seed + 0x9e3779b97f4a7c15ULL);
            uint16_t b = uint16_t(seed % limit);
            if (std::find(out.begin(), out.end(), b) != out.end()) continue;
            out.push_back(b);
            --want;
        }
    }
    return out;
}

void EncodeListEntry(const Recording& rec, uint8_t out[kListEntrySize]) {
    std::memset(out, 0, kListEntrySize);
    std::memcpy(out, rec.name.data(), std::min<size_t>(rec.name.size(), kListNameSize - 1));
    // Layout: name at bytes 0..63, size little-endian at 64..67, id little-endian at 68..71, and
    // zeros up to byte 83.
    for (int i = 0; i < 4; ++i) {
        out[64 + i] = uint8_t(rec.size >> (8 * i));
        out[68 + i] = uint8_t(rec.id >> (8 * i));
    }
}

int AreaOfName(const std::string& name) {
    const int kind = KindOfFileName(name);
    if (kind < 0) return -1;
    // The cast below is valid only while both enums number the areas the same way.
    static_assert(int(Area::Continuous) == int(NameArea::Continuous) &&
                  int(Area::Event) == int(NameArea::Event) &&
                  int(Area::Manual) == int(NameArea::Manual));
    return int(AreaOfKind(NameKind(kind)));
}

}  // namespace qirano::emu
