/*
 * Corrects up to eight bit errors in one 525-byte BCH codeword over GF(2^13), changing the
 * codeword in place. GetTables builds, once on first use, the exponent and log tables and a
 * per-nibble syndrome table that DecodeSector XORs together to get 16 syndromes. A Berlekamp
 * iteration turns them into an error locator, and SearchRoots tests the locator at every bit
 * position. The result is 0 when every syndrome is zero, 1 after the found bits are flipped, and
 * -1 when the locator's degree exceeds eight or its roots in range do not match that degree.
 */
#include "device/reference/bch_reference.h"

#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace qirano::bch_reference {
namespace {

constexpr int kOrder = 8191;          // multiplicative order of alpha
constexpr int kPoly = 0x201B;         // x^13 + x^4 + x^3 + x + 1
constexpr int kExpSize = 9 * kOrder;  // lets the search add eight exponents unreduced
// 1050 nibbles hold the 4200 codeword bits; bit n is bit n % 8 of byte n / 8.
constexpr int kNibbles = 1050;
constexpr int kBits = 4200;
constexpr int kT = 8;
constexpr int kSyn = 2 * kT;

// exp[i] is alpha^i and log inverts it. syn holds, for each nibble index and nibble value, that
// nibble's share of all 16 syndromes.
struct Tables {
    std::vector<uint16_t> exp = std::vector<uint16_t>(kExpSize);
    std::vector<int16_t> log = std::vector<int16_t>(kOrder + 1);
    // syn[(k * 16 + v) * 16 + (j - 1)]
    std::vector<uint16_t> syn = std::vector<uint16_t>(kNibbles * 16 * kSyn);

    Tables() {
        int a = 1;
        for (int i = 0; i < kOrder; ++i) {
            exp[i] = static_cast<uint16_t>(a);
            log[a] = static_cast<int16_t>(i);
            a <<= 1;
            // When a shift reaches bit 13, XOR with the polynomial keeps the element within 13
            // bits.
            if (a & 0x2000) a ^= kPoly;
        }
        // Zero has no logarithm. Every user reads -1 as the zero element.
        log[0] = -1;
        for (int i = kOrder; i < kExpSize; ++i)
            exp[i] = exp[i - kOrder];
        for (int k = 0; k < kNibbles; ++k) {
            for (int v = 0; v < 16; ++v) {
                for (int j = 1; j <= kSyn; ++j) {
                    uint16_t s = 0;
                    for (int b = 0; b < 4; ++b) {
                        // Set bit b of nibble k sits at bit position 4k+b, so it adds
                        // alpha^(j*(4k+b)) to syndrome j.
                        if (v & (1 << b)) s ^= exp[(j * (4 * k + b)) % kOrder];
                    }
                    syn[(k * 16 + v) * kSyn + (j - 1)] = s;
                }
            }
        }
    }
};

const Tables& GetTables() {
    static const Tables tables;
    return tables;
}

// Counts the roots of the locator at alpha^-n for n = 4199 .. 0 with L running
// exponent indexes, one per coefficient; positions go to pos in search order.
template <int L>
int SearchRoots(const Tables& t, const int* lambdaLog, int* pos) {
    int idx[L];
    bool use[L];
    for (int k = 0; k < L; ++k) {
        use[k] = lambdaLog[k + 1] >= 0;
        // This is the exponent of the coefficient times alpha^(-(k+1)*4199). Each step toward
        // lower n adds k+1, so for k = 7 the index peaks at 8190 + 8*(3992+4199) = 73718, inside
        // kExpSize.
        idx[k] = use[k] ? lambdaLog[k + 1] + (k + 1) * (kOrder - (kBits - 1)) : 0;
    }
    int found = 0;
    for (int n = kBits - 1; n >= 0; --n) {
        // Starts from the constant term, which is 1. Zero means alpha^-n is a root.
        unsigned v = 1;
        for (int k = 0; k < L; ++k) {
            if (use[k]) {
                v ^= t.exp[idx[k]];
                idx[k] += k + 1;
            }
        }
        if (v == 0) {
            // Counting continues past kT so the caller can tell extra roots from a full set.
            if (found < kT) pos[found] = n;
            ++found;
        }
    }
    return found;
}

}  // namespace

