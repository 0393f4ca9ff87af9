/*
 * Corrects and generates the camera's sector BCH code. GetTables builds one shared set of field
 * and reduction tables on first use. Decode takes a codeword's remainder modulo the generator
 * through the chosen path and returns at once when it is zero. Otherwise Correct derives the
 * syndromes from that remainder, runs Berlekamp for the error locator, finds its roots and flips
 * those bits. Best picks the paths once from the processor's features, DecodeSectorUsing builds a
 * one-off selection, and ComputeSectorParity reuses the remainder path to produce parity.
 */
#include "device/bch.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "device/bch_internal.h"

namespace qirano {
namespace bch_detail {
namespace {

constexpr int kPoly = 0x201B;  // x^13 + x^4 + x^3 + x + 1
// Eight classes of 13 conjugates, one class for each odd syndrome 1..15, give 104 generator roots
// and 13 parity bytes.
constexpr int kGenDegree = 104;

unsigned Mul(const Tables& t, unsigned a, unsigned b) {
    // Zero has no logarithm. Because exp holds two periods, log a + log b (at most 16380) needs no
    // modulo.
    if (a == 0 || b == 0) return 0;
    return t.exp[t.log[a] + t.log[b]];
}

// 192-bit value as three words; shift-and-reduce helpers for table building.
struct Poly192 {
    uint64_t w[3] = {};
    bool Bit(int i) const { return (w[i / 64] >> (i % 64)) & 1; }
};

// Affine-matrix blocks of multiplication by c: [lo->lo, hi->lo, lo->hi, hi->hi].
// Byte 7 - i of a block holds the input bits feeding output bit i.
void BuildMatrix(const Tables& t, unsigned c, uint64_t m[4]) {
    m[0] = m[1] = m[2] = m[3] = 0;
    // Multiplication by c is linear over GF(2), so the images of the 13 basis elements alpha^j
    // fill the matrix column by column.
    for (int j = 0; j < 13; ++j) {
        const unsigned col = Mul(t, c, t.exp[j]);
        for (int i = 0; i < 13; ++i) {
            if (!((col >> i) & 1)) continue;
            // Output bits 8..12 go to blocks 2 and 3, and input bits 8..12 go to blocks 1 and 3.
            // For example, output bit 10 from input bit 3 sets bit 8 * 5 + 3 = 43 of block 2.
            const int block = (i >= 8 ? 2 : 0) + (j >= 8 ? 1 : 0);
            const int row = i % 8;
            const int in = j % 8;
            m[block] |= uint64_t{1} << (8 * (7 - row) + in);
        }
    }
}

void Build(Tables& t) {
    unsigned a = 1;
    for (int i = 0; i < kOrder; ++i) {
        t.exp[i] = t.exp[i + kOrder] = static_cast<uint16_t>(a);
        t.log[a] = static_cast<int16_t>(i);
        // Each power is alpha times the last: shift left, then subtract p(x) once bit 13 appears.
        a <<= 1;
        if (a & 0x2000) a ^= kPoly;
    }
    // -1 marks zero in every log-form value below, syndromes and discrepancies included.
    t.log[0] = -1;

    // Generator: product of (x + alpha^e) over the conjugates of alpha^1, ..., alpha^15.
    std::vector<bool> root(kOrder, false);
    // Marking e, 2e, 4e, ... mod 8191 for each odd j also covers the even syndromes' roots,
    // because S2i is the square of Si.
    for (int j = 1; j < 16; j += 2) {
        for (int e = j, i = 0; i < 13; ++i, e = (2 * e) % kOrder)
            root[e] = true;
    }
    std::vector<unsigned> g{1};
    for (int e = 0; e < kOrder; ++e) {
        if (!root[e]) continue;
        std::vector<unsigned> n(g.size() + 1, 0);
        for (size_t i = 0; i < g.size(); ++i) {
            // Multiplies g by (x + alpha^e): the x term shifts every coefficient up one place, and
            // the alpha^e term scales it in place.
            n[i + 1] ^= g[i];
            n[i] ^= Mul(t, g[i], t.exp[e]);
        }
        g.swap(n);
    }
    // g has kGenDegree + 1 coefficients, each 0 or 1.
    Poly192 gen;
    for (size_t i = 0; i < g.size(); ++i) {
        if (g[i]) gen.w[i / 64] |= uint64_t{1} << (i % 64);
    }

    t.genLo = gen.w[0];
    t.genHi = gen.w[1];
    // floor(x^167 / g) by long division.
    Poly192 rem;
    rem.w[2] = uint64_t{1} << (167 - 128);
    uint64_t quotient = 0;
    // The quotient has degree 167 - 104 = 63, so one word holds it.
    for (int i = 167; i >= kGenDegree; --i) {
        if (!rem.Bit(i)) continue;
        const int sh = i - kGenDegree;
        quotient |= uint64_t{1} << sh;
        for (int b = 0; b <= kGenDegree; ++b) {
            if (gen.Bit(b)) rem.w[(b + sh) / 64] ^= uint64_t{1} << ((b + sh) % 64);
        }
    }
    t.barrett = quotient;

    // x^n mod g for n = 0 .. 64 * 71, by repeated multiplication by x.
    const int maxPow = 64 * (kWordsPadded - 1) + 1;
    std::vector<Poly192> pw(maxPow + 1);
    pw[0].w[0] = 1;
    for (int n = 1; n <= maxPow; ++n) {
        Poly192 p = pw[n - 1];
        p.w[2] = (p.w[2] << 1) | (p.w[1] >> 63);
        p.w[1] = (p.w[1] << 1) | (p.w[0] >> 63);
        p.w[0] <<= 1;
        // A shift can raise the degree only to 104, so one subtraction of g keeps every entry
        // below degree 104.
        if (p.Bit(kGenDegree)) {
            for (int i = 0; i < 3; ++i)
                p.w[i] ^= gen.w[i];
        }
        pw[n] = p;
    }
    for (int i = 0; i < kWordsPadded; ++i) {
        t.wordLo[i] = i < kWords ? pw[64 * i].w[0] : 0;
        t.wordHi[i] = i < kWords ? pw[64 * i].w[1] : 0;
    }
    for (int i = 2; i < kWords; ++i) {
        t.wideLo[i - 2] = t.wordLo[i];
        t.wideHi[i - 2] = t.wordHi[i];
    }
    // Remainders are linear, so the entry for byte b is the XOR of the powers for its set bits.
    for (int b = 0; b < 256; ++b) {
        uint64_t lo = 0, hi = 0;
        for (int i = 0; i < 8; ++i) {
            if (b & (1 << i)) {
                lo ^= pw[kGenDegree + i].w[0];
                hi ^= pw[kGenDegree + i].w[1];
            }
        }
        t.top[b][0] = lo;
        t.top[b][1] = hi;
        for (int k = 0; k < 8; ++k) {
            lo = hi = 0;
            for (int i = 0; i < 8; ++i) {
                if (b & (1 << i)) {
                    lo ^= pw[128 + 8 * k + i].w[0];
                    hi ^= pw[128 + 8 * k + i].w[1];
                }
            }
            t.slice[k][b][0] = lo;
            t.slice[k][b][1] = hi;
        }
    }

    // Nibble k covers remainder bits 4k..4k+3, and bit n adds alpha^(j n) to syndrome Sj, here
    // with j = 2s + 1.
    for (int k = 0; k < 26; ++k) {
        for (int v = 0; v < 16; ++v) {
            for (int s = 0; s < 8; ++s) {
                const int j = 2 * s + 1;
                unsigned x = 0;
                for (int b = 0; b < 4; ++b) {
                    if (v & (1 << b)) x ^= t.exp[(j * (4 * k + b)) % kOrder];
                }
                t.syn[k][v][s] = static_cast<uint16_t>(x);
            }
        }
    }

    std::memset(t.quad, 0, sizeof t.quad);
    // y and y ^ 1 give the same y^2 + y. Starting at 2 skips 0 and 1, which both give c = 0, so
    // each solvable c keeps its smallest root above 1.
    for (unsigned y = 2; y <= static_cast<unsigned>(kOrder); ++y) {
        const unsigned c = Mul(t, y, y) ^ y;
        if (t.quad[c] == 0) t.quad[c] = static_cast<uint16_t>(y);
    }

    for (int k = 0; k <= kT; ++k) {
        // alpha^(-32 k) is taken as a positive exponent. The 13-bit product is split into three
        // nibbles plus bit 12, so byte shuffles can look each part up in a 16-entry table.
        const unsigned step = t.exp[(kOrder - (32 * k) % kOrder) % kOrder];
        for (int p = 0; p < 3; ++p) {
            for (unsigned v = 0; v < 16; ++v) {
                const unsigned prod = Mul(t, v << (4 * p), step);
                t.nibbleStep[k][p][0][v] = static_cast<uint8_t>(prod & 0xFF);
                t.nibbleStep[k][p][1][v] = static_cast<uint8_t>(prod >> 8);
            }
        }
        const unsigned top = Mul(t, 1u << 12, step);
        t.topBitStep[k][0] = static_cast<uint8_t>(top & 0xFF);
        t.topBitStep[k][1] = static_cast<uint8_t>(top >> 8);
    }

    for (int e = 0; e < 13; ++e)
        BuildMatrix(t, t.exp[e], t.unitMatrix[e]);
    for (int k = 0; k <= kT; ++k) {
        BuildMatrix(t, t.exp[(kOrder - (64 * k) % kOrder) % kOrder], t.stepMatrix[k]);
        for (int lane = 0; lane < 64; ++lane) {
            const unsigned p = t.exp[(kOrder - (k * lane) % kOrder) % kOrder];
            t.powLo[k][lane] = static_cast<uint8_t>(p & 0xFF);
            t.powHi[k][lane] = static_cast<uint8_t>(p >> 8);
        }
    }
}

uint64_t LoadWord(const uint8_t* codeword, int i) {
    uint64_t w = 0;
    const size_t off = static_cast<size_t>(i) * 8;
    // Word 65 starts at byte 520 with only 5 bytes left, so its upper bytes stay zero. On a
    // little-endian host, bit p of the codeword becomes bit p % 64 of word p / 64.
    std::memcpy(&w, codeword + off, std::min<size_t>(8, kCodewordBytes - off));
    return w;
}

// Horner's rule from the top word down, keeping a 128-bit state.
Remainder RemainderTable(const Tables& t, const uint8_t* codeword) {
    uint64_t hi = 0;
    uint64_t lo = LoadWord(codeword, kWords - 1);
    // Each step computes state * x^64 + next word. The low state word moves up unchanged, and each
    // byte k of the high word, now at bit 128 + 8k, folds back through slice[k]. The state stays
    // 128 bits wide until Reduce192 finishes it.
    for (int i = kWords - 2; i >= 0; --i) {
        uint64_t nlo = LoadWord(codeword, i);
        uint64_t nhi = lo;
        for (int k = 0; k < 8; ++k) {
            const uint64_t* e = t.slice[k][(hi >> (8 * k)) & 0xFF];
            nlo ^= e[0];
            nhi ^= e[1];
        }
        lo = nlo;
        hi = nhi;
    }
    return Reduce192(t, lo, hi, 0);
}

using RemainderFn = Remainder (*)(const Tables&, const uint8_t*);

RemainderFn SelectRemainder(BchRemainderPath path) {
    switch (path) {
        case BchRemainderPath::kVClmul:
            // A missing instruction set falls through to the next weaker path, ending at the table
            // path.
            if (CpuHasVClmul()) return RemainderVClmul;
            [[fallthrough]];
        case BchRemainderPath::kClmul:
            if (CpuHasClmul()) return RemainderClmul;
            [[fallthrough]];
        case BchRemainderPath::kTable:
            break;
    }
    return RemainderTable;
}

// Berlekamp's iteration in its table form, over all 16 syndromes (log form,
// s[1..16], -1 for zero). Leaves the locator in lambda[0..] and returns its
// degree; anything above 8 means uncorrectable.
int Berlekamp(const Tables& t, const int* s, uint16_t* lambda) {
    // Row u is step u. d holds its discrepancy in log form, l the locator degree, and ul the value
    // u - l that chooses the earlier row to combine with.
    constexpr int kSyn = 2 * kT;
    constexpr int kRows = kSyn + 2;
    constexpr int kCols = 32;  // the step that ends the loop can reach degree 24
    int d[kRows];
    int l[kRows];
    int ul[kRows];
    uint16_t elp[kRows][kCols] = {};
    d[0] = 0;
    d[1] = s[1];
    elp[0][0] = elp[1][0] = 1;
    l[0] = l[1] = 0;
    ul[0] = -1;
    ul[1] = 0;
    int u = 0;
    do {
        ++u;
        if (d[u] == -1) {
            l[u + 1] = l[u];
            std::memcpy(elp[u + 1], elp[u], sizeof(uint16_t) * (l[u] + 1));
        } else {
            int q = u - 1;
            // q becomes an earlier row with a nonzero discrepancy and the largest u - l. d[0] = 0
            // is log 1, so row 0 always qualifies.
            while (d[q] == -1 && q > 0)
                --q;
            if (q > 0) {
                for (int j = q - 1; j >= 0; --j) {
                    if (d[j] != -1 && ul[q] < ul[j]) q = j;
                }
            }
            l[u + 1] = std::max(l[u], l[q] + u - q);
            // This is d[u] / d[q] in log form, kept non-negative by adding the order. The new
            // locator is elp[u] + (d[u] / d[q]) x^(u-q) elp[q].
            const int scale = d[u] + kOrder - d[q];
            for (int i = 0; i <= l[q]; ++i) {
                if (elp[q][i] != 0) {
                    elp[u + 1][i + u - q] = t.exp[(scale + t.log[elp[q][i]]) % kOrder];
                }
            }
            for (int i = 0; i <= l[u]; ++i)
                elp[u + 1][i] ^= elp[u][i];
        }
        ul[u + 1] = u - l[u + 1];
        if (u < kSyn) {
            // The next discrepancy is S(u+1) plus the sum of locator coefficient i times S(u+1-i).
            // Log sums stay under 2 * 8191, so exp needs no modulo.
            unsigned acc = s[u + 1] != -1 ? t.exp[s[u + 1]] : 0;
            for (int i = 1; i <= l[u + 1]; ++i) {
                if (s[u + 1 - i] != -1 && elp[u + 1][i] != 0) {
                    acc ^= t.exp[s[u + 1 - i] + t.log[elp[u + 1][i]]];
                }
            }
            d[u + 1] = t.log[acc];
        }
    } while (u < kSyn && l[u + 1] <= kT);
    ++u;
    if (l[u] <= kT) std::memcpy(lambda, elp[u], sizeof(uint16_t) * (kT + 1));
    return l[u];
}

// Plain Chien search over n = 0 .. 4199 with running exponent indexes.
int SearchRootsTable(const Tables& t, const uint16_t* lambda, int degree, int* pos) {
    int idx[kT];
    int step[kT];
    int terms = 0;
    // Zero coefficients are left out. Each kept term's exponent falls by k per position, since
    // term k at x = alpha^-n is lambda_k alpha^(-k n).
    for (int k = 1; k <= degree; ++k) {
        if (lambda[k] == 0) continue;
        idx[terms] = t.log[lambda[k]];
        step[terms] = k;
        ++terms;
    }
    int found = 0;
    for (int n = 0; n < kBits; ++n) {
        unsigned v = 1;
        for (int i = 0; i < terms; ++i) {
            v ^= t.exp[idx[i]];
            idx[i] -= step[i];
            if (idx[i] < 0) idx[i] += kOrder;
        }
        if (v == 0) {
            // Every root is counted, but at most eight positions are stored, which is all pos has
            // room for.
            if (found < kT) pos[found] = n;
            ++found;
        }
    }
    return found;
}

int AddPosition(int n, int* pos, int found) {
    // A root past bit 4199 lies outside the codeword, so it is dropped uncounted, and Correct then
    // sees fewer roots than the degree.
    if (n >= kBits) return found;
    pos[found] = n;
    return found + 1;
}

}  // namespace

// Closed forms for degrees 1 and 2 (roots x = alpha^-n, so z = alpha^n solves
// the reversed polynomial); other cases go to the table search.
int SearchRootsScalar(const Tables& t, const uint16_t* lambda, int degree, int* pos) {
    if (degree == 1 && lambda[1] != 0) {
        // 1 + l1 x = 0 gives x = l1^-1, so the error bit is n = log l1.
        return AddPosition(t.log[lambda[1]], pos, 0);
    }
    if (degree == 2 && lambda[1] != 0 && lambda[2] != 0) {
        // z^2 + l1 z + l2 = 0; z = l1 y with y^2 + y = l2 / l1^2.
        const int l1 = t.log[lambda[1]];
        // c = l2 / l1^2 by logs, with the subtraction kept non-negative.
        const int c = t.exp[t.log[lambda[2]] + 2 * (kOrder - l1) % kOrder];
        const unsigned y = t.quad[c];
        // With no solution in the field there are no roots, and Correct rejects the word.
        if (y == 0) return 0;
        const int n1 = (t.log[y] + l1) % kOrder;
        // The two roots are y and y + 1, each scaled by l1.
        const int n2 = (t.log[y ^ 1] + l1) % kOrder;
        return AddPosition(n2, pos, AddPosition(n1, pos, 0));
    }
    return SearchRootsTable(t, lambda, degree, pos);
}

namespace {

int FindRoots(const Tables& t, const uint16_t* lambda, int degree, int* pos, BchRootPath path) {
    // Degrees 1 and 2 have closed forms unless a coefficient is zero.
    const bool closed =
        (degree == 1 && lambda[1] != 0) || (degree == 2 && lambda[1] != 0 && lambda[2] != 0);
    // The vector searches run only when no closed form applies. A GFNI request falls back to AVX2
    // and then to the scalar path when the processor lacks it.
    if (!closed && path == BchRootPath::kGfniAvx512 && CpuHasGfniAvx512()) {
        return SearchRootsGfniAvx512(t, lambda, degree, pos);
    }
    if (!closed && (path == BchRootPath::kGfniAvx512 || path == BchRootPath::kAvx2) &&
        CpuHasAvx2()) {
        return SearchRootsAvx2(t, lambda, degree, pos);
    }
    return SearchRootsScalar(t, lambda, degree, pos);
}

// The slow path, for words that are not codewords.
int Correct(const Tables& t, uint8_t* codeword, const Remainder& r, BchRootPath rootPath) {
    // Syndromes of the word equal those of its remainder, since the generator
    // vanishes at alpha^1 .. alpha^16. Even ones are squares of odd ones.
    unsigned odd[8] = {};
    for (int k = 0; k < 26; ++k) {
        // Nibbles 0..15 come from lo, and 16..25 come from the 40 bits of hi.
        const unsigned v = k < 16 ? (r.lo >> (4 * k)) & 15 : (r.hi >> (4 * (k - 16))) & 15;
        for (int i = 0; i < 8; ++i)
            odd[i] ^= t.syn[k][v][i];
    }
    int s[2 * kT + 1];
    for (int i = 0; i < 8; ++i)
        s[2 * i + 1] = t.log[odd[i]];
    for (int j = 2; j <= 2 * kT; j += 2) {
        // S2i = Si^2, so its log doubles: s[6] comes from s[3], and s[4] from s[2].
        s[j] = s[j / 2] == -1 ? -1 : (2 * s[j / 2]) % kOrder;
    }

    uint16_t lambda[kT + 1];
    const int degree = Berlekamp(t, s, lambda);
    // A degree above 8, like a root count that differs from the degree below, returns -1 before
    // any bit is flipped.
    if (degree > kT) return -1;

    int pos[kT];
    const int found = FindRoots(t, lambda, degree, pos, rootPath);
    if (found != degree) return -1;
    for (int i = 0; i < found; ++i) {
        // Position p is bit p % 8 of byte p / 8, counting the parity bytes first.
        codeword[pos[i] / 8] ^= static_cast<uint8_t>(1u << (pos[i] % 8));
    }
    return 1;
}

struct Selected {
    const Tables* tables;
    RemainderFn remainder;
    BchRootPath roots;
};

const Selected& Best() {
    // Initialized on the first call only, so the processor is queried once. Concurrent first
    // callers wait, as the language guarantees for function-local statics.
    static const Selected best{
        &GetTables(),
        SelectRemainder(BchRemainderPath::kVClmul),
        CpuHasGfniAvx512() ? BchRootPath::kGfniAvx512
        : CpuHasAvx2()     ? BchRootPath::kAvx2
                           : BchRootPath::kScalar,
    };
    return best;
}

int Decode(const Selected& s, uint8_t* codeword) {
    const Remainder r = s.remainder(*s.tables, codeword);
    // A zero remainder means the word is a codeword: nothing is touched and 0 is returned.
    if (r.lo == 0 && r.hi == 0) return 0;
    return Correct(*s.tables, codeword, r, s.roots);
}

}  // namespace

const Tables& GetTables() {
    // The large tables live in static storage and are built once by the initializing lambda.
    static const Tables* tables = [] {
        static Tables storage;
        Build(storage);
        return &storage;
    }();
    return *tables;
}

Remainder Reduce192(const Tables& t, uint64_t w0, uint64_t w1, uint64_t w2) {
    uint64_t w[4] = {w0, w1, w2, 0};
    // Bytes 13..23 hold bits 104..191. Working from the top down, each nonzero byte is cleared and
    // b * x^104 mod g is added back, shifted to that byte. This can only set bits in lower bytes,
    // which are handled later. For example, byte 23 shifts by 80 bits, which is word 1, bit 16.
    for (int m = 23; m >= 13; --m) {
        const unsigned b = (w[m / 8] >> (8 * (m % 8))) & 0xFF;
        if (b == 0) continue;
        w[m / 8] &= ~(uint64_t{0xFF} << (8 * (m % 8)));
        const int sh = 8 * (m - 13);
        const int ws = sh / 64;
        const int bs = sh % 64;
        const uint64_t e0 = t.top[b][0];
        const uint64_t e1 = t.top[b][1];
        w[ws] ^= e0 << bs;
        // The part shifted past 64 bits goes to the next word. bs = 0 would mean a 64-bit shift,
        // so it is tested first.
        w[ws + 1] ^= (bs ? e0 >> (64 - bs) : 0) ^ (e1 << bs);
        w[ws + 2] ^= bs ? e1 >> (64 - bs) : 0;
    }
    return {w[0], w[1]};
}

#if !QIRANO_BCH_X86
// Without the x86 paths, every feature test is false and the vector entry points run the table
// versions.
bool CpuHasClmul() {
    return false;
}
bool CpuHasVClmul() {
    return false;
}
bool CpuHasAvx2() {
    return false;
}
bool CpuHasGfniAvx512() {
    return false;
}
Remainder RemainderClmul(const Tables& t, const uint8_t* c) {
    return RemainderTable(t, c);
}
Remainder RemainderVClmul(const Tables& t, const uint8_t* c) {
    return RemainderTable(t, c);
}
int SearchRootsGfniAvx512(const Tables& t, const uint16_t* lambda, int degree, int* pos) {
    return SearchRootsTable(t, lambda, degree, pos);
}
int SearchRootsAvx2(const Tables& t, const uint16_t* lambda, int degree, int* pos) {
    return SearchRootsTable(t, lambda, degree, pos);
}
#endif

}  // namespace bch_detail

int DecodeSector(uint8_t* codeword) {
    return bch_detail::Decode(bch_detail::Best(), codeword);
}

int DecodeSectorUsing(uint8_t* codeword, BchRemainderPath rem, BchRootPath roots) {
    // The root path is passed as asked, and FindRoots still checks the processor before it uses a
    // vector search.
    const bch_detail::Selected s{&bch_detail::GetTables(), bch_detail::SelectRemainder(rem), roots};
    return bch_detail::Decode(s, codeword);
}

bool BchPathAvailable(BchRemainderPath path) {
    switch (path) {
        case BchRemainderPath::kTable:
            return true;
        case BchRemainderPath::kClmul:
            return bch_detail::CpuHasClmul();
        case BchRemainderPath::kVClmul:
            return bch_detail::CpuHasVClmul();
    }
    return false;
}

bool BchPathAvailable(BchRootPath path) {
    switch (path) {
        case BchRootPath::kScalar:
            return true;
        case BchRootPath::kAvx2:
            return bch_detail::CpuHasAvx2();
        case BchRootPath::kGfniAvx512:
            return bch_detail::CpuHasGfniAvx512();
    }
    return false;
}

void ComputeSectorParity(const uint8_t* data, size_t n, uint8_t parity[13]) {
    uint8_t cw[kCodewordBytes];
    std::memset(cw, 0, kSectorParityBytes);
    // The codeword is data * x^104 with zero parity. Its remainder r makes data * x^104 + r a
    // multiple of g, since subtraction is XOR.
    std::memset(cw + kSectorParityBytes, 0xFF, kSectorDataBytes);
    // Longer input is cut to 512 bytes; with n = 0 the sector is all 0xFF.
    n = std::min(n, kSectorDataBytes);
    if (n > 0) std::memcpy(cw + kSectorParityBytes, data, n);
    const bch_detail::Selected& best = bch_detail::Best();
    const bch_detail::Remainder r = best.remainder(*best.tables, cw);
    for (int i = 0; i < 8; ++i)
        parity[i] = static_cast<uint8_t>(r.lo >> (8 * i));
    // The 104 remainder bits fill parity bytes 0..7 from lo and bytes 8..12 from the low 40 bits
    // of hi.
    for (int i = 0; i < 5; ++i)
        parity[8 + i] = static_cast<uint8_t>(r.hi >> (8 * i));
}

}  // namespace qirano
