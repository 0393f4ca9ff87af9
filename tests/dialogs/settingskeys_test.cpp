/*
 * Tests how settings words of the form key=value are checked, applied to dialog targets and shown
 * again. Sample gives a fixed camera record, and TargetsOf decodes it into the basic, parking and
 * advanced targets that the words act on, with the partition found for a 2 GB card. Each test
 * builds fresh targets from that record, so no word sees another word's changes. CheckSettings
 * only validates the words and reports the groups they touch, while ApplySettings changes the
 * targets, and both must refuse the same bad words.
 */
#include "core/settingskeys.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace qirano {
namespace {

// A record as a camera of a 12 V car might hold it.
SettingsRecord Sample() {
    // Value initialisation comes first, so fields not set here start at zero. The voltages put the
    // record on the 12 V vehicle, which the voltage test relies on when it refuses a 24 V value.
    SettingsRecord r{};
    r.videoBitrate = 1800;
    r.audioRecording = 1;
    r.micVolume = 8;
    r.gSensorLevel = 7;
    r.eventAreaMB = 100;
    r.manualAreaMB = 100;
    r.buzzerVolume = 5;
    r.motionAreaMask = 0xFFFF;
    r.shockLevel = 6;
    r.motionLevel = 6;
    r.recordStopVolt = 11.5f;
    r.parkingEntryVolt = 12.7f;
    return r;
}

SettingsTargets TargetsOf(const SettingsRecord& r) {
    SettingsTargets t;
    t.basic = DecodeSensorControls(r);
    t.parking = DecodeParkingControls(r);
    // Two areas of 100 MB each on a 2 GB card give the partition index that the round-trip test
    // shows as A.
    t.advanced.partitionIndex =
        FindPartitionType(CardCapacity::Card2GB, r.eventAreaMB, r.manualAreaMB);
    return t;
}

// Every key: one word that sets it and what it changes; one word it refuses.
TEST(SettingsKeys, EachKeyInItsDomain) {
    // Each case pairs a word that must be accepted, a check that fails on the sample targets but
    // holds once the word is applied, and a word that must be refused. The good words show the
    // mapping: quality=6 sets control index 5 and partition=C sets index 2. motion-area reads
    // sixteen cells with the leftmost character as bit 15, so 1000000000000001 gives 0x8001, and a
    // seventeenth character is refused.
    const struct {
        const char* good;
        std::function<bool(const SettingsTargets&)> changed;
        const char* bad;
    } cases[] = {
        {"quality=6", [](auto& t) { return t.basic.quality == 5; }, "quality=7"},
        {"position=dashboard", [](auto& t) { return t.basic.position == 1; }, "position=roof"},
        {"audio=off", [](auto& t) { return !t.basic.audio; }, "audio=1"},
        {"mic=high", [](auto& t) { return t.basic.volume == 1; }, "mic=loud"},
        {"buzzer=0", [](auto& t) { return t.basic.buzzer == 0; }, "buzzer=11"},
        {"event-overwrite=on", [](auto& t) { return t.basic.eventOverwrite; },
         "event-overwrite=yes"},
        {"manual-overwrite=on", [](auto& t) { return t.basic.manualOverwrite; },
         "manual-overwrite="},
        {"exposure=on", [](auto& t) { return t.basic.autoExposure; }, "exposure=ON"},
        {"high-temp=off", [](auto& t) { return t.basic.highTemp == 1; }, "high-temp=2"},
        {"gsensor=sensitive",
         [](auto& t) { return t.basic.sensitivity == kSensitive && t.basic.step == 9; },
         "gsensor=custom:0"},
        {"gsensor=custom:3",
         [](auto& t) { return t.basic.sensitivity == kCustom && t.basic.step == 3; },
         "gsensor=custom:11"},
        {"brightness=-3", [](auto& t) { return t.advanced.brightness == -3; }, "brightness=4"},
        {"contrast=3", [](auto& t) { return t.advanced.contrast == 3; }, "contrast=+4"},
        {"sharpness=-1", [](auto& t) { return t.advanced.sharpness == -1; }, "sharpness=1.5"},
        {"partition=C", [](auto& t) { return t.advanced.partitionIndex == 2; }, "partition=D"},
        {"parking-auto=off", [](auto& t) { return t.parking.autoSwitch == 1; }, "parking-auto=no"},
        {"parking-quality=low", [](auto& t) { return t.parking.quality == 1; },
         "parking-quality=mid"},
        {"parking-motion=on", [](auto& t) { return t.parking.motion; }, "parking-motion=2"},
        {"shock=10", [](auto& t) { return t.parking.shockStep == 10; }, "shock=0"},
        {"motion=1", [](auto& t) { return t.parking.motionStep == 1; }, "motion=x"},
        {"motion-area=1000000000000001",
         [](auto& t) { return MaskOfCells(t.parking.cells) == 0x8001u; },
         "motion-area=10000000000000012"},
        {"vehicle=24", [](auto& t) { return t.parking.vehicle == 24; }, "vehicle=48"},
        {"stop-volt=11.0",
         [](auto& t) {
             return t.parking.volts[kStop12] == VoltBoxState{"11.0 V", 110};
         },
         "stop-volt=5.0"},
        {"entry-volt=12,9",
         [](auto& t) {
             return t.parking.volts[kEntry12] == VoltBoxState{"12.9 V", 129};
         },
         "entry-volt=12.4"},
    };
    // The key part of each good word is collected and its count compared with SettingsKeys, so a
    // key added without a case fails here. The two gsensor cases share one name, so there is one
    // more case than there are keys.
    std::set<std::string> covered;
    for (const auto& c : cases) {
        const std::string word = c.good;
        covered.insert(word.substr(0, word.find('=')));
    }
    ASSERT_EQ(covered.size(), SettingsKeys().size());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.good);
        SettingsTargets t = TargetsOf(Sample());
        // This is checked before applying, so a case cannot pass on a value the sample already
        // had.
        EXPECT_FALSE(c.changed(t));
        std::string error;
        ASSERT_TRUE(ApplySettings({c.good}, t, error)) << error;
        EXPECT_TRUE(c.changed(t));
        std::vector<KeyGroup> groups;
        EXPECT_TRUE(CheckSettings({c.good}, groups, error)) << error;
        // The bad word must fail validation with a message that states what the value must be, and
        // ApplySettings must also refuse it on untouched targets.
        EXPECT_FALSE(CheckSettings({c.bad}, groups, error)) << c.bad;
        EXPECT_NE(error.find(" must be "), std::string::npos) << error;
        SettingsTargets unchanged = TargetsOf(Sample());
        EXPECT_FALSE(ApplySettings({c.bad}, unchanged, error));
    }
}

