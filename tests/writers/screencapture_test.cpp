// The capture button's core: file names, folders, messages, and the picture
// as the JPEG file shows it.

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <filesystem>
#include <fstream>

#include "core/screencapture.h"
#include "support/scriptedmessageboxes.h"
#include "support/tempdir.h"

namespace qirano {
namespace {

namespace fs = std::filesystem;

// The file name is the base, an underscore, minutes and two-digit seconds, then ".jpg". 75 s gives
// 01 and 15, so "0115". 3599 gives "5959". 6000 gives 100 minutes and "10000", so minutes grow
// past two digits.
TEST(CaptureName, FromTheKindPrefixWithMinutesAndSeconds) {
    struct Case {
        const char* path;
        uint32_t second;
        const char* base;
        const char* file;
    };
    const Case cases[] = {
        {"D:\\rec\\evt_20111014_123456.mp4", 75, "evt_20111014_123456",
         "evt_20111014_123456_0115.jpg"},
        {"/rec/evt_20111014_123456.mp4", 0, "evt_20111014_123456", "evt_20111014_123456_0000.jpg"},
        {"/rec/inf_20111014_090000.mp4", 3599, "inf_20111014_090000",
         "inf_20111014_090000_5959.jpg"},
        {"/rec/man_20111014_090000.mp4", 6000, "man_20111014_090000",
         "man_20111014_090000_10000.jpg"},
        // "inf_" is looked for first, whatever comes first in the name.
        {"/rec/evt_inf_1.mp4", 61, "inf_1", "inf_1_0101.jpg"},
        {"/rec/pak_1.mp4", 1, "pak_1", "pak_1_0001.jpg"},
        {"/rec/moe_1.mp4", 1, "moe_1", "moe_1_0001.jpg"},
        {"/rec/imp_1.mp4", 1, "imp_1", "imp_1_0001.jpg"},
        // A prefix at the very start does not count.
        {"evt_1.mp4", 5, "evt_1", "evt_1_0005.jpg"},
        // No prefix: the whole path less four characters; the file itself
        // only takes the last component so it stays in the capture folder.
        {"/home/user/video.mp4", 10, "/home/user/video", "video_0010.jpg"},
        {"/data/evt_clips/clip.mp4", 10, "evt_clips/clip", "clip_0010.jpg"},
        {"/data/evt_/../../etc/x.mp4", 10, "evt_/../../etc/x", "x_0010.jpg"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CaptureBaseName(c.path), c.base) << c.path;
        EXPECT_EQ(CaptureFileName(c.path, c.second), c.file) << c.path;
    }
}

// Each test gets a temp folder and a 640x480 frame of four bytes per pixel. The fourth byte is
// 0x5A, so the capture must ignore it.
class CaptureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = tmp_.path();
        // Left half red, right half blue, 32-bit B, G, R, unused.
        pixels_.resize(640 * 480 * 4);
        for (size_t i = 0; i < 640 * 480; ++i) {
            const bool left = i % 640 < 320;
            pixels_[i * 4] = left ? 0 : 255;
            pixels_[i * 4 + 1] = 0;
            pixels_[i * 4 + 2] = left ? 255 : 0;
            pixels_[i * 4 + 3] = 0x5A;
        }
    }

    // Decoded pixel (B, G, R) at column x, row y from the top.
    static std::vector<uint8_t> Decode(const fs::path& jpeg, int& w, int& h) {
        std::ifstream in(jpeg, std::ios::binary);
        std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), {});
        tjhandle t = tjInitDecompress();
        int sub = 0, cs = 0;
        std::vector<uint8_t> out;
        if (tjDecompressHeader3(t, data.data(), data.size(), &w, &h, &sub, &cs) == 0) {
            out.resize(static_cast<size_t>(w) * h * 3);
            if (tjDecompress2(t, data.data(), data.size(), out.data(), w, 0, h, TJPF_BGR, 0) != 0)
                out.clear();
        }
        tjDestroy(t);
        return out;
    }

    testing::TempDir tmp_;
    fs::path dir_;
    std::vector<uint8_t> pixels_;
};

