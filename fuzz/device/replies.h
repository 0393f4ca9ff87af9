#pragma once
// The fuzz input format: a scenario byte, its parameters, then the camera's
// answers one after another. Shared by the fuzzer and its seed tool.
//
//   byte 0      scenario: 0 settings, 1 lists and state, 2 transfer, 3 guard
//   bytes 1..5  transfer only: u32 list size, u8 kind
//   answers     tag byte t, by t % 4:
//                 0: 12 bytes follow, one reply header
//                 1: u16 n, then n bytes of one transfer
//                 2: an error code -(1 + (t >> 2) % 12)
//                 3: u16 n, u8 v: (n % 2048) * 64 bytes of value v (large chunks cheaply)

#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/scriptedtransport.h"

namespace qirano::fuzz {

struct Input {
    const uint8_t* p;
    size_t n;
    bool Take(size_t k, const uint8_t*& out) {
        if (n < k) return false;
        out = p;
        p += k;
        n -= k;
        return true;
    }
    bool Byte(uint8_t& b) {
        const uint8_t* q;
        if (!Take(1, q)) return false;
        b = *q;
        return true;
    }
    bool U16(uint16_t& v) {
        const uint8_t* q;
        if (!Take(2, q)) return false;
        v = GetU16LE(q);
        return true;
    }
};

inline void ParseAnswers(Input in, ScriptedTransport::Script& s) {
    uint8_t t;
    while (in.Byte(t)) {
        const uint8_t* q;
        uint16_t n;
        uint8_t v;
        switch (t % 4) {
            case 0:
                if (!in.Take(12, q)) return;
                s.Bytes(std::vector<uint8_t>(q, q + 12));
                break;
            case 1:
                if (!in.U16(n)) return;
                if (n > in.n) n = static_cast<uint16_t>(in.n);
                in.Take(n, q);
                s.Bytes(std::vector<uint8_t>(q, q + n));
                break;
            case 2:
                s.Error(-(1 + (t >> 2) % 12));
                break;
            default:
                if (!in.U16(n) || !in.Byte(v)) return;
                s.Bytes(std::vector<uint8_t>(size_t(n % 2048) * 64, v));
                break;
        }
    }
}

// Writers for the seed tool.
inline void PutHeader(std::vector<uint8_t>& out, uint32_t code, int32_t status, uint32_t length) {
    out.push_back(0);
    uint8_t h[kFrameSize];
    EncodeReplyHeader({code, status, length}, h);
    out.insert(out.end(), h, h + kFrameSize);
}
inline void PutBytes(std::vector<uint8_t>& out, const std::vector<uint8_t>& b) {
    out.push_back(1);
    out.push_back(uint8_t(b.size()));
    out.push_back(uint8_t(b.size() >> 8));
    out.insert(out.end(), b.begin(), b.end());
}
inline void PutFill(std::vector<uint8_t>& out, uint16_t blocks, uint8_t value) {
    out.push_back(3);
    out.push_back(uint8_t(blocks));
    out.push_back(uint8_t(blocks >> 8));
    out.push_back(value);
}

}  // namespace qirano::fuzz
