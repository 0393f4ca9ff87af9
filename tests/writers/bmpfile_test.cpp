// 24-bit BMP files for the jpeg command, and the command line itself.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <sys/wait.h>

#include "core/bmpfile.h"
#include "core/devicelog.h"
#include "core/jpegwriter.h"
#include "support/tempdir.h"

namespace qirano {
namespace {

namespace fs = std::filesystem;

// Stores x low byte first at v[at] and v[at + 1], the byte order of BMP header fields; for example
// 0x0102 puts 0x02 then 0x01. The caller must have sized v so that both positions exist.
void Put16(std::vector<uint8_t>& v, size_t at, uint16_t x) {
    v[at] = static_cast<uint8_t>(x);
    v[at + 1] = static_cast<uint8_t>(x >> 8);
}
// Same little-endian layout over four bytes; for example 54 becomes 0x36, 0, 0, 0.
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i)
        v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}

// A BMP file of width x |height| whose pixel (column, file row) has bytes
// (column, file row, 7); rows padded to four bytes.
std::vector<uint8_t> MakeBmp(int32_t width, int32_t height, uint16_t bits = 24,
                             uint32_t compression = 0, uint32_t infoSize = 40) {
    // A negative height marks a top-down file, so only its magnitude gives the number of stored
    // rows.
    const uint32_t rows = static_cast<uint32_t>(height < 0 ? -height : height);
    // Rows are padded to a multiple of four bytes: width 5 needs 15 bytes and is stored in 16,
    // width 8 needs exactly 24. The stride always assumes three bytes a pixel, even when bits says
    // 8 or 32.
    const uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
    // The buffer is zero-filled, so header fields not set below and every padding byte stay zero.
    // The 14 bytes are the file header, and infoSize is the info header that follows it.
    std::vector<uint8_t> f(14 + infoSize + static_cast<size_t>(stride) * rows, 0);
    f[0] = 'B';
    f[1] = 'M';
    // The file-size field at offset 2 states the length of the whole buffer.
    Put32(f, 2, static_cast<uint32_t>(f.size()));
    // The pixel data is said to start right after both headers.
    Put32(f, 10, 14 + infoSize);
    Put32(f, 14, infoSize);
    Put32(f, 18, static_cast<uint32_t>(width));
    Put32(f, 22, static_cast<uint32_t>(height));
    // Planes, bit count and compression go at the 40-byte header's offsets (26, 28, 30), whatever
    // infoSize is.
    Put16(f, 26, 1);
    Put16(f, 28, bits);
    Put32(f, 30, compression);
    // Rows are filled in storage order, so byte 1 holds the stored row index r and not the picture
    // row.
    for (uint32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < width; ++c) {
            // The row offset is computed in unsigned arithmetic, from the header size plus r
            // strides plus three bytes a column.
            uint8_t* p = &f[14 + infoSize + r * stride + c * 3];
            p[0] = static_cast<uint8_t>(c);
            p[1] = static_cast<uint8_t>(r);
            p[2] = 7;
        }
    return f;
}

// The same 5 x 3 picture is stored once bottom-up (height 3) and once top-down (height -3). Both
// must parse to the same positive height and to padding-free rows.
TEST(Bmp, ReadsBottomUpAndTopDownRowsWithoutTheirPadding) {
    for (int32_t h : {3, -3}) {
        const auto f = MakeBmp(5, h);  // 15 bytes a row, stored in 16
        BmpImage img;
        // Parsing must drop the padding: the output is 5 * 3 * 3 = 45 bytes, while the file stores
        // 16 * 3 = 48.
        ASSERT_EQ(ParseBmp24(f.data(), f.size(), img), BmpResult::Ok) << h;
        EXPECT_EQ(img.header.width, 5);
        EXPECT_EQ(img.header.height, 3);
        ASSERT_EQ(img.pixels.size(), 5u * 3 * 3);
        // Output rows are bottom-up: for a top-down file the last stored row
        // comes first.
        for (int r = 0; r < 3; ++r) {
            // For h = -3, output row 0 is file row 2, the last one stored. For h = 3 the file is
            // already bottom-up, so the output row and the file row match.
            const int fileRow = h > 0 ? r : 2 - r;
            for (int c = 0; c < 5; ++c) {
                // Output pixels are packed with no padding: pixel (r, c) starts at (r * 5 + c) *
                // 3, so r = 1, c = 2 starts at byte 21.
                const uint8_t* p = &img.pixels[(r * 5 + c) * 3];
                EXPECT_EQ(p[0], c);
                EXPECT_EQ(p[1], fileRow);
                EXPECT_EQ(p[2], 7);
            }
        }
    }
}

