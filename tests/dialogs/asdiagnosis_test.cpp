/*
 * Tests the A/S diagnosis object against an emulated camera. A check reads the camera's settings
 * and clock, records a short test clip on timers, and downloads the clip into a log in a working
 * folder; Save then writes the report and the log to a chosen folder. Each test builds the object
 * through Make, which fixes the local time and routes the folder choice through folderChosen, and
 * drives the timers by advancing the fixture's manual clock. The tests check the view state, the
 * commands the camera received, the message boxes shown and the files left in the work and output
 * folders after success, refusal, cancel and injected faults.
 */
#include "core/asdiagnosis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/devicelog.h"
#include "core/gsensexport.h"
#include "core/sensorconfig.h"
#include "device/devicecommand.h"
#include "support/camerafixture.h"
#include "support/files.h"
#include "support/scriptedmessageboxes.h"
#include "support/tempdir.h"

namespace qirano {
namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;
using testing::ReadFile;
using testing::ReadText;
using testing::TempDir;

// Lists the file names directly inside a folder, sorted so that comparisons do not depend on
// directory order; the error_code overload makes a missing or unreadable folder give an empty list
// instead of throwing.
std::vector<std::string> Entries(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class AsDiagnosisTest : public testing::CameraTest {
  protected:
    // Both folders exist before any test runs, so a folder that ends empty still compares equal to
    // an empty list and Save always has a target folder.
    void SetUp() override {
        CameraTest::SetUp();
        fs::create_directories(work);
        fs::create_directories(out);
    }

    // Builds the object under test with the fixture's link, message boxes and manual clock. The
    // folder chooser reads folderChosen at the moment Save calls it, so one test can refuse and
    // later accept, and the fixed local time keeps the report's header timestamp the same on every
    // run.
    std::unique_ptr<AsDiagnosis> Make() {
        auto d = std::make_unique<AsDiagnosis>(*link, boxes, clock, work.string());
        d->SetFolderChooser([this](std::string& folder) {
            if (!folderChosen) return false;
            folder = out.string();
            return true;
        });
        d->SetLocalTime([] { return CameraClock{2026, 12, 13, 8, 45, 7}; });
        return d;
    }

    // The check, the pause and the three seconds of recording, as the
    // timers would run them.
    void RunCheck(AsDiagnosis& d) {
        // A failed StartCheck starts no timers, so nothing is advanced; one Advance is enough
        // otherwise, because the manual clock also fires timers started by an earlier tick inside
        // the same span.
        if (d.StartCheck() != 0) return;
        clock.Advance(kAsStepMs * kAsSteps + kAsPauseMs + kAsTickMs * kAsTestSeconds);
    }

    // The test clip is the newest recording in the emulator's continuous area; an empty list or a
    // recording without bytes gives an empty vector, which callers treat as failure.
    std::vector<uint8_t> TestClip() {
        const auto recordings = camera->Recordings(emu::Area::Continuous);
        if (recordings.empty() || !recordings.back().bytes) return {};
        return *recordings.back().bytes;
    }

    // Back to idle with nothing of the check left on disk.
    void ExpectEndedClean(const AsDiagnosis& d) {
        EXPECT_EQ(d.stage(), AsDiagnosis::Stage::Idle);
        EXPECT_TRUE(d.View().startEnabled);
        EXPECT_TRUE(d.View().closeEnabled);
        EXPECT_FALSE(d.View().saveEnabled);
        EXPECT_EQ(d.View().startCaption, kAsCaptionStart);
        // No timer may outlive the end of a check, or a later Advance would run stale steps.
        EXPECT_EQ(clock.ActiveTimers(), 0);
        EXPECT_EQ(Entries(work), Texts{});
        EXPECT_EQ(Entries(out), Texts{});
    }

    // Member order matters: dir is constructed first because work and out are built from its path.
    TempDir dir;
    fs::path work = dir.path() / "work";
    fs::path out = dir.path() / "out";
    bool folderChosen = true;
};

// The record of the whole-report fixture.
SettingsRecord FixtureRecord(SettingsRecord r) {
    // Each value is chosen so that the line it decides matches kFixtureReport; for instance buzzer
    // volume 3 shows as 30, shock level 4 and motion level 9 show as 7 and 2 steps, and
    // gSensorLevel -3 shows as a custom 8-step sensitivity.
    r.videoBitrate = 2100;
    r.cameraPosition = 1;
    r.audioRecording = 1;
    r.micVolume = 10;
    r.buzzerVolume = 3;
    r.eventOverwrite = 1;
    r.manualOverwrite = 0;
    r.autoExposure = 0;
    r.highTempProtect = 0;
    r.gSensorLevel = -3;
    r.brightness = -2;
    r.contrast = 0;
    r.sharpness = 3;
    r.eventAreaMB = 200;
    r.manualAreaMB = 100;
    r.parkingAutoSwitch = 0;
    r.parkingQuality = 1;
    r.parkingDetect = 3;
    r.shockLevel = 4;
    r.motionLevel = 9;
    // The grid is read most significant bit first, four bits per row: 0x8001 sets bit 15, the
    // top-left cell, and bit 0, the bottom-right cell.
    r.motionAreaMask = 0x8001;
    r.recordStopVolt = 23.0f;
    r.gpsState = 1;
    // In the expected report a negative state shows as a device present but not working, 1 as
    // present and working, and 0 as no device.
    r.gSensorState = -1;
    r.rtcState = 1;
    r.audioState = 0;
    r.cmosState = 1;
    // The barcode is all zero, so its line shows the no-info text. The name is cleared first so
    // the rest of the field after the copied bytes is zero. The fourteen bytes copied are longer
    // than the name the report shows, so the expected text also checks that the name is cut short.
    std::memset(r.productBarcode, 0, sizeof r.productBarcode);
    std::memset(r.productName, 0, sizeof r.productName);
    std::memcpy(r.productName, "QX-100 Pro Max", 14);
    return r;
}

// Written by hand from the report's layout; {RTC} is the camera's clock text.
constexpr const char* kFixtureReport =
    "A/S 정보 기록 시간: 2026/12/13 - 08:45:07\n"
    "\n"
    "=========================================\n"
    "사용자 및 제품 정보\n"
    "=========================================\n"
    "1. 사용자 명: 김%s철수\n"
    "2. 제품 명: QX-100 Pro\n"
    "\n"
    "3. 제품 바코드:  해당 정보가 없습니다.\n"
    "4. 제품 증상:\n"
    "녹화가 100%d 멈춤 %n\n"
    "둘째 줄\n"
    "\n"
    "=========================================\n"
    "블랙박스 환경설정 값 정보\n"
    "=========================================\n"
    "1. 영상화질: 고급(5단계)\n"
    "2. 카메라위치(영상화면 반전 기능): 데쉬보드\n"
    "3. 영상녹화 시 오디오 입력 및 볼륨: 사용 / 높음\n"
    "4. 블랙박스 부저음 볼륨: 30\n"
    "5-1. 이벤트영역 파일 덮어쓰기: 허용\n"
    "5-2. 수동영역 파일 덮어쓰기: 허용안함\n"
    "6. 자동노출허용 여부 선택: 사용안함\n"
    "7. 고온보호기능: 설정(권장)\n"
    "8. 가속도센서 민감도: 사용자지정(8 Step)\n"
    "\n"
    "=========================================\n"
    "블랙박스 고급환경 설정 값 정보\n"
    "=========================================\n"
    "1. 밝기 값: -2\n"
    "2. 대비 값: 0\n"
    "3. 선명도 값: 3\n"
    "4. 파일저장영역 파티션 타입: B타입\n"
    "\n"
    "=========================================\n"
    "주차녹화 환경설정 값 정보\n"
    "=========================================\n"
    "1. 주차모드 자동전환: 사용\n"
    "2. 녹화화질: 저화질\n"
    "3. 이벤트 감지 방법: 충격감지 & 움직임감지\n"
    "4. 감도 설정\n"
    " - 충격감도: 7 단계\n"
    " - 움직임 감도: 2 단계\n"
    " - 움직임 감지 영역 설정 값: \n"
    "\t\t1 0 0 0\n"
    "\t\t0 0 0 0\n"
    "\t\t0 0 0 0\n"
    "\t\t0 0 0 1\n"
    "\t\t\n"
    "5. 베터리 전압설정(차량 전압 24V)\n"
    " - 녹화종료 전압: 23.0 V\n"
    "\n"
    "=========================================\n"
    "블랙박스 H/W 상태정보\n"
    "=========================================\n"
    "1.GPS 상태: 장치 있음 / 동작 함\n"
    "2.가속도센서 상태: 장치 있음 / 동작 안함\n"
    "3-1.RTC 상태: 장치 있음 / 동작 함\n"
    "3-2. RTC 값: {RTC}4.Audio 상태: 장치 없음\n"
    "5.CMOS 상태: 장치 있음 / 동작 함\n";

// Puts a carriage return before every line feed, the form the saved report file takes: "a\nb"
// becomes "a\r\nb".
std::string CrLf(const std::string& s) {
    std::string out;
    for (char ch : s) {
        if (ch == '\n') out += '\r';
        out += ch;
    }
    return out;
}

TEST_F(AsDiagnosisTest, WholeCheckWritesTheReportAndALogThatSplitsBack) {
    camera->SetSettings(0, FixtureRecord(camera->Settings(0)));
    // The camera clock is set to a different year from the local time, so the report's RTC line
    // can be told apart from its timestamp.
    camera->SetClock({2011, 10, 14, 9, 30, 0});
    auto d = Make();
    // The user name and symptoms hold printf conversions, and the expected report holds them
    // character for character, so the test also shows that user text is not used as a format
    // string.
    d->userName = "김%s철수";
    d->symptoms = "녹화가 100%d 멈춤 %n\n둘째 줄";
    // Before a check has read the camera, the product name shows the pending text and there is
    // nothing to save.
    EXPECT_EQ(d->View().productName, kAsPendingText);
    EXPECT_FALSE(d->View().saveEnabled);

    // StartCheck reads the settings at once, so the product name and barcode are filled before any
    // timer fires; start and close stay disabled until the check ends.
    ASSERT_EQ(d->StartCheck(), 0);
    EXPECT_EQ(d->View().startCaption, kAsCaptionChecking);
    EXPECT_EQ(d->View().status, kAsStatusCheckStart);
    EXPECT_EQ(d->View().productName, "QX-100 Pro\n");
    EXPECT_EQ(d->View().barcode, kAsNoInfoText);
    EXPECT_FALSE(d->View().startEnabled);
    EXPECT_FALSE(d->View().closeEnabled);
    EXPECT_EQ(d->ProgressMax(), kAsSteps);
    // Every step but the last leaves the status at its start text. The last step switches it to
    // done, and recording starts only once the pause has passed.
    clock.Advance(kAsStepMs * (kAsSteps - 1));
    EXPECT_EQ(d->ProgressPosition(), kAsSteps - 1);
    EXPECT_EQ(d->View().status, kAsStatusCheckStart);
    clock.Advance(kAsStepMs);
    EXPECT_EQ(d->View().status, kAsStatusCheckDone);
    EXPECT_FALSE(Received(CMD_START_RECORDING));
    clock.Advance(kAsPauseMs);
    EXPECT_EQ(d->stage(), AsDiagnosis::Stage::Recording);
    EXPECT_EQ(camera->RecordState() & emu::kStateRecording, emu::kStateRecording);
    // Two ticks into the recording, the progress bar is on its own range. The stop command goes
    // out only with the final tick.
    clock.Advance(2 * kAsTickMs);
    EXPECT_EQ(d->View().status, kAsStatusRecording);
    EXPECT_EQ(d->ProgressMax(), kAsRecordingRange);
    EXPECT_EQ(d->ProgressPosition(), 100);
    EXPECT_FALSE(Received(CMD_STOP_RECORDING));
    clock.Advance(kAsTickMs);

    // Stopped, listed, and the last entry downloaded with its side data.
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{0x50, 0x21, 0x24, 0x23, 0x50, 0x120, 0x121, 0x10,
                                              0x12, 0x11}));
    // The last command carries the test entry's file id as four little-endian bytes, so an id of
    // 0x01020304 is sent as 04 03 02 01.
    EXPECT_EQ(camera->Commands().back().data,
              (std::vector<uint8_t>{uint8_t(d->testEntry.fileId), uint8_t(d->testEntry.fileId >> 8),
                                    uint8_t(d->testEntry.fileId >> 16),
                                    uint8_t(d->testEntry.fileId >> 24)}));
    const std::vector<uint8_t> clip = TestClip();
    ASSERT_FALSE(clip.empty());
    EXPECT_EQ(d->testEntry.size, clip.size());
    EXPECT_EQ(d->transfer.bytes, clip.size());
    EXPECT_TRUE(d->checkDone());
    EXPECT_EQ(d->View().status, kAsStatusRecordDone);
    EXPECT_EQ(d->View().startCaption, kAsCaptionDone);
    EXPECT_TRUE(d->View().saveEnabled);
    EXPECT_FALSE(d->View().closeEnabled);
    // After the download, the bar counts whole 64 KiB chunks: a 200000-byte clip gives a maximum
    // of 3, and the bar ends full.
    EXPECT_EQ(d->ProgressMax(), static_cast<int>(clip.size() / 65536));
    EXPECT_EQ(d->ProgressPosition(), d->ProgressMax());
    EXPECT_EQ(clock.ActiveTimers(), 0);
    // Only the log stays while the report is to be saved.
    ASSERT_FALSE(d->WorkFolder().empty());
    // The work folder holds only the log until Save; the report reaches disk only through Save.
    EXPECT_EQ(Entries(d->WorkFolder()), Texts{kLogWorkFile});
    EXPECT_EQ(boxes.Texts(), Texts{});

