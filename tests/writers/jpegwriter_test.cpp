// The capture encoder: byte-identical kernels, the file layout, and what an
// independent decoder (libjpeg-turbo) makes of the files.

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "core/jpegwriter.h"
#include "core/literal/jpegliteral.h"
#include "support/tempdir.h"
#include "support/testpictures.h"

namespace qirano {
namespace {

using testing::NoisePicture;
using testing::Picture;
using testing::SmoothPicture;
using testing::UniformPicture;

// Black and white following the signs of cos((2x+1)u pi/16) cos((2y+1)v pi/16):
// the largest coefficient (u, v) a block can have.
Picture CosineSignPicture(int width, int height, int u, int v) {
    // The picture starts all black and a pixel turns white only where the cosine product is
    // positive. Because x and y are taken mod 8, every 8x8 block carries the same sign pattern.
    // Note that u follows the row and v follows the column. For (0,4) each row reads white, black,
    // black, white, white, black, black, white, since cos(pi/4) > 0, cos(3pi/4) < 0, cos(5pi/4) <
    // 0 and cos(7pi/4) > 0.
    Picture p = UniformPicture(width, height, 0, 0, 0);
    const double pi = 3.14159265358979323846;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double c = std::cos((2 * (y % 8) + 1) * u * pi / 16) *
                             std::cos((2 * (x % 8) + 1) * v * pi / 16);
            // All three channels get 255, so each pixel is pure white or pure black and no colour
            // conversion blurs the pattern.
            if (c > 0) std::fill_n(p.At(x, y), 3, 255);
        }
    return p;
}

// Goes through the public writer API with only width and height set on the header. Failures are
// recorded with EXPECT rather than ASSERT, so the caller still gets whatever out holds.
std::vector<uint8_t> EncodeWith(const Picture& p, DctKernel kernel) {
    JpegWriter w;
    w.SetKernel(kernel);
    BitmapHeader h;
    h.width = p.width;
    h.height = p.height;
    EXPECT_EQ(w.SetImage(h, p.bgr.data(), p.bgr.size()), 0);
    std::vector<uint8_t> out;
    EXPECT_EQ(w.Encode(out), 0);
    return out;
}

// ---- segment layout -------------------------------------------------------

struct Segment {
    // The byte after 0xFF, e.g. 0xDB for DQT or 0xC4 for DHT.
    uint8_t marker;
    std::vector<uint8_t> body;  // after the length field
};

struct Layout {
    // SOI is stored with an empty body because it has no length field.
    std::vector<Segment> segments;  // SOI .. SOS, in file order
    // This is an index into the file just past the SOS header.
    size_t scanStart = 0;           // first byte of the entropy-coded data
};

// Walks the marker segments that follow SOI. Each big-endian length counts its own two bytes but
// not the marker, so the next segment starts at p + 2 + len. A DQT holding one 8-bit table has len
// 67 and a 65-byte body. The result is nullopt when SOI is missing, when a byte where a marker
// belongs is not 0xFF, when a length is under 2 or runs past the end, or when no SOS appears.
std::optional<Layout> ParseLayout(const std::vector<uint8_t>& f) {
    Layout l;
    if (f.size() < 4 || f[0] != 0xFF || f[1] != 0xD8) return std::nullopt;
    l.segments.push_back({0xD8, {}});
    size_t p = 2;
    while (p + 4 <= f.size()) {
        if (f[p] != 0xFF) return std::nullopt;
        const uint8_t m = f[p + 1];
        const size_t len = static_cast<size_t>(f[p + 2]) << 8 | f[p + 3];
        if (len < 2 || p + 2 + len > f.size()) return std::nullopt;
        // The body runs from p + 4 to p + 2 + len, which is len - 2 bytes.
        l.segments.push_back({m, std::vector<uint8_t>(f.begin() + p + 4, f.begin() + p + 2 + len)});
        p += 2 + len;
        // Parsing stops at SOS because entropy-coded data follows it and has no segment structure.
        if (m == 0xDA) {
            l.scanStart = p;
            return l;
        }
    }
    return std::nullopt;
}

// The key is the pair (length, code), so codes such as 0 of length 2 and 0 of length 3 stay apart.
struct HuffDecoder {
    // code -> symbol per length
    std::map<std::pair<int, uint32_t>, uint8_t> codes;
};

// Reads every table packed in one DHT body. Each table has a class/id byte (0x00 and 0x01 for DC,
// 0x10 and 0x11 for AC), 16 counts of codes per length, then the symbols. Codes are assigned
// canonically: consecutive values within a length, then one left shift before the next length.
// With counts 0, 1, 2 for lengths 1 to 3, the first symbol gets 00 and the next two get 010 and
// 011. If the counts outrun the body, body.at throws.
std::map<int, HuffDecoder> ReadDht(const std::vector<uint8_t>& body) {
    std::map<int, HuffDecoder> tables;  // key: class << 4 | id
    size_t p = 0;
    // The 17 bytes are the class/id byte and the 16 counts.
    while (p + 17 <= body.size()) {
        const int key = body[p];
        const uint8_t* bits = &body[p + 1];
        size_t v = p + 17;
        uint32_t code = 0;
        HuffDecoder d;
        for (int len = 1; len <= 16; ++len) {
            for (int i = 0; i < bits[len - 1]; ++i)
                d.codes[{len, code++}] = body.at(v++);
            code <<= 1;
        }
        // A later table with the same key replaces the earlier one.
        tables[key] = d;
        p = v;
    }
    return tables;
}

// Walks the entropy-coded data with the file's own tables: counts the
// blocks and checks stuffing, the zero fill bits and the trailing EOI.
struct ScanWalk {
    // Counts fully decoded blocks; the count stops growing at the first decoding failure.
    long blocks = 0;
    bool endsWithEoi = false;
    bool fillBitsZero = false;
    bool stuffingOk = true;
    // Each entry adds the decoded difference to that component's predictor.
    std::vector<int> dcValues;  // reconstructed quantised DC per block
};

// Decodes expectedBlocks blocks and cycles the components Y, Cb, Cr one block each, which matches
// 1x1 sampling. Y uses tables 0x00/0x10 and both chroma components use 0x01/0x11. Running past the
// end, a marker, an unknown code or a missing table ends the walk with the partial counts. After a
// complete walk, the rest of the last byte must be zero bits and EOI must close the file.
ScanWalk WalkScan(const std::vector<uint8_t>& f, size_t start,
                  const std::map<int, HuffDecoder>& tables, long expectedBlocks) {
    ScanWalk w;
    size_t p = start;
    // bitPos 8 means the current byte is used up, so the first call loads a byte.
    int bitPos = 8;
    uint8_t cur = 0;
    auto nextBit = [&]() -> int {
        if (bitPos == 8) {
            if (p >= f.size()) throw std::runtime_error("scan runs past the file");
            cur = f[p++];
            // Inside entropy data a 0xFF must be followed by a stuffed 0x00, which is skipped.
            // Anything else counts as a marker.
            if (cur == 0xFF) {
                if (p >= f.size() || f[p] != 0x00) {
                    w.stuffingOk = false;
                    throw std::runtime_error("marker inside the scan");
                }
                ++p;
            }
            bitPos = 0;
        }
        // Bits are read most significant first.
        return (cur >> (7 - bitPos++)) & 1;
    };
    // Lengthens the code one bit at a time and looks it up at each length. Canonical codes are
    // prefix-free, so the first hit is the symbol. No match within 16 bits throws.
    auto decode = [&](const HuffDecoder& d) {
        uint32_t code = 0;
        for (int len = 1; len <= 16; ++len) {
            code = code << 1 | static_cast<uint32_t>(nextBit());
            auto it = d.codes.find({len, code});
            if (it != d.codes.end()) return static_cast<int>(it->second);
        }
        throw std::runtime_error("no such code");
    };
    // Reads size raw bits and applies the JPEG sign rule: if the top bit is clear, the value is
    // negative. For size 3, bits 010 give 2 - 7 = -5 and bits 110 give 6. Size 0 reads nothing and
    // gives 0.
    auto extend = [&](int size) {
        int v = 0;
        for (int i = 0; i < size; ++i)
            v = v << 1 | nextBit();
        if (size > 0 && v < (1 << (size - 1))) v -= (1 << size) - 1;
        return v;
    };
    // Each component's DC predictor starts at zero, as at the start of a scan without restarts.
    int pred[3] = {0, 0, 0};
    try {
        while (w.blocks < expectedBlocks) {
            const int c = static_cast<int>(w.blocks % 3);
            const int t = c == 0 ? 0 : 1;
            pred[c] += extend(decode(tables.at(t)));
            w.dcValues.push_back(pred[c]);
            // The high nibble of an AC symbol is a run of zeros and the low nibble is a bit size.
            // 0x00 (end of block) stops the block and 0xF0 skips 16 zeros. For example, 0x32 skips
            // three zeros, reads two bits and moves k on by four. A block with no end-of-block
            // symbol ends once k reaches 64.
            for (int k = 1; k < 64;) {
                const int s = decode(tables.at(0x10 | t));
                if (s == 0x00) break;
                if (s == 0xF0) {
                    k += 16;
                    continue;
                }
                k += s >> 4;
                extend(s & 15);
                ++k;
            }
            ++w.blocks;
        }
    } catch (const std::exception&) {
        return w;
    }
    w.fillBitsZero = true;
    // When bitPos is already 8, the last byte was used in full and there are no fill bits to
    // check.
    while (bitPos < 8)
        if (nextBit() != 0) w.fillBitsZero = false;
    // EOI must be exactly the last two bytes, with nothing after it.
    w.endsWithEoi = p + 2 == f.size() && f[p] == 0xFF && f[p + 1] == 0xD9;
    return w;
}

// ---- libjpeg-turbo --------------------------------------------------------

struct Decoded {
    int width = 0, height = 0;
    std::vector<uint8_t> bgrTopDown;
};

// Reads the header for the size, then decodes into packed BGR with the top row first using
// libjpeg-turbo's accurate DCT. A failure at either step gives nullopt, and the handle is
// destroyed in both cases.
std::optional<Decoded> DecodeWithTurbo(const std::vector<uint8_t>& jpeg) {
    tjhandle h = tjInitDecompress();
    int w = 0, hgt = 0, sub = 0, cs = 0;
    Decoded d;
    bool ok = tjDecompressHeader3(h, jpeg.data(), jpeg.size(), &w, &hgt, &sub, &cs) == 0;
    if (ok) {
        d.width = w;
        d.height = hgt;
        // A pitch of 0 tells turbojpeg the rows are packed, w * 3 bytes each.
        d.bgrTopDown.resize(static_cast<size_t>(w) * hgt * 3);
        ok = tjDecompress2(h, jpeg.data(), jpeg.size(), d.bgrTopDown.data(), w, 0, hgt, TJPF_BGR,
                           TJFLAG_ACCURATEDCT) == 0;
    }
    tjDestroy(h);
    if (!ok) return std::nullopt;
    return d;
}

// Makes the reference encoding with libjpeg-turbo at the given quality with 4:4:4 sampling.
// TJFLAG_BOTTOMUP tells it the source rows run bottom to top. The result is empty if compression
// fails.
std::vector<uint8_t> CompressWithTurbo(const Picture& p, int quality) {
    tjhandle h = tjInitCompress();
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    std::vector<uint8_t> out;
    if (tjCompress2(h, p.bgr.data(), p.width, 0, p.height, TJPF_BGR, &buf, &size, TJSAMP_444,
                    quality, TJFLAG_BOTTOMUP) == 0)
        out.assign(buf, buf + size);
    tjFree(buf);
    tjDestroy(h);
    return out;
}

struct CoefficientView {
    int widthInBlocks[3] = {};
    int heightInBlocks[3] = {};
    // The value is packed as h << 4 | v, so 0x11 means one sample per block in each direction.
    int sampling[3] = {};
    long warnings = 0;
    // These are the quantised coefficients of the top-left block, in the row-major order libjpeg
    // keeps in memory.
    std::vector<std::vector<int>> firstBlock;  // per component, natural order
};

// Uses libjpeg's coefficient interface, which gives the stored quantised values without an inverse
// DCT. For up to three components it collects block counts, sampling and the first block. The
// warning count, which libjpeg raises for things like corrupt data, is read before the
// decompressor is finished.
CoefficientView ReadCoefficients(const std::vector<uint8_t>& jpeg) {
    CoefficientView v;
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), jpeg.size());
    jpeg_read_header(&cinfo, TRUE);
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&cinfo);
    for (int c = 0; c < cinfo.num_components && c < 3; ++c) {
        const jpeg_component_info& ci = cinfo.comp_info[c];
        v.widthInBlocks[c] = static_cast<int>(ci.width_in_blocks);
        v.heightInBlocks[c] = static_cast<int>(ci.height_in_blocks);
        v.sampling[c] = ci.h_samp_factor << 4 | ci.v_samp_factor;
        // Asks for one block row, row 0, read-only.
        JBLOCKARRAY rows = (*cinfo.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&cinfo),
                                                            arrays[c], 0, 1, FALSE);
        v.firstBlock.emplace_back(rows[0][0], rows[0][0] + 64);
    }
    v.warnings = jerr.num_warnings;
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return v;
}

