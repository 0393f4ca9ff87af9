/*
 * Tests the free functions that check firmware files: parsing the version text, the zero byte sum
 * of a good image and locating the trailer near the image end. It also covers reading a whole file
 * within a size limit, splitting a package into bl.tmp and fw.tmp, and removing those temporary
 * files. MakeImage, Trailer and MakePackage from the support code build the inputs.
 */
#include "core/firmwareimage.h"

#include <gtest/gtest.h>

#include "support/testimages.h"

namespace qirano {
namespace {

using testing::MakeImage;
using testing::MakePackage;
using testing::ReadFile;
using testing::TempDir;
using testing::Trailer;
using testing::WriteFile;

TEST(VersionText, ReadsVersionAndDateAfterVer) {
    // Takes the five characters after "VER " as the version and the rest as the date, and also
    // stores the version as a float.
    auto f = ParseVersionText("ORVALENTIS VER 01.88 Oct 12 2011");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->version, "01.88");
    EXPECT_EQ(f->date, "Oct 12 2011");
    EXPECT_FLOAT_EQ(f->number, 1.88f);
    EXPECT_TRUE(f->complete);
}

TEST(VersionText, RefusesOrTruncatesWithoutReadingPastTheEnd) {
    EXPECT_FALSE(ParseVersionText("ORVALENTIS 01.88 Oct 12 2011"));  // no "VER "
    // Fewer than five characters after "VER " are refused; "1.88 " and "1.900" are accepted.
    EXPECT_FALSE(ParseVersionText("VER 1.8"));                       // version cut short
    EXPECT_FALSE(ParseVersionText("VER abcde Oct 12 2011"));         // no number
    // A short date is kept but marked incomplete, and a missing date gives an empty string.
    auto shortDate = ParseVersionText("VER 01.90 Oct");
    ASSERT_TRUE(shortDate);
    EXPECT_EQ(shortDate->date, "Oct");
    EXPECT_FALSE(shortDate->complete);
    auto noDate = ParseVersionText("VER 01.90");
    ASSERT_TRUE(noDate);
    EXPECT_EQ(noDate->date, "");
}

TEST(VersionText, ComparesInSinglePrecisionAtTheThreshold) {
    // In single precision the threshold lies above 1.87 and at or below 1.88.
    EXPECT_FALSE(ParseVersionText("VER 1.88 ")->number < kVersionThreshold);
    EXPECT_TRUE(ParseVersionText("VER 1.87 ")->number < kVersionThreshold);
    EXPECT_EQ(ParseVersionText("VER 01.90")->number, ParseVersionText("VER 1.900")->number);
}

TEST(ImageCheck, SumOfBytesIsZeroForAGoodImageAndOneWhenOffByOne) {
    // MakeImage's third argument puts the sum off by one. An empty buffer sums to 0.
    EXPECT_EQ(ByteSum(MakeImage(1024, Trailer("01.90"))), 0);
    EXPECT_EQ(ByteSum(MakeImage(1024, Trailer("01.90"), 1)), 1);
    EXPECT_EQ(ByteSum({}), 0);
}

TEST(ImageCheck, TrailerStartsAtMagicAndDropsZeros) {
    auto t = ImageTrailerText(MakeImage(4096, Trailer("01.90")));
    ASSERT_TRUE(t);
    // The text starts at the magic word, the trailing zeros are dropped and it fits the window.
    EXPECT_EQ(*t, Trailer("01.90"));
    EXPECT_LE(t->size(), kTrailerWindow);
}

TEST(ImageCheck, TrailerIsRefusedWithoutMagicOrOutsideTheWindow) {
    // A misspelled magic word is refused like a missing one.
    EXPECT_FALSE(ImageTrailerText(MakeImage(4096, "OLVALENTIS VER 01.90 Oct 14 2011")));
    EXPECT_FALSE(ImageTrailerText(MakeImage(4096, "no magic here")));
    // The magic 300 bytes before the end lies outside the 200-byte window.
    auto img = MakeImage(4096, "");
    const std::string far = Trailer("01.90");
    std::copy(far.begin(), far.end(), img.end() - 300);
    EXPECT_FALSE(ImageTrailerText(img));
}

TEST(ImageCheck, ShortAndEmptyImagesAreReadWithinTheirBounds) {
    EXPECT_FALSE(ImageTrailerText({}));
    const std::string t = Trailer("01.90");
    std::vector<std::uint8_t> tiny(t.begin(), t.end());  // 32 bytes, smaller than the window
    auto read = ImageTrailerText(tiny);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, t);
    // Only the first six bytes of the magic: refused without reading past them.
    std::vector<std::uint8_t> cut(t.begin(), t.begin() + 6);  // "ORVALE"
    EXPECT_FALSE(ImageTrailerText(cut));
}