    // Save writes the report and the log into the chosen folder, empties the work folder, confirms
    // with an information box and tells the caller to close.
    ASSERT_EQ(d->Save(), AsDiagnosis::Outcome::Close);
    EXPECT_EQ(boxes.Texts(), Texts{kMsgAsSaved});
    EXPECT_EQ(boxes.shown.back().icon, MsgIcon::Information);
    EXPECT_EQ(Entries(out), (Texts{kAsReportFile, kLogSavedFile}));
    EXPECT_EQ(Entries(work), Texts{});

    CameraClock cameraClock;
    // The clock text must parse back to the camera's year and end in a line feed, because the
    // report puts the next line straight after it.
    ASSERT_TRUE(ParseClockText(d->clockText, cameraClock)) << d->clockText;
    EXPECT_EQ(d->clockText.back(), '\n');
    EXPECT_EQ(cameraClock.year, 2011);
    std::string expected = kFixtureReport;
    expected.replace(expected.find("{RTC}"), 5, d->clockText);
    EXPECT_EQ(d->report, expected);
    // The file on disk differs from the in-memory report only in its CR LF line ends.
    EXPECT_EQ(ReadText(out / kAsReportFile), CrLf(expected));

    // The log holds the corrected recording and the report, and splits back.
    const fs::path split = dir.path() / "split";
    fs::create_directories(split);
    ScriptedMessageBoxes splitBoxes;
    // SplitLog gets its own message boxes so its messages do not mix with the dialog's. The video
    // part must equal the emulator's clip byte for byte, and the text part must equal the saved
    // report file.
    ASSERT_EQ(SplitLog((out / kLogSavedFile).string(), split.string(), splitBoxes), 0);
    EXPECT_EQ(ReadFile(split / kSplitVideoFile), clip);
    EXPECT_EQ(ReadText(split / kSplitTextFile), ReadText(out / kAsReportFile));
    // Once the report is saved, closing is allowed again.
    EXPECT_EQ(d->CloseBox(), AsDiagnosis::Outcome::Close);
}