// ---- tests ----------------------------------------------------------------

std::vector<DctKernel> AvailableKernels() {
    std::vector<DctKernel> ks;
    for (DctKernel k : {DctKernel::Scalar, DctKernel::Sse2, DctKernel::Avx2, DctKernel::Avx512})
        if (DctKernelAvailable(k)) ks.push_back(k);
    return ks;
}

// The literal step-by-step encoder is the reference, and every available kernel and Auto must
// match it byte for byte. The cases cover sizes that are not multiples of 8 and so need padding,
// saturated colours at the edges of the range, and sign patterns that drive one coefficient to its
// largest value. 136 pixels is 17 blocks across.
TEST(JpegWriter, EveryKernelWritesTheBytesOfTheStepByStepEncoder) {
    struct Case {
        const char* name;
        Picture picture;
    };
    const Case cases[] = {
        {"noise 640x480", NoisePicture(640, 480, 7)},
        {"smooth 640x480", SmoothPicture(640, 480)},
        {"noise 1x1", NoisePicture(1, 1, 3)},
        {"noise 17x9", NoisePicture(17, 9, 11)},
        {"smooth 9x23", SmoothPicture(9, 23)},
        {"white 16x16", UniformPicture(16, 16, 255, 255, 255)},
        {"saturated blue 8x8", UniformPicture(8, 8, 255, 0, 0)},
        {"saturated red 24x8", UniformPicture(24, 8, 0, 0, 255)},
        {"black 16x16", UniformPicture(16, 16, 0, 0, 0)},
        {"largest (4,4) 32x16", CosineSignPicture(32, 16, 4, 4)},
        {"largest (1,7) 32x16", CosineSignPicture(32, 16, 1, 7)},
        {"largest (0,4) 136x8", CosineSignPicture(136, 8, 0, 4)},
    };
    // Without at least one kernel, the inner loop would check nothing.
    ASSERT_GE(AvailableKernels().size(), 1u);
    for (const auto& c : cases) {
        const auto expected = literal::EncodeJpegLiteral(
            c.picture.width, c.picture.height, c.picture.bgr.data(), c.picture.bgr.size());
        // An empty reference would make every comparison below meaningless.
        ASSERT_FALSE(expected.empty()) << c.name;
        for (DctKernel k : AvailableKernels())
            EXPECT_TRUE(EncodeWith(c.picture, k) == expected) << c.name << " " << DctKernelName(k);
        EXPECT_TRUE(EncodeWith(c.picture, DctKernel::Auto) == expected) << c.name;
    }
}

