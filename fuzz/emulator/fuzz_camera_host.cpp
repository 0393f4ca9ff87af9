// A host that writes anything, reads at any moment and injects faults, to the
// camera directly (no socket). The camera must stay within its buffers and
// its memory bounds whatever it is sent.
//
// Input: a sequence of operations, each one byte followed by its arguments:
//   0 n bytes...   write n bytes (n one byte)
//   1 f c          write a command frame for code table[c % N] with param2 from f
//   2 m            read up to 64 << (m % 11) bytes
//   3 k p i v      add a fault of kind k on part p, index i, value v (small)
//   4              unplug and plug again

#include "emulator/camera.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace qirano::emu;

namespace {

const uint32_t kCodes[] = {0x00, 0x01, 0x10, 0x11,  0x12,  0x13,  0x14, 0x15,
                           0x20, 0x21, 0x22, 0x23,  0x24,  0x25,  0x30, 0x31,
                           0x32, 0x50, 0x65, 0x120, 0x121, 0x200, 0x201};

struct Input {
    const uint8_t* p;
    size_t n;
    bool Take(uint8_t& b) {
        if (n == 0) return false;
        b = *p++;
        --n;
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CameraConfig config;
    config.resetMs = 0;
    config.sideRecordsPerChunk = 3;
    config.testClipSize = 2000;
    EmulatedCamera cam(config);
    cam.AddRecording(Area::Continuous, "inf_a.mp4", std::vector<uint8_t>(70000, 0x11));
    cam.AddRecording(Area::Event, "evt_a.mp4", std::vector<uint8_t>(1500, 0x22));
    cam.AddRecording(Area::Manual, "man_a.mp4", std::vector<uint8_t>(10, 0x33));
    cam.FlipBits(Area::Event, 1, 1, {0, 200, 4000});
    // Made once: zeroing it for every input cost more than a short input.
    static std::vector<uint8_t> buf(64 << 10);
    Input in{data, size};
    uint8_t op;
    int steps = 0;
    while (in.Take(op) && ++steps < 400) {
        uint32_t att = cam.CurrentAttachment();
        bool unplugged = false;
        switch (op % 5) {
            case 0: {
                uint8_t n = 0;
                in.Take(n);
                n = uint8_t(std::min<size_t>(n, in.n));
                cam.BulkWrite(att, 0x03, in.p, n, 1, unplugged);
                in.p += n;
                in.n -= n;
                break;
            }
            case 1: {
                uint8_t f = 0, c = 0;
                in.Take(f);
                in.Take(c);
                uint32_t code = kCodes[c % (sizeof kCodes / sizeof kCodes[0])];
                uint8_t frame[12] = {};
                for (int i = 0; i < 4; ++i)
                    frame[i] = uint8_t(code >> (8 * i));
                frame[4] = uint8_t(f & 3);
                frame[8] = uint8_t(f >> 2);  // small data phases
                cam.BulkWrite(att, 0x03, frame, 12, 1, unplugged);
                break;
            }
            case 2: {
                uint8_t m = 0;
                in.Take(m);
                if (cam.HasReplyPending())
                    cam.BulkRead(att, 0x82, buf.data(), uint32_t(64u << (m % 11)), 1, unplugged);
                break;
            }
            case 3: {
                uint8_t k = 0, p = 0, i = 0, v = 0;
                in.Take(k);
                in.Take(p);
                in.Take(i);
                in.Take(v);
                Fault f;
                f.kind = FaultKind(k % 10);
                f.part = FaultPart(p % 5);
                f.index = i % 4;
                f.value = f.kind == FaultKind::Late ? v % 3 : int64_t(int8_t(v)) * 37;
                if (f.kind == FaultKind::Unplug) f.value = 0;
                cam.AddFault(f);
                break;
            }
            case 4:
                cam.Unplug(0);
                cam.Plug();
                break;
        }
    }
    return 0;
}