TEST_F(AsDiagnosisTest, RecordingCameraIsAskedAndNoEndsTheCheck) {
    // A camera that is already recording makes StartCheck ask first. Answering No shows the
    // cancelled text, sends just one command and leaves everything idle.
    camera->SetRecordState(emu::kStateRecording);
    auto d = Make();
    boxes.answers = {MsgAnswer::No};
    EXPECT_EQ(d->StartCheck(), -1);
    EXPECT_EQ(boxes.Texts(), (Texts{kDiagnosisGuard.question, kDiagnosisGuard.cancelled}));
    EXPECT_EQ(boxes.shown[0].buttons, MsgButtons::YesNo);
    EXPECT_EQ(boxes.shown[0].icon, MsgIcon::Question);
    EXPECT_EQ(boxes.shown[1].icon, MsgIcon::Information);
    EXPECT_EQ(Codes(), std::vector<uint32_t>{0x50});
    ExpectEndedClean(*d);

    // Yes stops it, and the check goes on to the end.
    boxes.shown.clear();
    boxes.answers = {MsgAnswer::Yes};
    RunCheck(*d);
    EXPECT_EQ(boxes.Texts(), (Texts{kDiagnosisGuard.question, kDiagnosisGuard.stopped}));
    EXPECT_TRUE(d->checkDone());
}