// The scalar kernel is the reference here. Seeds 100 to 139 give 40 noise pictures of 8 x 6 blocks
// each.
TEST(JpegWriter, KernelsAgreeOnManyRandomPictures) {
    // Random blocks reach coefficient sums whose truncation is closest to an
    // integer boundary; all kernels must round every step alike.
    for (uint32_t seed = 100; seed < 140; ++seed) {
        const Picture p = NoisePicture(64, 48, seed);
        const auto expected = EncodeWith(p, DctKernel::Scalar);
        for (DctKernel k : AvailableKernels())
            ASSERT_TRUE(EncodeWith(p, k) == expected) << seed << " " << DctKernelName(k);
    }
}

// Expects SOI, two DQT, one DHT, SOF0 (baseline) and SOS in that order, with no APP segment in
// between.
TEST(JpegWriter, SegmentsComeInTheFixedOrderWithoutJfif) {
    const auto f = EncodeWith(SmoothPicture(640, 480), DctKernel::Auto);
    const auto layout = ParseLayout(f);
    ASSERT_TRUE(layout.has_value());
    std::vector<uint8_t> markers;
    for (const auto& s : layout->segments)
        markers.push_back(s.marker);
    EXPECT_EQ(markers, (std::vector<uint8_t>{0xD8, 0xDB, 0xDB, 0xC4, 0xC0, 0xDA}));

    // Holds precision 8, then height and width big-endian (480 is 1, 224), then three components.
    // Each component has an id, 0x11 sampling and a quantisation table: 0 for Y and 1 for Cb and
    // Cr.
    const auto& sof = layout->segments[4].body;
    EXPECT_EQ(sof, (std::vector<uint8_t>{8, 480 >> 8, 480 & 255, 640 >> 8, 640 & 255, 3, 1, 0x11, 0,
                                         2, 0x11, 1, 3, 0x11, 1}));
    const auto& sos = layout->segments[5].body;
    // Gives the table selectors (0x00 for Y, 0x11 for chroma), then spectral range 0..63 and
    // approximation 0, as baseline requires.
    EXPECT_EQ(sos, (std::vector<uint8_t>{3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0}));
    // The first byte of each DQT body is precision and id: an 8-bit table 0, then table 1, one per
    // segment.
    EXPECT_EQ(layout->segments[1].body.at(0), 0);
    EXPECT_EQ(layout->segments[2].body.at(0), 1);
    const auto dht = ReadDht(layout->segments[3].body);
    // A single DHT segment carries all four tables.
    EXPECT_EQ(dht.size(), 4u);
    for (int key : {0x00, 0x10, 0x01, 0x11})
        EXPECT_EQ(dht.count(key), 1u) << key;
}

