#pragma once
// Writes small recording-shaped files for the engine tests: an `ftyp` box, a
// stand-in for the video, and a `udat` box with TIME, GPSR, SENS and DEBG
// records. Values follow from the key or index so tests can check them.

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace qirano {

struct UdatSpec {
    bool withUdat = true;
    bool withGps = true;
    std::vector<uint32_t> gpsKeys = {0};
    uint32_t samples = 10;
    std::string debg;  // empty: no DEBG record
};

inline float UdatLatitudeForKey(uint32_t key) {
    return 37.0f + key / 1000.0f;
}
inline float UdatSampleX(uint32_t index) {
    return index * 0.01f - 2.0f;
}

namespace udat_detail {
inline void Be32(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(static_cast<uint8_t>(v >> s));
}
inline void Le32(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 0; s <= 24; s += 8)
        out.push_back(static_cast<uint8_t>(v >> s));
}
inline void LeFloat(std::vector<uint8_t>& out, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    Le32(out, v);
}
inline void Tag(std::vector<uint8_t>& out, const char* tag) {
    out.insert(out.end(), tag, tag + 4);
}
}  // namespace udat_detail

inline void WriteUdatRecording(const std::string& path, const UdatSpec& layout) {
    using namespace udat_detail;
    std::vector<uint8_t> out;
    Be32(out, 16);
    Tag(out, "ftyp");
    Tag(out, "isom");
    Be32(out, 0);
    Be32(out, 24);  // stands in for the video
    Tag(out, "free");
    out.resize(out.size() + 16, 0);
    if (layout.withUdat) {
        std::vector<uint8_t> box;
        Be32(box, 8 + 4 * 4);
        Tag(box, "TIME");
        box.resize(box.size() + 16, 0);
        if (layout.withGps) {
            Be32(box, static_cast<uint32_t>(8 + 36 * layout.gpsKeys.size()));
            Tag(box, "GPSR");
            for (uint32_t key : layout.gpsKeys) {
                Le32(box, key);
                Le32(box, 28);
                Le32(box, 0);
                LeFloat(box, UdatLatitudeForKey(key));
                box.push_back(0);  // N
                box.push_back(0);  // E
                box.push_back(0);
                box.push_back(0);
                LeFloat(box, 127.0f);
                LeFloat(box, 90.0f);
                LeFloat(box, 42.0f);
                Le32(box, 0);
            }
        }
        Be32(box, 8 + 12 * layout.samples);
        Tag(box, "SENS");
        for (uint32_t i = 0; i < layout.samples; ++i) {
            LeFloat(box, UdatSampleX(i));
            LeFloat(box, 0.0f);
            LeFloat(box, 1.0f);
        }
        Be32(out, static_cast<uint32_t>(8 + box.size()));
        Tag(out, "udat");
        out.insert(out.end(), box.begin(), box.end());
        if (!layout.debg.empty()) {
            // DEBG at a 4-byte step from the box start, text to the end.
            while ((out.size() - 40) % 4 != 0)  // the udat box starts at 40
                out.push_back(0);
            Be32(out, static_cast<uint32_t>(8 + layout.debg.size()));
            Tag(out, "DEBG");
            out.insert(out.end(), layout.debg.begin(), layout.debg.end());
        }
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
}

}  // namespace qirano
