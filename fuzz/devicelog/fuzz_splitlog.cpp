// Feeds arbitrary bytes to the log parser as a file of that size: every read
// it asks for and every record it accepts must lie inside the bytes.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/devicelog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const qirano::LogReader reader = [&](uint64_t offset, void* dst, size_t n) {
        if (offset > size || n > size - offset) std::abort();
        std::memcpy(dst, data + offset, n);
        return true;
    };
    qirano::LogLayout layout;
    if (qirano::ParseLogLayout(size, reader, layout) != 0) std::abort();
    if (layout.hasRecording &&
        (layout.recordingOffset > size || layout.recordingSize > size - layout.recordingOffset))
        std::abort();
    if (layout.hasReport &&
        (layout.reportOffset > size || layout.reportSize > size - layout.reportOffset))
        std::abort();
    if (layout.hasReport && layout.hasRecording &&
        layout.reportOffset < layout.recordingOffset + layout.recordingSize)
        std::abort();
    return 0;
}
