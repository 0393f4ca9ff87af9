#pragma once
// What the emulated camera's source files share and nobody else uses: small
// helpers, the camera's clock arithmetic and the streams of long replies.

#include "emulator/camera.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qirano::emu {

inline constexpr uint32_t kSideFiller = 1152;  // after the records of every side-data chunk
inline constexpr uint32_t kSideRecordSize = 16;

// "0x1A2B".
std::string Hex(uint32_t v);

// The 12 bytes of a reply header.
std::vector<uint8_t> HeaderBytes(uint32_t code, int32_t status, uint32_t length);

// The camera's clock is the system clock plus an offset, kept in whole
// seconds; civil times are UTC-free broken-down values.
int64_t CivilToSeconds(const CameraClock& t);
CameraClock SecondsToCivil(int64_t s);
int64_t SystemSeconds();

// Produces the transfers of a long reply a few at a time, so that memory does
// not grow with the recording.
class EmulatedCamera::Stream {
  public:
    virtual ~Stream() = default;
    // Queues the next transfers through EmitLocked; false when nothing is left.
    virtual bool Produce(EmulatedCamera& cam) = 0;
    // True once every transfer has been queued.
    virtual bool Done() const = 0;
    // Bytes still to be produced.
    virtual uint64_t Remaining() const = 0;
};

// A recording: a 4-byte chunk tag before each chunk of at most 64 KiB.
class EmulatedCamera::RecordingStream : public EmulatedCamera::Stream {
  public:
    RecordingStream(Recording rec, Area area, uint32_t code);
    bool Open();
    bool Produce(EmulatedCamera& cam) override;
    bool Done() const override { return done_ >= rec_.size; }
    uint64_t Remaining() const override;

  private:
    Recording rec_;
    Area area_;
    uint32_t code_;
    RecordingReader reader_;
    uint32_t done_ = 0;
    uint32_t chunk_ = 0;
};

// Side data: reply headers, each followed by parity records and 1152 filler
// bytes, ended by a header announcing 0 bytes.
class EmulatedCamera::SideDataStream : public EmulatedCamera::Stream {
  public:
    SideDataStream(Recording rec, Area area, uint32_t code, uint32_t perChunk, int64_t delta);
    bool Open();
    bool Produce(EmulatedCamera& cam) override;
    bool Done() const override { return finished_; }
    uint64_t Remaining() const override;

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

}  // namespace qirano::emu