int DecodeSector(uint8_t* codeword) {
    const Tables& t = GetTables();

    // 1. Syndromes from the nibble table.
    uint16_t syn[kSyn] = {};
    for (int k = 0; k < kNibbles; ++k) {
        // An even k is the low nibble of its byte, an odd k the high one.
        const int v = (k & 1) ? codeword[k / 2] >> 4 : codeword[k / 2] & 15;
        const uint16_t* e = &t.syn[(k * 16 + v) * kSyn];
        for (int j = 0; j < kSyn; ++j)
            syn[j] ^= e[j];
    }
    int s[kSyn + 1];  // log form, s[1] .. s[16]
    bool any = false;
    for (int j = 1; j <= kSyn; ++j) {
        s[j] = t.log[syn[j - 1]];
        any |= s[j] != -1;
    }
    // 2.
    if (!any) return 0;

    // 3. Berlekamp's iteration. A locator can reach degree 24 in the step that
    // ends the loop, so the rows are wider than the eight coefficients used.
    constexpr int kRows = kSyn + 2;
    constexpr int kCols = 32;
    int d[kRows];
    int l[kRows];
    int ul[kRows];
    uint16_t elp[kRows][kCols] = {};
    d[0] = 0;
    d[1] = s[1];
    elp[0][0] = 1;
    elp[1][0] = 1;
    l[0] = l[1] = 0;
    ul[0] = -1;
    ul[1] = 0;
    int u = 0;
    do {
        ++u;
        // d is the discrepancy in log form, so -1 means zero and the locator carries over.
        if (d[u] == -1) {
            l[u + 1] = l[u];
            for (int i = 0; i <= l[u]; ++i)
                elp[u + 1][i] = elp[u][i];
        } else {
            // Chooses the earlier step with a nonzero discrepancy and the largest u - l.
            int q = u - 1;
            while (d[q] == -1 && q > 0)
                --q;
            if (q > 0) {
                for (int j = q - 1; j >= 0; --j) {
                    if (d[j] != -1 && ul[q] < ul[j]) q = j;
                }
            }
            l[u + 1] = l[u] > l[q] + u - q ? l[u] : l[q] + u - q;
            for (int i = 0; i <= l[q]; ++i) {
                if (elp[q][i] != 0) {
                    // Adds (d[u]/d[q]) * x^(u-q) * elp[q] to the row, then XORs in elp[u].
                    elp[u + 1][i + u - q] =
                        t.exp[(d[u] + kOrder - d[q] + t.log[elp[q][i]]) % kOrder];
                }
            }
            for (int i = 0; i <= l[u]; ++i)
                elp[u + 1][i] ^= elp[u][i];
        }
        ul[u + 1] = u - l[u + 1];
        // The next discrepancy is needed only while syndromes remain. The loop also stops once the
        // degree exceeds kT.
        if (u < kSyn) {
            unsigned acc = s[u + 1] != -1 ? t.exp[s[u + 1]] : 0;
            for (int i = 1; i <= l[u + 1]; ++i) {
                if (s[u + 1 - i] != -1 && elp[u + 1][i] != 0) {
                    acc ^= t.exp[(s[u + 1 - i] + t.log[elp[u + 1][i]]) % kOrder];
                }
            }
            d[u + 1] = t.log[acc];
        }
    } while (u < kSyn && l[u + 1] <= kT);
    // Moves u to the row written last, which holds the final locator.
    ++u;
    const int degree = l[u];

    // 4.
    if (degree > kT) return -1;

    // 5. Root search, one unrolled variant per degree.
    int lambdaLog[kT + 1];
    for (int k = 0; k <= degree; ++k)
        lambdaLog[k] = t.log[elp[u][k]];
    int pos[kT];
    int found = 0;
    switch (degree) {
        case 1:
            found = SearchRoots<1>(t, lambdaLog, pos);
            break;
        case 2:
            found = SearchRoots<2>(t, lambdaLog, pos);
            break;
        case 3:
            found = SearchRoots<3>(t, lambdaLog, pos);
            break;
        case 4:
            found = SearchRoots<4>(t, lambdaLog, pos);
            break;
        case 5:
            found = SearchRoots<5>(t, lambdaLog, pos);
            break;
        case 6:
            found = SearchRoots<6>(t, lambdaLog, pos);
            break;
        case 7:
            found = SearchRoots<7>(t, lambdaLog, pos);
            break;
        case 8:
            found = SearchRoots<8>(t, lambdaLog, pos);
            break;
        default:
            break;
    }

    // 6.
    if (found != degree) return -1;

    // 7.
    for (int i = 0; i < found; ++i)
        codeword[pos[i] / 8] ^= static_cast<uint8_t>(1u << (pos[i] % 8));
    return 1;
}

}  // namespace qirano::bch_reference
