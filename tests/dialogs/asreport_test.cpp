/*
 * Tests the report builder directly, without a camera. A settings record must produce a fixed line
 * for each value, a record can only be taken from a payload long enough to hold every field, and
 * two text helpers must produce CR LF line ends and padded timestamps.
 */
#include "core/asreport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace qirano {
namespace {

// One line of the report for each value that decides it.
TEST(AsReport, EachValueGivesItsLine) {
    // Each case changes one or two fields of a zeroed record and names a fragment the report must
    // contain; the fragment holds just the distinctive end of a line so it cannot match a
    // neighbouring one. A value the line does not know, such as 2000, 5 or 18.5, leaves the value
    // text empty.
    struct Case {
        std::function<void(SettingsRecord&)> set;
        const char* line;
    };
    // The motion mask 0x0F00 sets bits 11 to 8, which fill the second row of the grid, because the
    // top row takes bits 15 to 12.
    const Case cases[] = {
        {[](SettingsRecord& r) { r.videoBitrate = 600; }, "1. 영상화질: 최저(1단계)\n"},
        {[](SettingsRecord& r) { r.videoBitrate = 2400; }, "1. 영상화질: 최고(6단계)\n"},
        {[](SettingsRecord& r) { r.videoBitrate = 2000; }, "1. 영상화질: \n"},
        {[](SettingsRecord& r) { r.cameraPosition = 0; }, "반전 기능): 유리\n"},
        {[](SettingsRecord& r) { r.cameraPosition = 2; }, "반전 기능): \n"},
        {[](SettingsRecord& r) { r.audioRecording = 1, r.micVolume = 8; }, "볼륨: 사용 / 보통\n"},
        {[](SettingsRecord& r) { r.audioRecording = 1, r.micVolume = 9; }, "볼륨: 사용 / \n"},
        {[](SettingsRecord& r) { r.audioRecording = 2, r.micVolume = 10; },
         "볼륨: 사용안함 /  - \n"},
        {[](SettingsRecord& r) { r.buzzerVolume = 10; }, "부저음 볼륨: 100\n"},
        {[](SettingsRecord& r) { r.highTempProtect = 1; }, "7. 고온보호기능: 해제\n"},
        {[](SettingsRecord& r) { r.gSensorLevel = 2; }, "민감도: 민감\n"},
        {[](SettingsRecord& r) { r.gSensorLevel = 7; }, "민감도: 보통\n"},
        {[](SettingsRecord& r) { r.gSensorLevel = 10; }, "민감도: 둔감\n"},
        {[](SettingsRecord& r) { r.gSensorLevel = 5; }, "민감도: \n"},
        {[](SettingsRecord& r) { r.gSensorLevel = 0; }, "민감도: 사용자지정(11 Step)\n"},
        {[](SettingsRecord& r) { r.eventAreaMB = 100, r.manualAreaMB = 100; }, "타입: A타입\n"},
        {[](SettingsRecord& r) { r.eventAreaMB = 400, r.manualAreaMB = 200; }, "타입: B타입\n"},
        {[](SettingsRecord& r) { r.eventAreaMB = 300, r.manualAreaMB = 300; }, "타입: C타입\n"},
        {[](SettingsRecord& r) { r.eventAreaMB = 100, r.manualAreaMB = 200; }, "타입: \n"},
        {[](SettingsRecord& r) { r.parkingAutoSwitch = 1; }, "자동전환: 사용안함\n"},
        {[](SettingsRecord& r) { r.parkingQuality = 0; }, "2. 녹화화질: 고화질\n"},
        {[](SettingsRecord& r) { r.parkingDetect = 0; }, "방법: 이벤트 감지 사용안함\n"},
        {[](SettingsRecord& r) { r.parkingDetect = 2; }, "방법: 움직임감지\n"},
        {[](SettingsRecord& r) { r.motionAreaMask = 0x0F00; },
         "\n\t\t0 0 0 0\n\t\t1 1 1 1\n\t\t0 0 0 0\n\t\t0 0 0 0\n\t\t\n"},
        {[](SettingsRecord& r) { r.recordStopVolt = 11.2f; },
         "(차량 전압 12V)\n - 녹화종료 전압: 11.2 V\n"},
        {[](SettingsRecord& r) { r.recordStopVolt = 14.0f; }, "(차량 전압 12V)\n"},
        {[](SettingsRecord& r) { r.recordStopVolt = 28.0f; }, "(차량 전압 24V)\n"},
        {[](SettingsRecord& r) { r.recordStopVolt = 18.5f; }, "설정()\n - 녹화종료 전압: 18.5 V\n"},
        {[](SettingsRecord& r) { r.gpsState = 7; }, "1.GPS 상태: 장치 없음\n"},
        {[](SettingsRecord& r) { r.cmosState = -9; }, "5.CMOS 상태: 장치 있음 / 동작 안함\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Value-initialised, so every field a case leaves alone is zero.
        SettingsRecord r{};
        c.set(r);
        AsReportInputs in;
        in.record = r;
        const std::string report = BuildAsReport(in);
        EXPECT_NE(report.find(c.line), std::string::npos) << report;
    }
}

TEST(AsReport, RecordOnlyFromAPayloadThatHoldsEveryField) {
    // A payload of exactly kReportRecordBytes with micVolume's byte at offset 16 set; one byte
    // less, or a null pointer with zero length, gives no record.
    std::vector<uint8_t> payload(kReportRecordBytes, 0);
    payload[16] = 10;  // micVolume
    EXPECT_FALSE(ReportRecordFromPayload(payload.data(), payload.size() - 1));
    EXPECT_FALSE(ReportRecordFromPayload(nullptr, 0));
    const auto r = ReportRecordFromPayload(payload.data(), payload.size());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->micVolume, 10);
}

TEST(AsReport, CarriageReturnBeforeEveryLineFeed) {
    // Only line feeds change and the %s stays as it is, so the helper does no formatting;
    // TimestampText pads each field after the year to two digits.
    EXPECT_EQ(WithCrLf("a\nb\n\n%s"), "a\r\nb\r\n\r\n%s");
    EXPECT_EQ(TimestampText({2011, 1, 2, 3, 4, 5}), "2011/01/02 - 03:04:05");
}

}  // namespace
}  // namespace qirano
