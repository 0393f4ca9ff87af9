#pragma once
// The camera's recording areas: what each holds, where the bytes come from,
// and the bit flips its flash would show when the recordings are read back.

#include "common/filehandle.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace qirano::emu {

enum class Area : int { Continuous = 0, Event = 1, Manual = 2 };
inline constexpr int kAreaCount = 3;

inline constexpr uint32_t kSectorSize = 512;
inline constexpr uint32_t kChunkSize = 65536;
inline constexpr uint32_t kParityBytes = 13;
inline constexpr uint32_t kParityBits = kParityBytes * 8;  // codeword bits 0 .. 103
inline constexpr uint32_t kListEntrySize = 84;
inline constexpr uint32_t kListNameSize = 64;

// One recording in an area. Its bytes live in a file (`path`) or in memory.
struct Recording {
    uint32_t id = 0;                                    // the file identifier of the list entry
    std::string name;                                   // the list name, at most 63 bytes
    uint32_t size = 0;                                  // bytes
    std::string path;                                   // file on disk, or empty
    std::shared_ptr<const std::vector<uint8_t>> bytes;  // in-memory content
    uint32_t firstTag = 0;  // chunk tag of its first 64 KiB chunk; the next chunks count up

    uint32_t ChunkCount() const { return (size + kChunkSize - 1) / kChunkSize; }
    uint32_t SectorCount() const { return (size + kSectorSize - 1) / kSectorSize; }
};

// Reads a recording's bytes at any offset, from its file or from memory.
class RecordingReader {
  public:
    RecordingReader() = default;
    ~RecordingReader();
    RecordingReader(const RecordingReader&) = delete;
    RecordingReader& operator=(const RecordingReader&) = delete;

    // False when the file cannot be opened.
    bool Open(const Recording& rec);
    // Fills `n` bytes from `offset`; bytes the source no longer has read as 0.
    void Read(uint64_t offset, uint8_t* dst, size_t n);

  private:
    FileDescriptor fd_;
    std::shared_ptr<const std::vector<uint8_t>> bytes_;
};

// Codeword bit positions to flip in one sector: 0 .. 103 are parity bits,
// 104 + 8 * byte + bit are data bits.
using BitList = std::vector<uint16_t>;

// Every recording of the three areas, and the flips applied when they are read.
class Storage {
  public:
    // Adds a recording at the end of an area and returns its identifier.
    uint32_t Add(Area area, std::string name, uint32_t size, std::string path,
                 std::shared_ptr<const std::vector<uint8_t>> bytes);
    const Recording* Find(Area area, uint32_t id) const;
    const std::vector<Recording>& List(Area area) const { return areas_[int(area)]; }
    // True when the tag belongs to a chunk of a recording still stored.
    bool KnowsTag(uint32_t tag) const;
    void Clear(Area area);
    bool Remove(Area area, uint32_t id);

    // Persistent flips of one sector (as worn flash would give).
    void SetFlips(Area area, uint32_t id, uint32_t sector, BitList bits);
    // A flip pattern on every recording: sector s with s % period == period / 2
    // gets `bits` distinct flipped bits at positions derived from the recording and
    // the sector. period 0 turns the pattern off.
    void SetFlipPattern(uint32_t period, uint32_t bits);
    void ClearFlips();
    // The flips of sector `sector` of `rec`, whose length is `sectorLen` bytes.
    BitList FlipsOf(const Recording& rec, Area area, uint32_t sector, uint32_t sectorLen) const;

  private:
    std::vector<Recording> areas_[kAreaCount];
    uint32_t nextId_[kAreaCount] = {1, 1, 1};
    uint32_t nextTag_ = 0x1000;
    // (area, id, sector) -> bits
    std::map<std::tuple<int, uint32_t, uint32_t>, BitList> flips_;
    uint32_t patternPeriod_ = 0;
    uint32_t patternBits_ = 0;
};

// Writes one 84-byte file-list entry.
void EncodeListEntry(const Recording& rec, uint8_t out[kListEntrySize]);

// Which area a recording name belongs to by the kind prefix it starts with,
// or -1 for none.
int AreaOfName(const std::string& name);

}  // namespace qirano::emu