TEST(JpegWriter, TablesAreTheStandardOnesWithThreeLuminanceEntriesChanged) {
    // libjpeg-turbo at quality 50 writes the unscaled K.1/K.2 tables and,
    // without optimisation, the K.3 Huffman tables.
    const Picture p = SmoothPicture(16, 16);
    const auto ours = ParseLayout(EncodeWith(p, DctKernel::Auto));
    const auto theirs = ParseLayout(CompressWithTurbo(p, 50));
    ASSERT_TRUE(ours && theirs);
    std::map<int, std::vector<uint8_t>> theirQuant;
    std::map<int, HuffDecoder> theirHuff;
    for (const auto& s : theirs->segments) {
        // libjpeg-turbo may pack both tables in one DQT. Each entry is 65 bytes: the precision/id
        // byte and 64 values in stored order, keyed by that id byte.
        if (s.marker == 0xDB)
            for (size_t i = 0; i + 65 <= s.body.size(); i += 65)
                theirQuant[s.body[i]] =
                    std::vector<uint8_t>(s.body.begin() + i + 1, s.body.begin() + i + 65);
        if (s.marker == 0xC4)
            for (auto& [k, v] : ReadDht(s.body))
                theirHuff[k] = v;
    }
    ASSERT_EQ(theirQuant.size(), 2u);
    // Drops the precision/id byte so that only the 64 values are compared.
    std::vector<uint8_t> luminance(ours->segments[1].body.begin() + 1,
                                   ours->segments[1].body.end());
    std::vector<uint8_t> chrominance(ours->segments[2].body.begin() + 1,
                                     ours->segments[2].body.end());
    EXPECT_EQ(chrominance, theirQuant[1]);
    std::vector<uint8_t> expected = theirQuant[0];
    // The indices are positions in stored order. Only these three may differ; everything else must
    // equal the reference.
    expected[22] = 36;
    expected[42] = 66;
    expected[43] = 57;
    EXPECT_EQ(luminance, expected);
    EXPECT_NE(theirQuant[0][22], 36);  // the change is real

    const auto ourHuff = ReadDht(ours->segments[3].body);
    ASSERT_EQ(theirHuff.size(), 4u);
    // Compares the decoding maps, so code lengths and code values must both agree, not just symbol
    // sets.
    for (const auto& [k, v] : theirHuff)
        EXPECT_TRUE(ourHuff.at(k).codes == v.codes) << k;
}