TEST(SettingsKeys, WordsThatAreRefusedBeforeAnythingIsSent) {
    std::vector<KeyGroup> groups;
    std::string error;
    // The refused forms are a key not in SettingsKeys, a word with no '=', an empty key and a key
    // given twice. The first and the last of these give the exact messages checked.
    EXPECT_FALSE(CheckSettings({"colour=red"}, groups, error));
    EXPECT_EQ(error, "unknown key colour");
    EXPECT_FALSE(CheckSettings({"quality"}, groups, error));
    EXPECT_FALSE(CheckSettings({"=3"}, groups, error));
    EXPECT_FALSE(CheckSettings({"shock=3", "shock=4"}, groups, error));
    EXPECT_EQ(error, "key given twice: shock");
    // A voltage of neither vehicle.
    EXPECT_FALSE(CheckSettings({"stop-volt=20.0"}, groups, error));
    // Each group comes back once: buzzer adds no second Basic after quality.
    ASSERT_TRUE(CheckSettings({"quality=2", "shock=3", "partition=B", "buzzer=1"}, groups, error));
    EXPECT_EQ(groups,
              (std::vector<KeyGroup>{KeyGroup::Basic, KeyGroup::Parking, KeyGroup::Advanced}));
}

TEST(SettingsKeys, VoltagesGoToTheBoxesOfTheVehicle) {
    std::string error;
    SettingsTargets t = TargetsOf(Sample());
    // The vehicle is taken first, whatever the order of the words.
    ASSERT_TRUE(ApplySettings({"stop-volt=23.5", "entry-volt=25.0", "vehicle=24"}, t, error))
        << error;
    // Because vehicle=24 is applied first, 23.5 and 25.0 land in the 24 V boxes, each as text plus
    // its value in tenths of a volt.
    EXPECT_EQ(t.parking.volts[kStop24], (VoltBoxState{"23.5 V", 235}));
    EXPECT_EQ(t.parking.volts[kEntry24], (VoltBoxState{"25.0 V", 250}));
    SettingsRecord r = Sample();
    // Encoding writes the 24 V boxes back into the record as its float voltages.
    EncodeParkingControls(t.parking, r);
    EXPECT_EQ(r.recordStopVolt, 23.5f);
    EXPECT_EQ(r.parkingEntryVolt, 25.0f);
    // A 24 V voltage for the 12 V car the camera holds is refused.
    SettingsTargets twelve = TargetsOf(Sample());
    // Sample holds the 12 V vehicle and no vehicle word is given, so 23.5 is refused and the error
    // names that vehicle.
    EXPECT_FALSE(ApplySettings({"stop-volt=23.5"}, twelve, error));
    EXPECT_NE(error.find("for the 12 V vehicle"), std::string::npos) << error;
}

// What is shown can be set again and changes nothing.
TEST(SettingsKeys, ShownValuesSetTheSameControls) {
    SettingsRecord r = Sample();
    // The changed fields give non-default shown values: the negative g-sensor level shows as
    // custom:7, and mask 0x0240 sets bits 9 and 6, which are the seventh and tenth characters. The
    // voltages of 23.0 V and 25.4 V go with vehicle 24.
    r.gSensorLevel = -4;
    r.brightness = -2;
    r.motionAreaMask = 0x0240;
    r.recordStopVolt = 23.0f;
    r.parkingEntryVolt = 25.4f;
    const auto shown = SettingsKeyValues(r, CardCapacity::Card2GB);
    ASSERT_EQ(shown.size(), SettingsKeys().size());
    std::vector<std::string> words;
    // The shown pairs follow SettingsKeys order, so fixed indexes name keys: 9 is gsensor, 13
    // partition, 19 motion-area, 20 vehicle and 21 stop-volt.
    for (size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].first, SettingsKeys()[i].name);
        words.push_back(shown[i].first + "=" + shown[i].second);
    }
    EXPECT_EQ(shown[9].second, "custom:7");
    EXPECT_EQ(shown[13].second, "A");
    EXPECT_EQ(shown[19].second, "0000001001000000");
    EXPECT_EQ(shown[20].second, "24");
    EXPECT_EQ(shown[21].second, "23.0");
    const SettingsTargets before = TargetsOf(r);
    SettingsTargets t = before;
    std::string error;
    // Applying every shown word must reproduce the decoded basic and parking targets. The advanced
    // targets are not compared, because TargetsOf fills only their partition index.
    ASSERT_TRUE(ApplySettings(words, t, error)) << error;
    EXPECT_EQ(t.basic, before.basic);
    EXPECT_EQ(t.parking, before.parking);
    // With an unknown card size the partition key shows none.
    EXPECT_EQ(SettingsKeyValues(r, CardCapacity::Unknown)[13].second, "none");
}

}  // namespace
}  // namespace qirano