// Each case breaks one rule. The expected result tells apart a format the parser does not handle,
// data that ends too soon, and a file that is not a BMP at all.
TEST(Bmp, RefusesWhatIsNotAComplete24BitPicture) {
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        BmpResult expected;
    };
    // Width 8 gives a 24-byte stride with no padding, so dropping the last byte cuts into the
    // final pixel.
    std::vector<uint8_t> shortPixels = MakeBmp(8, 8);
    shortPixels.resize(shortPixels.size() - 1);
    std::vector<uint8_t> lyingOffset = MakeBmp(8, 8);
    // A pixel offset near 2^32 points far past the end. Adding it to the data size must not wrap
    // back into range.
    Put32(lyingOffset, 10, 0xFFFFFFF0u);
    std::vector<uint8_t> hugeClaim = MakeBmp(2, 2);
    // The header claims 65535 x 65535 pixels, which is 196608 * 65535 bytes (about 12.9 GB), in a
    // 70-byte file. This must come back as Truncated.
    Put32(hugeClaim, 18, 65535);
    Put32(hugeClaim, 22, 65535);
    std::vector<uint8_t> headerCut = MakeBmp(4, 4);
    // Thirty bytes keep the bit count (offsets 28 and 29) but cut the header before the
    // compression field.
    headerCut.resize(30);
    std::vector<uint8_t> notBm = MakeBmp(2, 2);
    notBm[0] = 'X';
    const Case cases[] = {
        {"8-bit", MakeBmp(4, 4, 8), BmpResult::NotSupported},
        {"32-bit", MakeBmp(4, 4, 32), BmpResult::NotSupported},
        {"run-length compressed", MakeBmp(4, 4, 24, 1), BmpResult::NotSupported},
        {"OS/2 header", MakeBmp(4, 4, 24, 0, 12), BmpResult::NotSupported},
        {"zero width", MakeBmp(0, 4), BmpResult::NotSupported},
        {"zero height", MakeBmp(4, 0), BmpResult::NotSupported},
        {"one byte short", shortPixels, BmpResult::Truncated},
        {"pixels past the end", lyingOffset, BmpResult::Truncated},
        {"65535 x 65535 claimed in a small file", hugeClaim, BmpResult::Truncated},
        {"not BM", notBm, BmpResult::NotBmp},
        {"a few bytes", {'B', 'M', 0, 0}, BmpResult::NotBmp},
        {"header cut", headerCut, BmpResult::Truncated},
    };
    // Each case gets a fresh BmpImage, so one case's output cannot leak into the next.
    for (const auto& c : cases) {
        BmpImage img;
        EXPECT_EQ(ParseBmp24(c.file.data(), c.file.size(), img), c.expected) << c.name;
    }
    BmpImage img;
    // A path that cannot be opened gives Unreadable from the file-reading entry point, not a parse
    // result.
    EXPECT_EQ(ReadBmp24("/nonexistent/x.bmp", img), BmpResult::Unreadable);
}

// ---- the command line ---------------------------------------------------------

struct CliRun {
    // -1 means either popen failed or the child did not exit normally.
    int status = -1;
    std::string out;
};

