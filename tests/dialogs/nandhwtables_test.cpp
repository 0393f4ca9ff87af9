/*
 * Checks the lookup tables behind the hardware check: the known card sizes and their size lines,
 * the recording area left beside the event area, the quality lines in minutes, and the mapping of
 * hardware status words to three texts.
 */
#include "core/nandhwtables.h"

#include <gtest/gtest.h>

namespace qirano {
namespace {

// Only 1998 and 4046 are in the table; 2000 and 0 give a null entry.
TEST(StorageTable, KnowsOnlyTheTwoCards) {
    ASSERT_TRUE(LookUpStorage(1998));
    EXPECT_STREQ(LookUpStorage(1998)->sizeLine, "[전체 크기: 2GB]");
    ASSERT_TRUE(LookUpStorage(4046));
    EXPECT_STREQ(LookUpStorage(4046)->sizeLine, "[전체 크기: 4GB]");
    EXPECT_FALSE(LookUpStorage(2000));
    EXPECT_FALSE(LookUpStorage(0));
}

TEST(StorageTable, ContinuousAreaHalvesTheEventAreaOnA4GBCard) {
    struct Case {
        int memory;
        int eventArea;
        int area;
    } cases[] = {
        {1998, 100, 1798}, {1998, 150, 1698}, {1998, 200, 1698}, {1998, 120, 0}, {1998, 300, 0},
        {4046, 200, 3646}, {4046, 300, 3446}, {4046, 400, 3446}, {4046, 100, 0},  // halved to 50
        {2000, 100, 0},
    };
    // On each card, event areas 150 and 200 give the same area, and any area not listed gives 0.
    // On 4046 MB the area is halved first, so 300 and 400 become 150 and 200, and 100 becomes 50,
    // which gives 0.
    for (const auto& c : cases)
        EXPECT_EQ(ContinuousAreaMB(c.memory, c.eventArea), c.area)
            << c.memory << " MB, event area " << c.eventArea;
}

TEST(QualityLines, MinutesAreTheAreaOverTheRoundedUpRates) {
    const int areas[] = {1798, 1698, 3646, 3446};
    // The columns follow the four areas in order, and the rows follow the six qualities from a to
    // f.
    const int minutes[6][4] = {{359, 339, 729, 689}, {224, 212, 455, 430}, {163, 154, 331, 313},
                               {128, 121, 260, 246}, {105, 99, 214, 202},  {94, 89, 191, 181}};
    for (int a = 0; a < 4; ++a) {
        const auto lines = QualityLineTexts(areas[a]);
        for (int q = 0; q < 6; ++q)
            EXPECT_EQ(lines[q], std::string(kQualityLines[q].caption) + ": 약 " +
                                    std::to_string(minutes[q][a]) + "분");
    }
    EXPECT_EQ(QualityLineTexts(1698)[0], "a. 최저화질: 약 339분");
    EXPECT_EQ(QualityLineTexts(3646)[5], "f. 최고화질: 약 191분");
}

TEST(QualityLines, StayEmptyWithoutAKnownArea) {
    for (const auto& line : QualityLineTexts(0))
        EXPECT_EQ(line, "");
}

// In these checks, 1 alone gives the first text, 0 and 2 give the second, and the negatives give
// the third.
TEST(HardwareLines, StatusWordsMapToTheThreeTexts) {
    EXPECT_EQ(HardwareStatusText(1), "장치 있음 / 동작 함");
    EXPECT_EQ(HardwareStatusText(0), "장치 없음");
    EXPECT_EQ(HardwareStatusText(-1), "장치 있음 / 동작 안함");
    EXPECT_EQ(HardwareStatusText(-100), "장치 있음 / 동작 안함");
    EXPECT_EQ(HardwareStatusText(2), "장치 없음");
}

}  // namespace
}  // namespace qirano