// 640 / 8 = 80 and 480 / 8 = 60 blocks per component, and three blocks per MCU give 14400 blocks.
TEST(JpegWriter, FullFrameHoldsEightyBySixtyMcusOfThreeBlocks) {
    const auto f = EncodeWith(NoisePicture(640, 480, 42), DctKernel::Auto);
    const auto layout = ParseLayout(f);
    ASSERT_TRUE(layout.has_value());
    const auto tables = ReadDht(layout->segments[3].body);
    const ScanWalk w = WalkScan(f, layout->scanStart, tables, 80L * 60 * 3);
    EXPECT_EQ(w.blocks, 80L * 60 * 3);
    EXPECT_TRUE(w.stuffingOk);
    EXPECT_TRUE(w.fillBitsZero);
    EXPECT_TRUE(w.endsWithEoi);

    // libjpeg checks independently: each component is 80 x 60 blocks at 1x1 sampling with no
    // warnings.
    const CoefficientView v = ReadCoefficients(f);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(v.widthInBlocks[c], 80);
        EXPECT_EQ(v.heightInBlocks[c], 60);
        EXPECT_EQ(v.sampling[c], 0x11);
    }
    EXPECT_EQ(v.warnings, 0);
}

TEST(JpegWriter, PaddedPictureEndsCleanlyAndKeepsItsSize) {
    // Block counts round up. 13x7 gives 3 * 2 * 1 = 6 blocks and 641x479 gives 3 * 81 * 60 =
    // 14580.
    for (auto [w, h] : {std::pair{1, 1}, {13, 7}, {641, 479}}) {
        const auto f = EncodeWith(NoisePicture(w, h, 5), DctKernel::Auto);
        const auto layout = ParseLayout(f);
        ASSERT_TRUE(layout.has_value());
        const long blocks = 3L * ((w + 7) / 8) * ((h + 7) / 8);
        const ScanWalk s =
            WalkScan(f, layout->scanStart, ReadDht(layout->segments[3].body), blocks);
        EXPECT_EQ(s.blocks, blocks) << w << "x" << h;
        EXPECT_TRUE(s.fillBitsZero && s.endsWithEoi) << w << "x" << h;
        const auto d = DecodeWithTurbo(f);
        ASSERT_TRUE(d.has_value());
        // The decoded size must be the true size, not the padded one.
        EXPECT_EQ(d->width, w);
        EXPECT_EQ(d->height, h);
    }
}