// Runs the built command line in cwd with stderr merged into out, so tests can search messages.
// args is pasted into the shell command as given, so callers quote paths themselves.
CliRun RunCli(const std::string& args, const fs::path& cwd) {
    const std::string command =
        "cd '" + cwd.string() + "' && '" + QIRANO_CLI + "' " + args + " 2>&1";
    CliRun r;
    std::FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return r;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    const int st = pclose(p);
    // WEXITSTATUS is only meaningful after WIFEXITED, so a child stopped by a signal is reported
    // as -1.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

class CliTest : public ::testing::Test {
  protected:
    // Each test works in its own temporary directory from testing::TempDir.
    void SetUp() override { dir_ = tmp_.path(); }
    // The temporary stream is closed, and so flushed, at the end of the statement, before the
    // command line runs.
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream(dir_ / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    std::string Read(const std::string& name) {
        std::ifstream in(dir_ / name, std::ios::binary);
        // Reads the whole file as bytes; a missing file reads as an empty string.
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    testing::TempDir tmp_;
    fs::path dir_;
};

// The expected bytes come from the library's own parser and encoder on the same file. The command
// must therefore give identical output. Width 21 with height -13 is top-down and padded (63 bytes
// stored in 64).
TEST_F(CliTest, JpegCommandWritesTheCaptureEncodersBytes) {
    const auto bmp = MakeBmp(21, -13);
    Write("in.bmp", bmp);
    const CliRun r = RunCli("jpeg in.bmp out.jpg", dir_);
    ASSERT_EQ(r.status, 0) << r.out;
    BmpImage img;
    ASSERT_EQ(ParseBmp24(bmp.data(), bmp.size(), img), BmpResult::Ok);
    JpegWriter w;
    ASSERT_EQ(w.SetImage(img.header, img.pixels.data(), img.pixels.size()), 0);
    std::vector<uint8_t> expected;
    ASSERT_EQ(w.Encode(expected), 0);
    EXPECT_EQ(Read("out.jpg"), std::string(expected.begin(), expected.end()));
}

// An 8-bit file must make the command exit 1 with a message naming the 24-bit requirement.
TEST_F(CliTest, JpegCommandRefusesOtherBitmapsWithAReason) {
    Write("palette.bmp", MakeBmp(4, 4, 8));
    const CliRun r = RunCli("jpeg palette.bmp out.jpg", dir_);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("24-bit"), std::string::npos) << r.out;
    // A refused input must leave no output file behind.
    EXPECT_FALSE(fs::exists(dir_ / "out.jpg"));
}

TEST_F(CliTest, SplitLogCommandWritesIntoTheCurrentDirectory) {
    // The RECF record's length is 10 (8 header bytes plus "mp"). The HCLG record's length is 11 (8
    // plus "a\nb"). Each length is four little-endian bytes that count the record's own header.
    std::vector<uint8_t> log = {'R', 'E', 'C', 'F', 10, 0, 0, 0,   'm',  'p', 'H',
                                'C', 'L', 'G', 11,  0,  0, 0, 'a', '\n', 'b'};
    Write("DebugTLog.dat", log);
    CliRun r = RunCli("split-log DebugTLog.dat", dir_);
    EXPECT_EQ(r.status, 0) << r.out;
    // On success the output is exactly the completion message and a newline.
    EXPECT_EQ(r.out, std::string(kMsgSplitDone) + "\n");
    EXPECT_EQ(Read("test.mp4"), "mp");
    // The report's "\n" comes out as "\r\n".
    EXPECT_EQ(Read("testLog.txt"), "a\r\nb");

    // When the first length is bad, the split exits 1 without the completion message and leaves
    // test.mp4 empty, not holding the earlier "mp".
    log[4] = 200;  // the recording's length now runs past the end
    Write("DebugTLog.dat", log);
    r = RunCli("split-log DebugTLog.dat", dir_);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.find(kMsgSplitDone), std::string::npos);
    EXPECT_EQ(Read("test.mp4"), "");
}

TEST_F(CliTest, XlsCommandExportsOnceAndRefusesTheSecondTime) {
    // Needs a sample recording that the build places in QIRANO_SAMPLES_DIR.
    const fs::path sample = fs::path(QIRANO_SAMPLES_DIR) / "imp_20111014_103000.mp4";
    ASSERT_TRUE(fs::exists(sample));
    CliRun r = RunCli("xls '" + sample.string() + "'", dir_);
    EXPECT_EQ(r.status, 0) << r.out;
    // With no -o, the workbook is named after the source file plus ".xls" and written in the
    // current directory.
    EXPECT_TRUE(fs::exists(dir_ / "imp_20111014_103000.mp4.xls"));
    // A second export to the same name is refused with status 1.
    r = RunCli("xls '" + sample.string() + "'", dir_);
    EXPECT_EQ(r.status, 1);
    // -o names a different workbook, so this export succeeds.
    r = RunCli("xls '" + sample.string() + "' -o other.xls", dir_);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(fs::exists(dir_ / "other.xls"));
    // An 8-byte ftyp box with no udat box must be refused with a message saying so.
    Write("plain.mp4", {0, 0, 0, 8, 'f', 't', 'y', 'p'});
    r = RunCli("xls plain.mp4", dir_);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("no readable udat box"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace qirano