TEST_F(CaptureTest, WritesThePictureIntoNewFoldersAndSaysSo) {
    const fs::path folder = dir_ / "Pictures" / "Qirano" / "Capture";
    ScriptedMessageBoxes boxes;
    std::string saved;
    // The pitch is 640 * 4 bytes, so rows have no padding.
    CapturePicture pic{pixels_.data(), pixels_.size(), 640, 480, 640 * 4};
    ASSERT_EQ(CaptureFrame(folder.string(), "/rec/evt_20111014_123456.mp4", 75, pic, boxes, &saved),
              0);
    // The three nested folders did not exist beforehand, so the capture creates them.
    EXPECT_EQ(saved, (folder / "evt_20111014_123456_0115.jpg").string());
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, kMsgCaptureDone);
    EXPECT_EQ(boxes.shown[0].icon, MsgIcon::Information);

    int w = 0, h = 0;
    const auto bgr = Decode(saved, w, h);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);
    ASSERT_FALSE(bgr.empty());
    // Red at the top left and blue at the bottom right show the rows were not flipped. The
    // thresholds leave room for lossy coding.
    auto at = [&](int x, int y) { return &bgr[(static_cast<size_t>(y) * 640 + x) * 3]; };
    EXPECT_GT(at(100, 10)[2], 200);  // red at the top left
    EXPECT_LT(at(100, 10)[0], 60);
    EXPECT_GT(at(600, 470)[0], 200);  // blue at the bottom right
    EXPECT_LT(at(600, 470)[2], 60);
}

TEST_F(CaptureTest, SameSecondTwiceOverwritesTheSameFile) {
    ScriptedMessageBoxes boxes;
    // Only the pointer and size are given; the other fields keep their defaults.
    CapturePicture pic{pixels_.data(), pixels_.size()};
    ASSERT_EQ(CaptureFrame(dir_.string(), "/rec/man_1.mp4", 42, pic, boxes), 0);
    // Zeroes the buffer that pic points to, so the second capture sees a black frame.
    std::fill(pixels_.begin(), pixels_.end(), 0);
    ASSERT_EQ(CaptureFrame(dir_.string(), "/rec/man_1.mp4", 42, pic, boxes), 0);
    // One file means the second capture reused the name rather than adding a new one.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
    int w = 0, h = 0;
    const auto bgr = Decode(dir_ / "man_1_0042.jpg", w, h);
    ASSERT_FALSE(bgr.empty());
    // This is the red channel of pixel 100 in the top row.
    EXPECT_LT(bgr[100 * 3 + 2], 10);  // the second, black picture
}

TEST_F(CaptureTest, WithoutARecordingOnlyTheFoldersAreMade) {
    ScriptedMessageBoxes boxes;
    const fs::path folder = dir_ / "Qirano" / "Capture";
    CapturePicture pic{pixels_.data(), pixels_.size()};
    // Without a recording path the result is 1: the folders are still made, but no file is written
    // and no message is shown.
    EXPECT_EQ(CaptureFrame(folder.string(), "", 10, pic, boxes), 1);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(CaptureTest, ShortPictureLeavesTheRestBlack) {
    ScriptedMessageBoxes boxes;
    // Half the bytes cover 240 of the 480 rows. The given rows fill the top and the rest is black.
    CapturePicture half{pixels_.data(), pixels_.size() / 2};
    ASSERT_EQ(CaptureFrame(dir_.string(), "/rec/inf_2.mp4", 0, half, boxes), 0);
    int w = 0, h = 0;
    const auto bgr = Decode(dir_ / "inf_2_0000.jpg", w, h);
    ASSERT_EQ(h, 480);
    const uint8_t* bottom = &bgr[(static_cast<size_t>(470) * 640 + 100) * 3];
    EXPECT_LT(bottom[0] + bottom[1] + bottom[2], 30);
    const uint8_t* top = &bgr[(static_cast<size_t>(10) * 640 + 100) * 3];
    EXPECT_GT(top[2], 200);
}

TEST_F(CaptureTest, NoPictureYetSaysSoAndWritesNothing) {
    // Both a default picture and a zero-length one give -1 with the failure message and write
    // nothing.
    for (CapturePicture none : {CapturePicture{}, CapturePicture{pixels_.data(), 0}}) {
        ScriptedMessageBoxes boxes;
        EXPECT_EQ(CaptureFrame(dir_.string(), "/rec/inf_3.mp4", 0, none, boxes), -1);
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{kMsgCaptureFailed});
        EXPECT_TRUE(fs::is_empty(dir_));
    }
}

TEST_F(CaptureTest, UnwritableFolderGivesTheFailureMessage) {
    // A regular file stands where a folder must be created, so making folders under it fails.
    const fs::path blocker = dir_ / "file";
    std::ofstream(blocker) << "not a folder";
    ScriptedMessageBoxes boxes;
    CapturePicture pic{pixels_.data(), pixels_.size()};
    EXPECT_EQ(CaptureFrame((blocker / "Capture").string(), "/rec/evt_1.mp4", 1, pic, boxes), -1);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, kMsgCaptureFailed);
    // The failure message has no icon, while success shows Information.
    EXPECT_EQ(boxes.shown[0].icon, MsgIcon::None);
}

}  // namespace
}  // namespace qirano