TEST(JpegWriter, DecodesToTheSourceWithinTheQualityOfItsTables) {
    const Picture p = SmoothPicture(640, 480);
    const auto d = DecodeWithTurbo(EncodeWith(p, DctKernel::Auto));
    ASSERT_TRUE(d.has_value());
    ASSERT_EQ(d->width, 640);
    ASSERT_EQ(d->height, 480);
    double sumAbs = 0;
    int worst = 0;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            const uint8_t* src = const_cast<Picture&>(p).At(x, y);
            // The decoded buffer runs top-down with packed three-byte pixels.
            const uint8_t* dec = &d->bgrTopDown[(static_cast<size_t>(y) * 640 + x) * 3];
            for (int c = 0; c < 3; ++c) {
                const int e = std::abs(static_cast<int>(src[c]) - dec[c]);
                sumAbs += e;
                worst = std::max(worst, e);
            }
        }
    }
    const double mean = sumAbs / (640.0 * 480 * 3);
    // The quantisers are those of quality 50 and every coefficient is
    // truncated toward zero: a smooth frame loses a few levels on average.
    EXPECT_LT(mean, 4.0);
    EXPECT_LT(worst, 40);
    // The orientation is kept: the red ramp grows to the right, green downward.
    EXPECT_LT(d->bgrTopDown[2], d->bgrTopDown[(639) * 3 + 2]);
    EXPECT_LT(d->bgrTopDown[1], d->bgrTopDown[(static_cast<size_t>(479) * 640) * 3 + 1]);
}

