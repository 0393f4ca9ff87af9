// The long replies of the emulated camera: a recording in tagged chunks and
// its side data with real parity over every sector.

#include "device/bch.h"
#include "emulator/internal.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace qirano::emu {

EmulatedCamera::RecordingStream::RecordingStream(Recording rec, Area area, uint32_t code)
    : rec_(std::move(rec)), area_(area), code_(code) {}

bool EmulatedCamera::RecordingStream::Open() {
    return reader_.Open(rec_);
}

// Each remaining chunk adds its 4-byte tag. For example, 150000 bytes left give 3 chunks and
// 150012 bytes in all.
uint64_t EmulatedCamera::RecordingStream::Remaining() const {
    const uint64_t left = rec_.size - std::min(done_, rec_.size);
    return left + 4 * ((left + kChunkSize - 1) / kChunkSize);
}

// Each call emits one chunk: its tag, which is firstTag plus the chunk index, then up to 64 KiB of
// data with the data-bit flips applied.
bool EmulatedCamera::RecordingStream::Produce(EmulatedCamera& cam) {
    if (done_ >= rec_.size) return false;
    uint32_t len = std::min<uint32_t>(kChunkSize, rec_.size - done_);
    std::vector<uint8_t> tag(4);
    PutU32LE(tag.data(), rec_.firstTag + chunk_);
    cam.EmitLocked(code_, FaultPart::ChunkTag, chunk_, std::move(tag));
    std::vector<uint8_t> data(len);
    reader_.Read(done_, data.data(), len);
    for (uint32_t off = 0; off < len; off += kSectorSize) {
        uint32_t sectorLen = std::min(kSectorSize, len - off);
        // The sector number counts from the start of the recording, so that the flips match those
        // of the side-data stream; each 64 KiB chunk spans 128 sectors.
        uint32_t sector = (done_ + off) / kSectorSize;
        for (uint16_t b : cam.storage_.FlipsOf(rec_, area_, sector, sectorLen)) {
            // Parity-bit flips belong to the side data; a data position is 104 + 8 * byte + bit.
            if (b < kParityBits) continue;
            uint32_t bit = b - kParityBits;
            data[off + bit / 8] ^= uint8_t(1u << (bit % 8));
        }
    }
    cam.EmitLocked(code_, FaultPart::Chunk, chunk_, std::move(data));
    ++chunk_;
    done_ += len;
    return true;
}

EmulatedCamera::SideDataStream::SideDataStream(Recording rec, Area area, uint32_t code,
                                               uint32_t perChunk, int64_t delta)
    : rec_(std::move(rec)), area_(area), code_(code), perChunk_(std::max<uint32_t>(1, perChunk)) {
    // delta can ask for more records than sectors or fewer; the count is clamped to 0..UINT32_MAX.
    int64_t n = int64_t(rec_.SectorCount()) + delta;
    records_ = uint32_t(std::clamp<int64_t>(n, 0, int64_t(UINT32_MAX)));
}

bool EmulatedCamera::SideDataStream::Open() {
    return reader_.Open(rec_);
}

uint64_t EmulatedCamera::SideDataStream::Remaining() const {
    if (finished_) return 0;
    const uint64_t records = records_ - std::min(next_, records_);
    const uint64_t chunks = (records + perChunk_ - 1) / perChunk_;
    // Each chunk costs one header and the filler, and a final empty header always follows.
    return chunks * (kFrameSize + kSideFiller) + records * kSideRecordSize + kFrameSize;
}

bool EmulatedCamera::SideDataStream::Produce(EmulatedCamera& cam) {
    if (finished_) return false;
    // Once all records are out, a header of length 0 ends the stream, and the next call returns
    // false.
    if (next_ >= records_) {
        cam.EmitLocked(code_, FaultPart::Header, chunk_, HeaderBytes(code_, 0, 0));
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
        // Records past the last sector keep all-0xFF parity.
        std::memset(record, 0xFF, kParityBytes);
        if (s < sectors) {
            uint32_t sectorLen = std::min<uint32_t>(kSectorSize, rec_.size - s * kSectorSize);
            // A short last sector is padded with 0xFF, and its parity is computed over the full
            // 512 bytes.
            std::memset(sector, 0xFF, sizeof sector);
            reader_.Read(uint64_t(s) * kSectorSize, sector, sectorLen);
            ComputeSectorParity(sector, kSectorSize, record);
            for (uint16_t b : cam.storage_.FlipsOf(rec_, area_, s, sectorLen))
                if (b < kParityBits) record[b / 8] ^= uint8_t(1u << (b % 8));
        }
        std::memset(record + kParityBytes, 0x5A, kSideRecordSize - kParityBytes);
    }
    cam.EmitLocked(code_, FaultPart::Header, chunk_,
                   HeaderBytes(code_, 0, uint32_t(payload.size())));
    cam.EmitLocked(code_, FaultPart::Payload, chunk_, std::move(payload));
    next_ += count;
    ++chunk_;
    return true;
}

}  // namespace qirano::emu
