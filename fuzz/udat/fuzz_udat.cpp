// Fuzzes the metadata reader and the parser. Every input is also read by the
// whole-file reference: any difference between the two is a fault.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "udatref/udatref.h"
#include "zvex/zvexudat.h"

namespace {

int InputFile() {
    // One memory file is created on the first call and reused for every input; a negative
    // descriptor means creation failed.
    static int fd = ::memfd_create("fuzz_udat", MFD_CLOEXEC);
    return fd;
}

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz_udat: %s\n", what);
        std::abort();
    }
}

void Exercise(const qirano::UdatTrack& track, std::uint32_t frames) {
    // The probes include values past the end. With 0 frames, frames - 1 wraps to 0xFFFFFFFF.
    const std::uint32_t probes[] = {0, 1, 2, 3, frames / 2, frames - 1, frames, 0xFFFFFFFFu};
    for (std::uint32_t f : probes) {
        if (const qirano::GpsEntry* e = track.FindGps(f)) {
            Check(e >= track.gpsEntries.data() &&
                      e < track.gpsEntries.data() + track.gpsEntries.size(),
                  "FindGps outside the table");
            // A GPS hit is only allowed for a frame below the count set with SetFrameCount.
            Check(f < frames, "FindGps past the frame count");
            (void)qirano::DecodeGpsData(e->data);
        }
        if (const qirano::SensorSample* s = track.SensorAt(f)) {
            Check(s >= track.sensorSamples.data() &&
                      s < track.sensorSamples.data() + track.sensorSamples.size(),
                  "SensorAt outside the table");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = InputFile();
    // Truncating first keeps a shorter input from inheriting the previous input's tail.
    if (fd < 0 || ::ftruncate(fd, 0) != 0) return 0;
    if (size > 0 && ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
    // The /proc path lets readers that take a file name open the memory file.
    const std::string path = "/proc/self/fd/" + std::to_string(fd);

    // Both readers run under each ftyp mode, and each mode must give the same result and copy.
    for (qirano::FtypCheck mode : {qirano::FtypCheck::kRequired, qirano::FtypCheck::kSkipped}) {
        qirano::RecordingMetadata seek, whole;
        int a = qirano::ReadRecordingMetadata(path.c_str(), seek, mode);
        int b = qirano::reference::ReadRecordingMetadataWholeFile(path.c_str(), whole, mode);
        Check(a == b, "result differs from the whole-file reader");
        Check(seek.raw == whole.raw, "copy differs from the whole-file reader");
        Check(seek.boxOffset == whole.boxOffset, "box offset differs");
        Check(seek.audioEnabled == whole.audioEnabled, "audioEnabled differs");
        // Only a successful read yields a box copy worth parsing.
        if (a != qirano::kMetadataOk) continue;
        qirano::UdatTrack track;
        int parsed = track.Parse(seek.raw);
        Check(parsed == qirano::kParseOk || parsed == qirano::kParseFailed, "parse result");
        Check(track.sensorPayload.size() <= seek.raw.size(), "payload larger than the data");
        // The frame count grows with the input. For example, 10 bytes give 71 frames.
        track.SetFrameCount(static_cast<std::uint32_t>(size * 7 + 1));
        Exercise(track, track.frameCount);
    }

    // The parser straight on the input, as if it were a copied box.
    qirano::UdatTrack direct;
    // Parse's result is ignored here; only Exercise's pointer checks apply.
    direct.Parse({data, size});
    // The last byte picks the frame count: 2 gives 63. Inputs of 4 bytes or fewer get 1.
    direct.SetFrameCount(size > 4 ? data[size - 1] * 31u + 1 : 1);
    Exercise(direct, direct.frameCount);
    (void)qirano::ScanAudioEnabled({data, size});
    return 0;
}