TEST(ReadingFiles, RefusesAFileLargerThanTheLimitWithoutReadingIt) {
    TempDir dir;
    WriteFile(dir.path() / "big.bin", std::vector<std::uint8_t>(kMaxImageSize + 1));
    std::vector<std::uint8_t> data;
    // One byte over the limit gives TooLarge and leaves data empty; a missing file gives
    // CannotOpen.
    EXPECT_EQ(ReadWholeFile(dir.path() / "big.bin", kMaxImageSize, data), ReadResult::TooLarge);
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(ReadWholeFile(dir.path() / "none.bin", kMaxImageSize, data), ReadResult::CannotOpen);
}

// Expected return of SplitPackage and sizes of bl.tmp and fw.tmp: 0 for a file that is not a
// package, 1 for a split, -1 for a malformed one, with size 0 for a section not written.
struct Split {
    const char* name;
    std::vector<std::uint8_t> file;
    int result;
    std::size_t blSize;
    std::size_t fwSize;
};

// Writes v as four little-endian bytes at at, which overwrites a section length.
std::vector<std::uint8_t> Damaged(std::vector<std::uint8_t> p, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    return p;
}

TEST(PackageSplit, SplitsOnlyWellFormedPackagesAndBoundsEverySection) {
    const auto boot = MakeImage(300, "");
    const auto firm = MakeImage(1024, Trailer("01.90"));
    const auto pkg = MakePackage(boot, firm);
    // The FIRM header follows the boot bytes and the 8-byte BOOT header; its length is at firmAt
    // and its tag four bytes later.
    const std::size_t firmAt = boot.size() + 8;
    auto otherTag = pkg;
    otherTag[firmAt + 4] = 'X';
    const std::vector<Split> cases = {
        {"bare image", firm, 0, 0, 0},
        {"tiny file", {'B', 'O', 'O'}, 0, 0, 0},
        {"package", pkg, 1, 300, 1024},
        {"ends after BOOT", MakePackage(boot, {}), 1, 300, 0},
        {"second tag not FIRM", otherTag, 1, 300, 0},
        {"BOOT length 8", Damaged(pkg, 0, 8), -1, 0, 0},
        {"BOOT length below header", Damaged(pkg, 0, 3), -1, 0, 0},
        {"BOOT length past file", Damaged(pkg, 0, static_cast<std::uint32_t>(pkg.size() + 2)), -1,
         0, 0},
        {"FIRM length 8", Damaged(pkg, firmAt, 8), -1, 300, 0},
        {"FIRM length past file", Damaged(pkg, firmAt, 0xFFFFFFF0u), -1, 300, 0},
        // Each length alone fits the file, but together they reach past it.
        {"FIRM section past file", Damaged(pkg, firmAt, static_cast<std::uint32_t>(pkg.size())), -1,
         300, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteFile(dir.path() / "in.bin", c.file);
        EXPECT_EQ(SplitPackage(dir.path() / "in.bin", dir.path()), c.result);
        EXPECT_EQ(ReadFile(dir.path() / "bl.tmp").size(), c.blSize);
        EXPECT_EQ(ReadFile(dir.path() / "fw.tmp").size(), c.fwSize);
    }
}

TEST(PackageSplit, SectionsKeepTheirBytes) {
    TempDir dir;
    const auto boot = MakeImage(300, "");
    const auto firm = MakeImage(1024, Trailer("01.90"));
    WriteFile(dir.path() / "in.bin", MakePackage(boot, firm));
    ASSERT_EQ(SplitPackage(dir.path() / "in.bin", dir.path()), 1);
    EXPECT_EQ(ReadFile(dir.path() / "bl.tmp"), boot);
    EXPECT_EQ(ReadFile(dir.path() / "fw.tmp"), firm);
    // Deletes both temporary sections.
    RemoveTempFiles(dir.path());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "bl.tmp"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "fw.tmp"));
}

}  // namespace
}  // namespace qirano
