/*
 * Builds the byte images that the tests feed to the udat parser and the file reader. Boxes and
 * records share one header: a 32-bit big-endian size and a four-character tag, with LargeBox
 * writing the 64-bit size form. Values inside records are little-endian, and floats are written as
 * their bit pattern. Builders return Bytes that nest: GpsItem feeds Gpsr, record builders feed
 * Udat, and Concat joins whole files.
 */
#pragma once
// Small builders for box and record bytes, so each test states its file.

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace qirano::testing {

using Bytes = std::vector<std::uint8_t>;

inline void PutBe32(Bytes& b, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(static_cast<std::uint8_t>(v >> s));
}
inline void PutBe64(Bytes& b, std::uint64_t v) {
    PutBe32(b, static_cast<std::uint32_t>(v >> 32));
    PutBe32(b, static_cast<std::uint32_t>(v));
}
inline void PutLe32(Bytes& b, std::uint32_t v) {
    for (int s = 0; s < 32; s += 8)
        b.push_back(static_cast<std::uint8_t>(v >> s));
}
inline void PutFloat(Bytes& b, float f) {
    PutLe32(b, std::bit_cast<std::uint32_t>(f));
}
inline void PutTag(Bytes& b, std::string_view tag) {
    // Copies exactly four characters, so tag must hold at least four.
    b.insert(b.end(), tag.begin(), tag.begin() + 4);
}
inline void Append(Bytes& b, const Bytes& more) {
    b.insert(b.end(), more.begin(), more.end());
}
inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts)
        Append(b, p);
    return b;
}

// A box or record: 32-bit big-endian size (the real one unless given), tag,
// payload.
inline Bytes Chunk(std::string_view tag, const Bytes& payload, long long size = -1) {
    Bytes b;
    // The default counts the 8 header bytes, so a 12-byte payload gives 20. A given size is
    // written as is, which lets tests declare sizes that disagree with the bytes present.
    PutBe32(b, size < 0 ? static_cast<std::uint32_t>(payload.size() + 8)
                        : static_cast<std::uint32_t>(size));
    PutTag(b, tag);
    Append(b, payload);
    return b;
}

// A box with a 64-bit size field; `payload` is written as given (a huge
// declared size may describe bytes that are not there).
inline Bytes LargeBox(std::string_view tag, std::uint64_t size, const Bytes& payload = {}) {
    Bytes b;
    // A 32-bit size of 1 announces the 64-bit size that follows, and that size counts the 16-byte
    // header.
    PutBe32(b, 1);
    PutTag(b, tag);
    PutBe64(b, size);
    Append(b, payload);
    return b;
}

inline Bytes Ftyp() {
    Bytes p;
    PutTag(p, "isom");
    PutBe32(p, 0x200);
    PutTag(p, "isom");
    PutTag(p, "mp41");
    return Chunk("ftyp", p);
}

inline Bytes Filler(std::size_t n, std::uint8_t value = 0xA5) {
    return Bytes(n, value);
}

struct Fix {
    std::uint32_t key;
    float latitude;
    std::uint8_t latHemisphere;
    std::uint8_t lonHemisphere;
    float longitude;
    float heading;
    float speed;
    std::uint32_t dataLength = 28;
};

// Each item is 36 bytes: the key and the data length, then 28 bytes, which the default dataLength
// of 28 matches.
inline Bytes GpsItem(const Fix& f) {
    Bytes b;
    PutLe32(b, f.key);
    PutLe32(b, f.dataLength);
    PutLe32(b, 0x11223344);
    PutFloat(b, f.latitude);
    b.push_back(f.latHemisphere);
    b.push_back(f.lonHemisphere);
    b.push_back(0);
    b.push_back(0);
    PutFloat(b, f.longitude);
    PutFloat(b, f.heading);
    PutFloat(b, f.speed);
    PutLe32(b, 0x55667788);
    return b;
}

inline Bytes Gpsr(const std::vector<Fix>& fixes) {
    Bytes p;
    for (const Fix& f : fixes)
        Append(p, GpsItem(f));
    return Chunk("GPSR", p);
}

// Keys 0, 30, 60, ... one a second.
inline std::vector<Fix> FixesEverySecond(int count) {
    // Fix i has latitude 37.5 + 0.001i, longitude 127 + 0.001i and speed 40 + i, so fix 2 reads
    // 37.502, 127.002 and 42.
    std::vector<Fix> fixes;
    for (int i = 0; i < count; ++i)
        fixes.push_back(Fix{static_cast<std::uint32_t>(30 * i), 37.5f + 0.001f * i, 0, 0,
                            127.0f + 0.001f * i, 90.0f, 40.0f + i});
    return fixes;
}

inline Bytes Sens(int samples) {
    Bytes p;
    for (int i = 0; i < samples; ++i) {
        // Sample i is (0.01i, -0.02i, 1), 12 bytes each.
        PutFloat(p, 0.01f * i);
        PutFloat(p, -0.02f * i);
        PutFloat(p, 1.0f);
    }
    return Chunk("SENS", p);
}

inline Bytes Time(std::uint32_t frames, std::string_view tag = "TIME") {
    Bytes p;
    for (std::uint32_t i = 0; i < frames; ++i)
        PutLe32(p, i * 33);
    return Chunk(tag, p);
}

inline Bytes Debg(std::string_view text) {
    Bytes p(text.begin(), text.end());
    return Chunk("DEBG", p);
}

inline Bytes Udat(std::initializer_list<Bytes> records) {
    return Chunk("udat", Concat(records));
}

}  // namespace qirano::testing