TEST(JpegWriter, UniformBlocksCarryTheTruncatedDirectDctValues) {
    // DC = trunc(0.25 * 0.7071 * 0.7071 * 64 * level) / q, truncated toward
    // zero twice: black gives -1023 / 16 = -63 where exact cosines give -64.
    struct Case {
        uint8_t b, g, r;
        int y, cb, cr;
    };
    // Each 8x8 picture is exactly one block, so there is no padding, and a flat block must leave
    // every AC coefficient at zero.
    const Case cases[] = {{0, 0, 0, -63, 0, 0}, {255, 0, 0, -49, 59, -9}};
    for (const auto& c : cases) {
        const auto f = EncodeWith(UniformPicture(8, 8, c.b, c.g, c.r), DctKernel::Auto);
        const CoefficientView v = ReadCoefficients(f);
        ASSERT_EQ(v.firstBlock.size(), 3u);
        EXPECT_EQ(v.firstBlock[0][0], c.y);
        EXPECT_EQ(v.firstBlock[1][0], c.cb);
        EXPECT_EQ(v.firstBlock[2][0], c.cr);
        for (int comp = 0; comp < 3; ++comp)
            for (int k = 1; k < 64; ++k)
                EXPECT_EQ(v.firstBlock[comp][k], 0) << comp << " " << k;
    }
}

// Each case breaks one rule. SetImage must return -1, and a following Encode must also fail and
// leave out empty, so a refused picture leaves nothing to encode. px is large enough for every
// case, so only the rule under test fails.
TEST(JpegWriter, RefusesPicturesThatAreNotUnpadded24BitPixels) {
    const std::vector<uint8_t> px(640 * 480 * 4, 0);
    struct Case {
        const char* name;
        int32_t width, height;
        uint16_t bits;
        uint32_t compression;
        size_t bytes;
    };
    const Case cases[] = {
        {"32-bit", 640, 480, 32, 0, px.size()},
        {"8-bit", 640, 480, 8, 0, px.size()},
        {"compressed", 640, 480, 24, 1, px.size()},
        {"zero width", 0, 480, 24, 0, px.size()},
        {"top-down height", 640, -480, 24, 0, px.size()},
        {"too wide", 70000, 1, 24, 0, px.size()},
        {"one byte short", 640, 480, 24, 0, 640 * 480 * 3 - 1},
    };
    for (const auto& c : cases) {
        JpegWriter w;
        // Aggregate order is width, height, bit count, compression.
        BitmapHeader h{c.width, c.height, c.bits, c.compression};
        EXPECT_EQ(w.SetImage(h, px.data(), c.bytes), -1) << c.name;
        std::vector<uint8_t> out;
        EXPECT_EQ(w.Encode(out), -1) << c.name;
        EXPECT_TRUE(out.empty());
    }
    JpegWriter w;
    // A valid header with a null pixel pointer is refused as well.
    EXPECT_EQ(w.SetImage(BitmapHeader{640, 480, 24, 0}, nullptr, px.size()), -1);
}

TEST(JpegWriter, WriteTruncatesAnOldFileAndFailsWhereNoFileCanBeMade) {
    const testing::TempDir tmp;
    const auto& dir = tmp.path();
    const auto path = dir / "a.jpg";
    {
        // Writes 1 MiB of old content first. Equality below proves the new file is cut to the
        // encoding's length.
        std::ofstream old(path, std::ios::binary);
        old << std::string(1 << 20, 'x');
    }
    const Picture p = SmoothPicture(32, 32);
    JpegWriter w;
    ASSERT_EQ(w.SetImage(BitmapHeader{32, 32, 24, 0}, p.bgr.data(), p.bgr.size()), 0);
    ASSERT_TRUE(w.Write(path.string()));
    std::vector<uint8_t> expected;
    ASSERT_EQ(w.Encode(expected), 0);
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> got((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(got, expected);
    // The parent folder does not exist, and Write is expected not to create it.
    EXPECT_FALSE(w.Write((dir / "missing-folder" / "b.jpg").string()));
    // On Linux /dev/full opens but every write fails, which exercises a failure after opening.
    if (std::filesystem::exists("/dev/full")) {
        EXPECT_FALSE(w.Write("/dev/full"));
    }
    // A writer that never got an image must fail without creating the file.
    JpegWriter empty;
    EXPECT_FALSE(empty.Write((dir / "c.jpg").string()));
    EXPECT_FALSE(std::filesystem::exists(dir / "c.jpg"));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qirano