TEST_F(AsDiagnosisTest, NonzeroStopStatusDownloadsNothing) {
    // A negative status in the stop reply's header counts as a failed stop, so neither the list
    // nor the read is sent and no message is shown.
    camera->AddFault({.kind = emu::FaultKind::Status,
                      .command = CMD_STOP_RECORDING,
                      .part = emu::FaultPart::Header,
                      .value = -5});
    auto d = Make();
    RunCheck(*d);
    EXPECT_FALSE(Received(CMD_LIST_CONTINUOUS));
    EXPECT_FALSE(Received(CMD_READ_CONTINUOUS));
    EXPECT_EQ(boxes.Texts(), Texts{});
    ExpectEndedClean(*d);
    // Nothing to save; the dialog closes as usual.
    EXPECT_EQ(d->Save(), AsDiagnosis::Outcome::StayOpen);
    EXPECT_EQ(d->CloseBox(), AsDiagnosis::Outcome::Close);
}

TEST_F(AsDiagnosisTest, CheckFailuresShowTheirTextAndLeaveNothing) {
    struct Case {
        const char* name;
        emu::Fault fault;
        Texts texts;
        std::vector<uint32_t> codes;  // the last commands received
    };
    // Each case injects one fault and lists the messages it must show and the tail of the command
    // log. Only the tail is compared, because the commands before the failure are the same in
    // every case. Settings and clock failures show their texts; an unanswered start, a failed list
    // or a broken download ends silently; an empty list shows the no-recordings text.
    const Case cases[] = {
        {"settings read fails",
         {.kind = emu::FaultKind::Drop, .command = CMD_READ_SETTINGS, .value = -1},
         {kMsgClockApplyFailed},
         {0x50, 0x21}},
        {"clock command not taken",
         {.kind = emu::FaultKind::WriteError,
          .command = CMD_GET_CLOCK,
          .part = emu::FaultPart::Write,
          .value = -1},
         {kMsgClockReadFailed},
         {0x50, 0x21, 0x24}},
        {"start of the recording unanswered",
         {.kind = emu::FaultKind::Drop, .command = CMD_START_RECORDING, .value = -1},
         {},
         {0x50, 0x120}},
        {"list fails",
         {.kind = emu::FaultKind::Drop, .command = CMD_LIST_CONTINUOUS, .value = -1},
         {},
         {0x121, 0x10}},
        {"list empty",
         {.kind = emu::FaultKind::Length, .command = CMD_LIST_CONTINUOUS, .value = 0},
         {kMsgNoRecordingFiles},
         {0x121, 0x10}},
        {"recording breaks off",
         {.kind = emu::FaultKind::Unplug,
          .command = CMD_READ_CONTINUOUS,
          .part = emu::FaultPart::Chunk,
          .index = 2,
          .value = 0},
         {},
         {0x12, 0x11}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from a fresh camera: faults and command log are cleared, and the
        // camera is plugged back in after the unplug case.
        camera->ClearFaults();
        camera->ClearLog();
        ASSERT_TRUE(camera->WaitPlugged(3000));
        boxes.shown.clear();
        camera->AddFault(c.fault);
        auto d = Make();
        RunCheck(*d);
        EXPECT_EQ(boxes.Texts(), c.texts);
        const auto codes = Codes();
        ASSERT_GE(codes.size(), c.codes.size());
        // Compares just the last c.codes.size() entries; the size assertion above keeps the
        // subtraction inside the vector.
        EXPECT_EQ(std::vector<uint32_t>(codes.end() - static_cast<std::ptrdiff_t>(c.codes.size()),
                                        codes.end()),
                  c.codes);
        ExpectEndedClean(*d);
        // A failed check can leave the device open and the camera recording, and a recording
        // camera would make the next case's StartCheck ask its question.
        link->CloseDevice();
        camera->SetRecordState(emu::kStateIdle);
        camera->TakeProtocolErrors();  // the faults leave replies unread on purpose
    }
}

TEST_F(AsDiagnosisTest, ShortSettingsPayloadLeavesTheReportShorter) {
    emu::CameraConfig config;
    // A settings reply one byte short of a full record cannot be turned into a record, so the
    // report stops after the user section and both product fields show the no-info text.
    config.settingsPayloadSize = kReportRecordBytes - 1;
    StartCamera(config);
    auto d = Make();
    d->userName = "u";
    RunCheck(*d);
    ASSERT_TRUE(d->checkDone());
    EXPECT_EQ(d->settingsPayload->size(), kReportRecordBytes - 1);
    EXPECT_EQ(d->View().productName, kAsNoInfoText);
    EXPECT_EQ(d->View().barcode, kAsNoInfoText);
    ASSERT_EQ(d->Save(), AsDiagnosis::Outcome::Close);
    const std::string report = ReadText(out / kAsReportFile);
    EXPECT_EQ(report.find("블랙박스 환경설정 값 정보"), std::string::npos);
    EXPECT_TRUE(
        report.ends_with("1. 사용자 명: u\r\n2. 제품 명:  해당 정보가 없습니다.\r\n3. 제품 "
                         "바코드:  해당 정보가 없습니다.\r\n4. 제품 증상:\r\n\r\n"))
        << report;

    // 196 bytes are enough for every line.
    config.settingsPayloadSize = kReportRecordBytes;
    // StartCamera restarts the emulator with the full size, and out is emptied so that the report
    // read afterwards comes from the second Save.
    StartCamera(config);
    fs::remove_all(out);
    fs::create_directories(out);
    auto e = Make();
    RunCheck(*e);
    ASSERT_EQ(e->Save(), AsDiagnosis::Outcome::Close);
    EXPECT_NE(ReadText(out / kAsReportFile).find("5.CMOS 상태: "), std::string::npos);
}

TEST_F(AsDiagnosisTest, CancelledFolderWritesNothingAndClosingWaitsForTheSave) {
    auto d = Make();
    RunCheck(*d);
    ASSERT_TRUE(d->checkDone());
    // With the chooser refusing, Save shows the no-folder text and writes nothing, and it keeps
    // both the finished check and its log so the save can be retried.
    folderChosen = false;
    EXPECT_EQ(d->Save(), AsDiagnosis::Outcome::StayOpen);
    EXPECT_EQ(boxes.Texts(), Texts{kMsgExportNoFolder});
    EXPECT_EQ(Entries(out), Texts{});
    EXPECT_TRUE(d->checkDone());
    EXPECT_TRUE(d->View().saveEnabled);
    EXPECT_FALSE(d->View().closeEnabled);
    EXPECT_EQ(Entries(d->WorkFolder()), Texts{kLogWorkFile});

    // Neither the close box nor "닫기" closes before the save.
    boxes.shown.clear();
    // Until the save succeeds, the close box is refused with a message, and the close button is
    // refused too.
    EXPECT_EQ(d->CloseBox(), AsDiagnosis::Outcome::StayOpen);
    EXPECT_EQ(boxes.Texts(), Texts{kMsgAsCloseRefused});
    EXPECT_EQ(d->CloseButton(), AsDiagnosis::Outcome::StayOpen);

    folderChosen = true;
    EXPECT_EQ(d->Save(), AsDiagnosis::Outcome::Close);
    EXPECT_EQ(Entries(out), (Texts{kAsReportFile, kLogSavedFile}));
    EXPECT_EQ(Entries(work), Texts{});
}

TEST_F(AsDiagnosisTest, ClosingWhileRecordingWaitsAndTheObjectLeavesNoFiles) {
    {
        auto d = Make();
        ASSERT_EQ(d->StartCheck(), 0);
        clock.Advance(kAsStepMs * kAsSteps + kAsPauseMs + kAsTickMs);
        ASSERT_EQ(d->stage(), AsDiagnosis::Stage::Recording);
        // While recording, both close paths are refused without any message, as the empty box list
        // at the end shows.
        EXPECT_EQ(d->CloseBox(), AsDiagnosis::Outcome::StayOpen);
        EXPECT_EQ(d->CloseButton(), AsDiagnosis::Outcome::StayOpen);
        clock.Advance(kAsTickMs * kAsTestSeconds);
        ASSERT_TRUE(d->checkDone());
        // A finished but unsaved check leaves files in the work folder.
        EXPECT_FALSE(Entries(work).empty());
    }
    // The dialog went without a save: its working folder went with it.
    EXPECT_EQ(Entries(work), Texts{});
    EXPECT_EQ(boxes.Texts(), Texts{});
}

}  // namespace
}  // namespace qirano
