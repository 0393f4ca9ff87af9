#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "device/bch.h"
#include "device/bch_internal.h"
#include "device/reference/bch_reference.h"

namespace qirano {
namespace {

using Codeword = std::array<uint8_t, kCodewordBytes>;
constexpr int kBits = 8 * kCodewordBytes;  // 4200

void Flip(Codeword& cw, int bit) {
    cw[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
}

// The caller's pairing: 0xFF everywhere, then parity and the sector's bytes.
Codeword Pair(const uint8_t* parity, const uint8_t* data, size_t n) {
    Codeword cw;
    cw.fill(0xFF);
    if (parity) std::memcpy(cw.data(), parity, kSectorParityBytes);
    if (n > 0) std::memcpy(cw.data() + kSectorParityBytes, data, n);
    return cw;
}

Codeword RandomCodeword(std::mt19937_64& rng) {
    std::array<uint8_t, kSectorDataBytes> data;
    for (auto& b : data)
        b = static_cast<uint8_t>(rng());
    uint8_t parity[13];
    ComputeSectorParity(data.data(), data.size(), parity);
    return Pair(parity, data.data(), data.size());
}

std::vector<int> DistinctBits(std::mt19937_64& rng, int count) {
    std::set<int> s;
    while (static_cast<int>(s.size()) < count)
        s.insert(static_cast<int>(rng() % kBits));
    return {s.begin(), s.end()};
}

struct Paths {
    BchRemainderPath rem;
    BchRootPath roots;
};

std::string PathName(const testing::TestParamInfo<Paths>& info) {
    std::string n;
    switch (info.param.rem) {
        case BchRemainderPath::kTable:
            n = "Table";
            break;
        case BchRemainderPath::kClmul:
            n = "Clmul";
            break;
        case BchRemainderPath::kVClmul:
            n = "VClmul";
            break;
    }
    switch (info.param.roots) {
        case BchRootPath::kScalar:
            n += "Scalar";
            break;
        case BchRootPath::kAvx2:
            n += "Avx2";
            break;
        case BchRootPath::kGfniAvx512:
            n += "GfniAvx512";
            break;
    }
    return n;
}

class BchPathTest : public testing::TestWithParam<Paths> {
  protected:
    void SetUp() override {
        if (!BchPathAvailable(GetParam().rem) || !BchPathAvailable(GetParam().roots)) {
            GTEST_SKIP() << "processor lacks this path";
        }
    }
    int Decode(Codeword& cw) {
        return DecodeSectorUsing(cw.data(), GetParam().rem, GetParam().roots);
    }
};

TEST_P(BchPathTest, ErrorFreeSectorIsLeftUntouched) {
    std::mt19937_64 rng(1);
    for (int i = 0; i < 50; ++i) {
        Codeword cw = RandomCodeword(rng);
        const Codeword before = cw;
        EXPECT_EQ(Decode(cw), 0);
        EXPECT_EQ(cw, before);
    }
}

TEST_P(BchPathTest, SingleFlippedBitAnywhereIsCorrected) {
    std::mt19937_64 rng(2);
    const Codeword good = RandomCodeword(rng);
    for (int bit = 0; bit < kBits; ++bit) {
        Codeword cw = good;
        Flip(cw, bit);
        ASSERT_EQ(Decode(cw), 1) << "bit " << bit;
        ASSERT_EQ(cw, good) << "bit " << bit;
    }
}

TEST_P(BchPathTest, UpToEightFlippedBitsAreCorrected) {
    std::mt19937_64 rng(3);
    for (int i = 0; i < 400; ++i) {
        const Codeword good = RandomCodeword(rng);
        Codeword cw = good;
        const int count = 1 + i % 8;
        for (int bit : DistinctBits(rng, count))
            Flip(cw, bit);
        ASSERT_EQ(Decode(cw), 1) << count << " errors, trial " << i;
        ASSERT_EQ(cw, good) << count << " errors, trial " << i;
    }
}

// The fast decoder must give the plain decoder's result and buffer for every
// input, including the wrong corrections of patterns beyond its reach.
TEST_P(BchPathTest, AgreesWithPlainDecoderOnRandomFlips) {
    std::mt19937_64 rng(4);
    int results[3] = {};
    for (int i = 0; i < 2600; ++i) {
        Codeword cw = RandomCodeword(rng);
        for (int bit : DistinctBits(rng, i % 13))
            Flip(cw, bit);
        Codeword expected = cw;
        const int want = bch_reference::DecodeSector(expected.data());
        const int got = Decode(cw);
        ASSERT_EQ(got, want) << "trial " << i << ", " << i % 13 << " flips";
        ASSERT_EQ(cw, expected) << "trial " << i;
        ++results[want + 1];
    }
    // Every outcome occurred, so the comparison covered all three.
    EXPECT_GT(results[0], 0);
    EXPECT_GT(results[1], 0);
    EXPECT_GT(results[2], 0);
}

TEST_P(BchPathTest, AgreesWithPlainDecoderOnRandomWords) {
    std::mt19937_64 rng(5);
    for (int i = 0; i < 300; ++i) {
        Codeword cw;
        for (auto& b : cw)
            b = static_cast<uint8_t>(rng());
        Codeword expected = cw;
        const int want = bch_reference::DecodeSector(expected.data());
        ASSERT_EQ(Decode(cw), want) << "trial " << i;
        ASSERT_EQ(cw, expected) << "trial " << i;
    }
}

// A word within 8 bits of another codeword is "corrected" to that codeword.
TEST_P(BchPathTest, PatternNearAnotherCodewordIsMiscorrectedLikePlainDecoder) {
    std::mt19937_64 rng(6);
    const Codeword good = RandomCodeword(rng);
    std::array<uint8_t, kSectorDataBytes> unit{};
    unit[100] = 0x10;
    uint8_t parity[13];
    ComputeSectorParity(unit.data(), unit.size(), parity);
    const Codeword other = Pair(parity, unit.data(), unit.size());  // weight >= 17
    std::vector<int> support;
    for (int bit = 0; bit < kBits; ++bit) {
        if ((other[bit / 8] >> (bit % 8)) & 1) support.push_back(bit);
    }
    ASSERT_GE(support.size(), 17u);
    for (int keep = 1; keep <= 10; ++keep) {
        Codeword cw = good;
        for (size_t i = keep; i < support.size(); ++i)
            Flip(cw, support[i]);
        Codeword expected = cw;
        const int want = bch_reference::DecodeSector(expected.data());
        EXPECT_EQ(Decode(cw), want) << keep;
        EXPECT_EQ(cw, expected) << keep;
        if (keep <= 8) {
            // Target: good ^ other, reached by flipping back the kept bits.
            Codeword target = good;
            for (int bit : support)
                Flip(target, bit);
            EXPECT_EQ(want, 1);
            EXPECT_EQ(cw, target);
        }
    }
}

TEST_P(BchPathTest, ShortFinalSectorDecodesAgainstFfPadding) {
    std::mt19937_64 rng(7);
    for (size_t n : {size_t{0}, size_t{1}, size_t{13}, size_t{300}, size_t{511}}) {
        std::vector<uint8_t> data(n);
        for (auto& b : data)
            b = static_cast<uint8_t>(rng());
        uint8_t parity[13];
        ComputeSectorParity(data.data(), n, parity);
        const Codeword good = Pair(parity, data.data(), n);
        Codeword cw = good;
        EXPECT_EQ(Decode(cw), 0) << n;
        const int bit = 8 * static_cast<int>(kSectorParityBytes + n / 2);
        Flip(cw, bit);
        EXPECT_EQ(Decode(cw), 1) << n;
        EXPECT_EQ(cw, good) << n;
    }
}

TEST_P(BchPathTest, MissingParityRecordIsUncorrectable) {
    std::mt19937_64 rng(8);
    for (int i = 0; i < 20; ++i) {
        std::array<uint8_t, kSectorDataBytes> data;
        for (auto& b : data)
            b = static_cast<uint8_t>(rng());
        Codeword cw = Pair(nullptr, data.data(), data.size());
        Codeword expected = cw;
        const int want = bch_reference::DecodeSector(expected.data());
        EXPECT_EQ(Decode(cw), want);
        EXPECT_EQ(cw, expected);
        EXPECT_NE(want, 0);
    }
}

// x^p mod g, from the generator recovered through the encoder.
std::array<uint8_t, 13> PowerModG(int p) {
    std::array<uint8_t, kSectorDataBytes> unit{};
    unit[0] = 1;  // data bit 0 is x^104: its parity is x^104 mod g
    std::array<uint8_t, 13> low;
    ComputeSectorParity(unit.data(), unit.size(), low.data());
    std::array<uint8_t, 13> r{};
    r[0] = 1;
    for (int i = 0; i < p; ++i) {
        const bool carry = r[12] & 0x80;
        for (int b = 12; b > 0; --b)
            r[b] = static_cast<uint8_t>((r[b] << 1) | (r[b - 1] >> 7));
        r[0] = static_cast<uint8_t>(r[0] << 1);
        if (carry) {
            for (int b = 0; b < 13; ++b)
                r[b] ^= low[b];
        }
    }
    return r;
}

// Errors the shortened code cannot hold (positions 4200 .. 8190) give a
// locator whose roots lie outside the sector: uncorrectable.
TEST_P(BchPathTest, ErrorsBeyondTheShortenedLengthAreUncorrectable) {
    std::mt19937_64 rng(9);
    const Codeword good = RandomCodeword(rng);
    const std::vector<std::vector<int>> patterns = {
        {4200}, {8190}, {5000, 6000}, {17, 7000}, {3, 900, 4199, 5555}};
    for (const auto& pattern : patterns) {
        Codeword cw = good;
        for (int p : pattern) {
            if (p < kBits) {
                Flip(cw, p);
            } else {
                const auto r = PowerModG(p);
                for (int b = 0; b < 13; ++b)
                    cw[b] ^= r[b];
            }
        }
        Codeword expected = cw;
        const int want = bch_reference::DecodeSector(expected.data());
        EXPECT_EQ(want, -1);
        EXPECT_EQ(Decode(cw), want);
        EXPECT_EQ(cw, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(AllPaths, BchPathTest,
                         testing::Values(Paths{BchRemainderPath::kTable, BchRootPath::kScalar},
                                         Paths{BchRemainderPath::kClmul, BchRootPath::kScalar},
                                         Paths{BchRemainderPath::kVClmul, BchRootPath::kScalar},
                                         Paths{BchRemainderPath::kTable, BchRootPath::kAvx2},
                                         Paths{BchRemainderPath::kClmul, BchRootPath::kAvx2},
                                         Paths{BchRemainderPath::kTable, BchRootPath::kGfniAvx512},
                                         Paths{BchRemainderPath::kVClmul,
                                               BchRootPath::kGfniAvx512}),
                         PathName);

TEST(BchParity, MakesEveryPlainSyndromeZero) {
    std::mt19937_64 rng(10);
    for (int i = 0; i < 20; ++i) {
        Codeword cw = RandomCodeword(rng);
        EXPECT_EQ(bch_reference::DecodeSector(cw.data()), 0);
    }
}

TEST(BchParity, IsLinearInTheData) {
    std::mt19937_64 rng(11);
    std::array<uint8_t, kSectorDataBytes> a, b, x;
    for (size_t i = 0; i < a.size(); ++i) {
        a[i] = static_cast<uint8_t>(rng());
        b[i] = static_cast<uint8_t>(rng());
        x[i] = a[i] ^ b[i];
    }
    uint8_t pa[13], pb[13], px[13];
    ComputeSectorParity(a.data(), a.size(), pa);
    ComputeSectorParity(b.data(), b.size(), pb);
    ComputeSectorParity(x.data(), x.size(), px);
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(px[i], pa[i] ^ pb[i]);
}

// The root searches, on locators built from known roots (some outside the
// sector) and on random ones with zero coefficients.
TEST(BchRootSearch, EveryKernelFindsExactlyTheRootsInsideTheSector) {
    using namespace bch_detail;
    const Tables& t = GetTables();
    const auto mul = [&](unsigned a, unsigned b) -> unsigned {
        return a && b ? t.exp[t.log[a] + t.log[b]] : 0;
    };
    std::mt19937_64 rng(13);
    for (int trial = 0; trial < 800; ++trial) {
        const int degree = 1 + trial % 8;
        uint16_t lambda[kT + 1] = {1};
        std::set<int> want;
        if (trial % 2 == 0) {
            // Product of (1 + alpha^n x) over distinct n in 0 .. 8190.
            std::set<int> roots;
            if (trial % 8 == 6) roots = {0, kBits - 1, kBits, 4223};  // block edges
            while (static_cast<int>(roots.size()) < degree) {
                roots.insert(static_cast<int>(rng() % (trial % 4 == 0 ? 4200 : kOrder)));
            }
            unsigned poly[kT + 1] = {1};
            int len = 0;
            for (int n : roots) {
                for (int i = len + 1; i >= 1; --i)
                    poly[i] ^= mul(poly[i - 1], t.exp[n]);
                ++len;
                if (n < kBits) want.insert(n);
            }
            for (int i = 1; i <= degree; ++i)
                lambda[i] = static_cast<uint16_t>(poly[i]);
        } else {
            for (int i = 1; i <= degree; ++i) {
                lambda[i] = rng() % 4 == 0 ? 0 : static_cast<uint16_t>(1 + rng() % kOrder);
            }
            for (int n = 0; n < kBits; ++n) {
                unsigned v = 1;
                for (int i = 1; i <= degree; ++i) {
                    v ^= mul(lambda[i], t.exp[(kOrder - (i * n) % kOrder) % kOrder]);
                }
                if (v == 0) want.insert(n);
            }
        }
        using Search = int (*)(const Tables&, const uint16_t*, int, int*);
        std::vector<std::pair<const char*, Search>> kernels = {{"scalar", SearchRootsScalar}};
        if (BchPathAvailable(BchRootPath::kAvx2)) kernels.push_back({"avx2", SearchRootsAvx2});
        if (BchPathAvailable(BchRootPath::kGfniAvx512)) {
            kernels.push_back({"gfni", SearchRootsGfniAvx512});
        }
        for (const auto& [name, search] : kernels) {
            int pos[kT];
            const int found = search(t, lambda, degree, pos);
            ASSERT_EQ(found, static_cast<int>(want.size())) << name << ", trial " << trial;
            const std::set<int> got(pos, pos + std::min(found, kT));
            ASSERT_EQ(got, want) << name << ", trial " << trial;
        }
    }
}

#if defined(__x86_64__)
// The assembler fault the GFNI root search avoids, reduced to one instruction:
// VGF2P8AFFINEQB with its matrix broadcast from 8 bytes past the base. The
// processor multiplies a one-byte displacement by the element size, so the
// right byte is 1; clang's assembler before LLVM 20 writes 8, and the
// instruction reads its matrix from 64 bytes past the base. Being file-level
// asm, the probe is assembled the same way at every optimisation level.
//   void qirano_gfni_probe(const uint64_t* m, const uint8_t* in, uint8_t* out)
extern "C" void qirano_gfni_probe(const uint64_t* m, const uint8_t* in, uint8_t* out);
__asm__(
    ".pushsection .text\n"
    ".globl qirano_gfni_probe\n"
    ".hidden qirano_gfni_probe\n"
    ".type qirano_gfni_probe, @function\n"
    "qirano_gfni_probe:\n"
    "vmovdqu64 (%rsi), %zmm1\n"
    "qirano_gfni_probe_op:\n"
    "vgf2p8affineqb $0, 8(%rdi){1to8}, %zmm1, %zmm0\n"
    "vmovdqu64 %zmm0, (%rdx)\n"
    "vzeroupper\n"
    "ret\n"
    ".size qirano_gfni_probe, .-qirano_gfni_probe\n"
    ".popsection\n"
    ".pushsection .rodata\n"
    ".globl qirano_gfni_probe_at\n"
    ".hidden qirano_gfni_probe_at\n"
    "qirano_gfni_probe_at: .quad qirano_gfni_probe_op - qirano_gfni_probe\n"
    ".popsection\n");
extern "C" const uint64_t qirano_gfni_probe_at;

#if defined(__clang__) && __clang_major__ < 20
constexpr bool kAssemblerScalesBroadcast = false;
#else
constexpr bool kAssemblerScalesBroadcast = true;
#endif

TEST(BchGfniAssembler, BroadcastMatrixDisplacementIsTheKnownOne) {
    const auto* op = reinterpret_cast<const uint8_t*>(&qirano_gfni_probe) + qirano_gfni_probe_at;
    // EVEX with W1 and broadcast, opcode CE, ModRM [rdi] + disp8, then disp8.
    const uint8_t form[] = {0x62, 0xf3, 0xf5, 0x58, 0xce, 0x47};
    ASSERT_EQ(std::memcmp(op, form, sizeof form), 0);
    EXPECT_EQ(op[6], kAssemblerScalesBroadcast ? 1 : 8)
        << "the assembler's encoding changed; the GFNI search keeps its matrices in "
           "registers only because of this fault";

    if (!BchPathAvailable(BchRootPath::kGfniAvx512)) return;  // encoding checked, cannot run
    // Identity matrix at m[1], zero matrices elsewhere: the right read copies
    // the input, the faulty one (m[8]) gives zeros.
    alignas(64) uint64_t m[16] = {};
    m[1] = 0x0102040810204080;
    uint8_t in[64], out[64];
    for (int i = 0; i < 64; ++i)
        in[i] = static_cast<uint8_t>(37 * i + 1);
    qirano_gfni_probe(m, in, out);
    const uint8_t zero[64] = {};
    EXPECT_EQ(std::memcmp(out, kAssemblerScalesBroadcast ? in : zero, 64), 0);
}
#endif

TEST(BchDecode, DefaultPathMatchesPlainDecoderAcrossThreads) {
    std::mt19937_64 rng(12);
    std::vector<Codeword> words(400);
    std::vector<Codeword> expected(words.size());
    std::vector<int> want(words.size());
    for (size_t i = 0; i < words.size(); ++i) {
        words[i] = RandomCodeword(rng);
        for (int bit : DistinctBits(rng, static_cast<int>(i % 11)))
            Flip(words[i], bit);
        expected[i] = words[i];
        want[i] = bch_reference::DecodeSector(expected[i].data());
    }
    std::vector<int> got(words.size());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (size_t i = t; i < words.size(); i += 4)
                got[i] = DecodeSector(words[i].data());
        });
    }
    for (auto& th : threads)
        th.join();
    for (size_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(got[i], want[i]) << i;
        EXPECT_EQ(words[i], expected[i]) << i;
    }
}

// ---- Known answers from a bit-serial encoder written here ----
//
// Every other test takes its parity from ComputeSectorParity and checks it
// against decoders built on the same tables, so a wrong field polynomial or
// bit order in all of them would go unnoticed. This encoder shares nothing
// with the project: GF(2^13) from a shift register over p(x), the generator
// g(x) = lcm of the minimal polynomials of α, α^3, ..., α^15 multiplied out,
// and parity as the remainder of data(x)·x^104 by g(x), one bit at a time.
namespace serial {

constexpr int kM = 13;
constexpr int kOrder = (1 << kM) - 1;  // 8191
constexpr uint32_t kPoly = 0x201B;     // x^13 + x^4 + x^3 + x + 1
constexpr int kParityBits = 104;
constexpr int kDataBits = 4096;

struct Field {
    std::vector<uint16_t> exp = std::vector<uint16_t>(kOrder);
    std::vector<int> log = std::vector<int>(kOrder + 1, -1);
    Field() {
        uint32_t x = 1;
        for (int i = 0; i < kOrder; ++i) {
            exp[i] = static_cast<uint16_t>(x);
            log[x] = i;
            x <<= 1;                         // multiply by α
            if (x & (1u << kM)) x ^= kPoly;  // reduce by p(α) = 0
        }
    }
    uint16_t Mul(uint16_t a, uint16_t b) const {
        if (!a || !b) return 0;
        return exp[(log[a] + log[b]) % kOrder];
    }
    uint16_t Pow(int i) const { return exp[((i % kOrder) + kOrder) % kOrder]; }
};

const Field& F() {
    static const Field f;
    return f;
}

// g(x) over GF(2), coefficient i at index i; degree 104.
std::vector<uint8_t> Generator() {
    const Field& f = F();
    std::vector<uint8_t> g = {1};
    for (int i = 1; i <= 15; i += 2) {
        // The minimal polynomial of α^i: the product of (x + α^c) over the
        // conjugates c = i·2^j; its coefficients come out as 0 or 1.
        std::vector<uint16_t> m = {1};
        for (int j = 0, c = i; j < kM; ++j, c = (c * 2) % kOrder) {
            std::vector<uint16_t> next(m.size() + 1, 0);
            for (size_t k = 0; k < m.size(); ++k) {
                next[k + 1] ^= m[k];
                next[k] ^= f.Mul(m[k], f.Pow(c));
            }
            m = next;
        }
        std::vector<uint8_t> product(g.size() + m.size() - 1, 0);
        for (size_t a = 0; a < g.size(); ++a)
            for (size_t b = 0; b < m.size(); ++b)
                if (g[a] && m[b]) {
                    EXPECT_LE(m[b], 1) << "minimal polynomial of α^" << i;
                    product[a + b] ^= 1;
                }
        g = product;
    }
    return g;
}

// The 13 parity bytes of a 512-byte sector: data bit j (bit j % 8 of byte
// j / 8) is the coefficient of x^(104 + j).
std::array<uint8_t, 13> Parity(const uint8_t* data) {
    static const std::vector<uint8_t> g = Generator();
    std::array<uint8_t, kParityBits> reg{};
    for (int j = kDataBits - 1; j >= 0; --j) {
        const uint8_t bit = (data[j / 8] >> (j % 8)) & 1;
        const uint8_t feedback = bit ^ reg[kParityBits - 1];
        for (int k = kParityBits - 1; k > 0; --k)
            reg[k] = static_cast<uint8_t>(reg[k - 1] ^ (feedback & g[k]));
        reg[0] = feedback & g[0];
    }
    std::array<uint8_t, 13> parity{};
    for (int p = 0; p < kParityBits; ++p)
        parity[p / 8] |= static_cast<uint8_t>(reg[p] << (p % 8));
    return parity;
}

// S_j = r(α^j) of a 525-byte codeword, by Horner's rule from the top bit.
uint16_t Syndrome(const uint8_t* cw, int j) {
    const Field& f = F();
    uint16_t s = 0;
    const uint16_t a = f.Pow(j);
    for (int p = 8 * int(kCodewordBytes) - 1; p >= 0; --p)
        s = static_cast<uint16_t>(f.Mul(s, a) ^ ((cw[p / 8] >> (p % 8)) & 1));
    return s;
}

}  // namespace serial

TEST(BchKnownAnswer, FieldAndGeneratorFollowThePolynomial) {
    const serial::Field& f = serial::F();
    EXPECT_EQ(f.Pow(12), 4096);
    EXPECT_EQ(f.Pow(13), 0x1B);
    EXPECT_EQ(f.Pow(14), 0x36);
    EXPECT_EQ(f.Pow(15), 0x6C);
    EXPECT_EQ(f.Pow(8191), 1);
    const std::vector<uint8_t> g = serial::Generator();
    ASSERT_EQ(g.size(), 105u);  // degree 8 × 13
    EXPECT_EQ(g.front(), 1);
    EXPECT_EQ(g.back(), 1);
    // α, α^2, ..., α^16 are all roots of g.
    for (int j = 1; j <= 16; ++j) {
        uint16_t v = 0;
        for (int k = int(g.size()) - 1; k >= 0; --k)
            v = static_cast<uint16_t>(f.Mul(v, f.Pow(j)) ^ g[size_t(k)]);
        EXPECT_EQ(v, 0) << "g(α^" << j << ")";
    }
}

// Parity bytes worked out once more, outside the project, by long division
// of data(x)·x^104 by g(x) over GF(2).
TEST(BchKnownAnswer, ParityOfFixedSectorsIsPinned) {
    auto hex = [](const uint8_t* p) {
        std::string s;
        char b[3];
        for (int i = 0; i < 13; ++i) {
            std::snprintf(b, sizeof b, "%02x", p[i]);
            s += b;
        }
        return s;
    };
    std::vector<uint8_t> one(512, 0), ramp(512), ones(512, 0xFF);
    one[0] = 1;
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<uint8_t>(i);
    const struct {
        const char* name;
        const std::vector<uint8_t>& data;
        const char* parity;
    } cases[] = {
        {"x^104", one, "23fbc4c54187130c7be014f915"},
        {"ramp", ramp, "9e685cc7d6164121f3473a12b9"},
        {"ones", ones, "4adb1a86683d656c12f6d1ae10"},
    };
    for (const auto& c : cases) {
        uint8_t got[13];
        ComputeSectorParity(c.data.data(), 512, got);
        EXPECT_EQ(hex(got), c.parity) << c.name;
        EXPECT_EQ(hex(serial::Parity(c.data.data()).data()), c.parity) << c.name;
    }
}

TEST(BchKnownAnswer, ProjectParityIsTheSerialEncodersOnFixedSectors) {
    std::vector<std::vector<uint8_t>> sectors;
    sectors.emplace_back(512, 0x00);
    sectors.emplace_back(512, 0xFF);
    std::vector<uint8_t> ramp(512);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<uint8_t>(i);
    sectors.push_back(ramp);
    for (int bit : {0, 7, 8, 4095}) {  // x^104, x^111, x^112 and the top data bit
        std::vector<uint8_t> one(512, 0);
        one[size_t(bit / 8)] = static_cast<uint8_t>(1u << (bit % 8));
        sectors.push_back(one);
    }
    std::mt19937 rng(2011);
    for (int i = 0; i < 3; ++i) {
        std::vector<uint8_t> r(512);
        for (auto& b : r)
            b = static_cast<uint8_t>(rng());
        sectors.push_back(r);
    }
    for (size_t i = 0; i < sectors.size(); ++i) {
        const auto want = serial::Parity(sectors[i].data());
        uint8_t got[13];
        ComputeSectorParity(sectors[i].data(), 512, got);
        EXPECT_EQ(std::vector<uint8_t>(got, got + 13),
                  std::vector<uint8_t>(want.begin(), want.end()))
            << "sector " << i;
        // Its own syndromes vanish, and every decoder sees an error-free word.
        Codeword cw = Pair(want.data(), sectors[i].data(), 512);
        for (int j = 1; j <= 16; ++j)
            EXPECT_EQ(serial::Syndrome(cw.data(), j), 0) << "sector " << i << " S" << j;
        EXPECT_EQ(DecodeSector(cw.data()), 0) << "sector " << i;
        EXPECT_EQ(bch_reference::DecodeSector(cw.data()), 0) << "sector " << i;
        // And a flipped bit is found where the serial code says it is.
        Flip(cw, int(37 * i) % kBits);
        EXPECT_NE(serial::Syndrome(cw.data(), 1), 0);
        EXPECT_EQ(DecodeSector(cw.data()), 1) << "sector " << i;
        EXPECT_EQ(cw, Pair(want.data(), sectors[i].data(), 512)) << "sector " << i;
    }
    // A short final sector is coded with 0xFF padding.
    std::vector<uint8_t> padded(512, 0xFF);
    std::memcpy(padded.data(), ramp.data(), 100);
    const auto want = serial::Parity(padded.data());
    uint8_t got[13];
    ComputeSectorParity(ramp.data(), 100, got);
    EXPECT_EQ(std::vector<uint8_t>(got, got + 13), std::vector<uint8_t>(want.begin(), want.end()));
}

}  // namespace
}  // namespace qirano
