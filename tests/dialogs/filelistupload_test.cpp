/*
 * Tests FileListUpload, the download dialog's logic, against the emulated camera, the scripted
 * message boxes and the camera link of the CameraTest base fixture. A typical test stores
 * recordings in the emulator and calls Open, SelectTab and FetchList. It then ticks the page and
 * runs StartDownload with WaitBatch. Afterwards it checks the message-box texts, what Hooks
 * recorded and the files left in the temporary folder. Hooks stands in for the folder browser, the
 * overwrite question, the main window and the registry, and its log keeps their relative order.
 */
#include "core/filelistupload.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include "support/bitflips.h"
#include "support/camerafixture.h"
#include "support/files.h"
#include "support/tempdir.h"
#include "support/testbytes.h"

namespace qirano {
namespace {

namespace fs = std::filesystem;
using testing::RandomBytes;
using testing::ReadFile;
using Texts = std::vector<std::string>;

// The dialog's surroundings, scripted: the folder browser, the overwrite
// question, the main window and the registry, with the order they were used in.
struct Hooks : DownloadHooks {
    // Records the start folder; with folder unset it reports a cancel by returning false and
    // leaves chosen untouched.
    bool ChooseFolder(const std::string& start, std::string& chosen) override {
        browserStart.push_back(start);
        if (!folder) return false;
        chosen = *folder;
        return true;
    }
    // Answers come from the script in order; once it runs out every further question gets No, so a
    // case that scripts too few answers declines the remaining conflicts.
    OverwriteAnswer AskOverwrite(const std::string& text) override {
        questions.push_back(text);
        if (answers.empty()) return OverwriteAnswer::No;
        const OverwriteAnswer a = answers.front();
        answers.pop_front();
        return a;
    }
    // Each call is one entry of added, so added.size() counts hand-overs rather than files.
    void FilesAdded(const std::vector<std::string>& paths) override {
        added.push_back(paths);
        log.push_back("files added");
    }
    void StoreFolder(const std::string& f) override {
        stored.push_back(f);
        log.push_back("folder stored");
    }
    // The "running" and "idle" entries bracket the batch in log, which shows whether the main
    // window and the registry were used inside it.
    void BatchRunning(bool running) override { log.push_back(running ? "running" : "idle"); }
    // onFileDone lets a test act from inside the running batch, once per finished file; the close
    // test uses it to press close mid-batch.
    void FileDone(int k, const BatchEntry& entry, const BatchOutcome& outcome) override {
        done.push_back(entry.listName);
        if (onFileDone) onFileDone(k, outcome);
    }

    // Empty means the browser is cancelled.
    std::optional<std::string> folder;
    std::deque<OverwriteAnswer> answers;
    Texts questions, browserStart, stored, log, done;
    std::vector<std::vector<std::string>> added;
    std::function<void(int, const BatchOutcome&)> onFileDone;
};

class FileListUploadTest : public testing::CameraTest {
  protected:
    void SetUp() override {
        CameraTest::SetUp();
        // Points the browser at the temporary folder so that downloads land there unless a test
        // changes it.
        hooks.folder = dir.path().string();
        logic = std::make_unique<FileListUpload>(*link, boxes, hooks);
    }
    void TearDown() override {
        // Destroys the dialog logic before the base fixture tears down the camera and link it was
        // built on.
        logic.reset();
        CameraTest::TearDown();
    }

    // Recordings of one area with their bytes, in the camera's list order.
    std::vector<uint32_t> Store(emu::Area area, const std::vector<std::string>& names,
                                size_t size = 70000) {
        std::vector<uint32_t> ids;
        for (size_t i = 0; i < names.size(); ++i) {
            // Lengths differ by position, e.g. 70000, 70001 and 70002 for three names. originals
            // is keyed by name, so a repeated name keeps only the bytes of its last recording.
            auto bytes = RandomBytes(size + i, uint32_t(100 + i));
            originals[names[i]] = bytes;
            ids.push_back(camera->AddRecording(area, names[i], std::move(bytes)));
        }
        return ids;
    }
    void SetRtc(int32_t rtc) {
        // Only rtcState changes; it takes effect at the next fetch, which reads the settings
        // record before the list.
        SettingsRecord r = camera->Settings(0);
        r.rtcState = rtc;
        camera->SetSettings(0, r);
    }
    // Opens and fetches the list of `tab`.
    void OpenAndFetch(int tab) {
        // An ASSERT failure here returns only from this helper, and the calling test goes on.
        ASSERT_EQ(logic->Open(""), 0);
        logic->SelectTab(tab);
        ASSERT_EQ(logic->FetchList(), 0);
    }
    std::vector<std::string> PageTexts(int tab) {
        std::vector<std::string> t;
        for (const auto& item : logic->Page(tab).Items())
            t.push_back(item.text);
        return t;
    }
    void TickAll() { logic->Page(logic->Tab()).SelectAll(true); }
    // Downloads the ticked files and waits for the batch to end.
    int Download() {
        // WaitBatch blocks until the batch ends, so checks made after this see its final state; -1
        // from StartDownload means nothing was started.
        const int rc = logic->StartDownload();
        logic->WaitBatch();
        return rc;
    }
    std::string In(const std::string& name) { return (dir.path() / name).string(); }
    Texts Files() {
        Texts names;
        for (const auto& e : fs::directory_iterator(dir.path()))
            names.push_back(e.path().filename().string());
        // Sorted so that comparisons do not depend on the directory iteration order.
        std::sort(names.begin(), names.end());
        return names;
    }

    testing::TempDir dir;
    Hooks hooks;
    std::unique_ptr<FileListUpload> logic;
    std::map<std::string, std::vector<uint8_t>> originals;
};

TEST_F(FileListUploadTest, OpeningNeedsTheCameraAndAStoppedRecording) {
    // Unplugged, Open refuses with the not-connected message before any recording check.
    camera->Unplug();
    EXPECT_EQ(logic->Open("/kept"), -1);
    EXPECT_EQ(boxes.Texts(), Texts{kMsgNotConnected});
    camera->Plug();
    ASSERT_TRUE(camera->WaitPlugged(2000));

    // Recording, and the user keeps it recording: the dialog does not open.
    boxes.shown.clear();
    camera->SetRecordState(emu::kStateRecording);
    // The answer to the stop-recording question is No, which gives the cancelled message and
    // leaves the camera recording.
    boxes.answers = {MsgAnswer::No};
    EXPECT_EQ(logic->Open("/kept"), -1);
    EXPECT_EQ(boxes.Texts(), (Texts{kDownloadGuard.question, kDownloadGuard.cancelled}));
    EXPECT_EQ(camera->RecordState(), emu::kStateRecording);

    // Stopped with consent: it opens, with the folder read from the registry.
    boxes.shown.clear();
    boxes.answers = {MsgAnswer::Yes};
    // Yes stops the recording. SaveFolder takes the folder passed to Open, while the visible
    // folder field stays empty until a download fills it.
    EXPECT_EQ(logic->Open("/kept"), 0);
    EXPECT_EQ(camera->RecordState(), emu::kStateIdle);
    EXPECT_EQ(logic->SaveFolder(), "/kept");
    EXPECT_EQ(logic->FolderField(), "");
}

TEST_F(FileListUploadTest, FetchShowsTheLastEntryFirstWithItsIdentifier) {
    // The first and third names are equal. originals then holds the third's bytes under that name,
    // and ids keeps all three.
    const auto ids = Store(emu::Area::Event, {"evt_20111014_093000.mp4", "evt_20111014_093100.mp4",
                                              "evt_20111014_093000.mp4"});
    OpenAndFetch(1);
    // The settings record is read before the list.
    const auto codes = Codes();
    // The entry right after the settings read must be the event-area listing, so the name rule of
    // the current clock state is known before names arrive.
    const auto settings = std::find(codes.begin(), codes.end(), uint32_t(CMD_READ_SETTINGS));
    ASSERT_NE(settings, codes.end());
    EXPECT_EQ(*(settings + 1), uint32_t(CMD_LIST_EVENT_MANUAL));
    // The camera listed one name twice: the later entry, shown first, is renamed.
    EXPECT_EQ(PageTexts(1), (Texts{"evt_20111014_093000-1.mp4", "evt_20111014_093100.mp4",
                                   "evt_20111014_093000.mp4"}));
    const auto& items = logic->Page(1).Items();
    // The page reverses the camera order: item 0 carries the third id and item 2 the first.
    EXPECT_EQ(items[0].data, ids[2]);
    EXPECT_EQ(items[2].data, ids[0]);
    // A successful fetch disables further fetching until ClearList, and it fills the per-file bar
    // to 3 of 3, shown as "100%".
    EXPECT_FALSE(logic->FetchEnabled());
    EXPECT_TRUE(logic->Page(1).RefreshAfterFill());
    const DownloadView v = logic->Progress().Snapshot();
    EXPECT_EQ(v.fileMax, 3);
    EXPECT_EQ(v.filePos, 3);
    EXPECT_EQ(v.fileLabel, "100%");
    EXPECT_EQ(boxes.Texts(), Texts{});

    // Clearing empties the page and enables the fetch again.
    logic->Page(1).SelectAll(true);
    // ClearList empties the page, zeroes the count line, unticks select-all, re-enables the fetch
    // and resets the file bar.
    logic->ClearList();
    EXPECT_TRUE(logic->Page(1).Empty());
    EXPECT_EQ(logic->Page(1).CountLine(), "[ 000 / 000 ]");
    EXPECT_FALSE(logic->Page(1).SelectAllBox());
    EXPECT_TRUE(logic->FetchEnabled());
    EXPECT_EQ(logic->Progress().Snapshot().filePos, 0);
}

TEST_F(FileListUploadTest, EmptyAreaShowsTheMessageAndLeavesTheFetchEnabled) {
    ASSERT_EQ(logic->Open(""), 0);
    logic->SelectTab(2);
    // An empty area fails with an information box, and the fetch stays enabled so it can be
    // retried.
    EXPECT_EQ(logic->FetchList(), -1);
    EXPECT_EQ(boxes.Texts(), Texts{kMsgNoRecordings});
    EXPECT_EQ(boxes.shown[0].icon, MsgIcon::Information);
    EXPECT_TRUE(logic->Page(2).Empty());
    EXPECT_TRUE(logic->FetchEnabled());
    // Another tab with recordings fills only its own page.
    Store(emu::Area::Continuous, {"inf_20111014_093000.mp4"});
    // Pages are per tab: filling tab 0 leaves tab 2 untouched.
    logic->SelectTab(0);
    EXPECT_TRUE(logic->FetchEnabled());
    EXPECT_EQ(logic->FetchList(), 0);
    EXPECT_EQ(logic->Page(0).Count(), 1);
    EXPECT_TRUE(logic->Page(2).Empty());
}

TEST_F(FileListUploadTest, BatchDownloadsCorrectedFilesAndHandsThemToTheMainWindow) {
    Store(emu::Area::Event, {"evt_20111014_093000.mp4", "evt_20111014_093100.mp4"}, 200000);
    camera->SetFlipPattern(5, 6);  // correctable flips in every fifth sector
    OpenAndFetch(1);
    TickAll();
    ASSERT_EQ(Download(), 0);
    EXPECT_FALSE(logic->BatchRunning());
    EXPECT_EQ(logic->Handled(), 2);
    // Page order: the camera's last entry first.
    const Texts want = {In("evt_20111014_093100.mp4"), In("evt_20111014_093000.mp4")};
    ASSERT_EQ(hooks.added.size(), 1u);
    EXPECT_EQ(hooks.added[0], want);
    // Despite the flipped bits, every file matches the original bytes, so correction happened
    // before writing.
    for (const auto& [name, bytes] : originals)
        EXPECT_EQ(ReadFile(In(name)), bytes) << name;
    EXPECT_EQ(Files(), (Texts{"evt_20111014_093000.mp4", "evt_20111014_093100.mp4"}));
    // The completion message, then the main window, then the registry.
    EXPECT_EQ(boxes.Texts(), Texts{kMsgDownloadDone});
    // The main window gets the files before the folder is stored, and both happen before the batch
    // reports idle.
    EXPECT_EQ(hooks.log, (Texts{"running", "files added", "folder stored", "idle"}));
    EXPECT_EQ(hooks.stored, Texts{dir.path().string()});
    EXPECT_EQ(logic->FolderField(), dir.path().string());
    // The overall bar ends at its full scale.
    const DownloadView v = logic->Progress().Snapshot();
    // The overall bar has a fixed scale of 1500 here and ends full. The file-name line still names
    // the last page item.
    EXPECT_EQ(v.overallMax, 1500);
    EXPECT_EQ(v.overallPos, 1500);
    EXPECT_EQ(v.overallLabel, "100%");
    EXPECT_EQ(v.fileNameLine, "[ File Name: evt_20111014_093000.mp4 ]");
}

TEST_F(FileListUploadTest, NothingTickedOrFolderCancelledStartsNothing) {
    Store(emu::Area::Continuous, {"inf_20111014_093000.mp4"});
    OpenAndFetch(0);
    // With nothing ticked the download is refused before the folder browser is used.
    EXPECT_EQ(Download(), -1);
    EXPECT_EQ(boxes.Texts(), Texts{kMsgNothingTicked});
    TickAll();
    // A cancelled folder choice ends the attempt before any ECC read is sent to the camera.
    hooks.folder.reset();
    boxes.shown.clear();
    EXPECT_EQ(Download(), -1);
    EXPECT_EQ(boxes.Texts(), Texts{kMsgFolderCancelled});
    EXPECT_TRUE(hooks.added.empty());
    EXPECT_FALSE(Received(CMD_READ_CONTINUOUS_ECC));
}

TEST_F(FileListUploadTest, OverwriteAnswers) {
    const Texts names = {"man_1.mp4", "man_2.mp4", "man_3.mp4", "man_4.mp4", "man_5.mp4"};
    Store(emu::Area::Manual, names, 1000);
    // Clock state 1 keeps the list names equal to the file names, so the pre-written files collide
    // with the downloads.
    SetRtc(1);
    struct Case {
        const char* title;
        // Each file at these positions is pre-written with three bytes, "old"; a downloaded one is
        // longer, since recordings are at least 1000 bytes.
        std::vector<int> existing;  // page positions whose file is there
        std::deque<OverwriteAnswer> answers;
        std::vector<int> want;  // page positions downloaded
        size_t questions;
        Texts texts;
    };
    using A = OverwriteAnswer;
    const Case cases[] = {
        {"yes to all at the second conflict",
         {1, 3, 4},
         {A::No, A::YesToAll},
         {0, 2, 3, 4},
         2,
         {kMsgDownloadDone}},
        {"no to all at the first conflict", {1, 3}, {A::NoToAll}, {0, 2, 4}, 1, {kMsgDownloadDone}},
        {"yes and no one by one", {0, 2}, {A::Yes, A::No}, {0, 1, 3, 4}, 2, {kMsgDownloadDone}},
        {"every file declined",
         {0, 1, 2, 3, 4},
         {A::No, A::No, A::No, A::No, A::No},
         {},
         5,
         {kMsgNothingToSend}},
        {"no to all at once", {0, 1, 2, 3, 4}, {A::NoToAll}, {}, 1, {kMsgNothingToSend}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        boxes.shown.clear();
        hooks.questions.clear();
        hooks.added.clear();
        // Each case starts from an empty folder and a fresh fetch, so earlier downloads do not
        // count as conflicts.
        for (const auto& e : fs::directory_iterator(dir.path()))
            fs::remove(e.path());
        OpenAndFetch(2);
        for (int p : c.existing)
            testing::WriteFile(In(logic->Page(2).Item(p).text), {'o', 'l', 'd'});
        TickAll();
        hooks.answers = c.answers;
        Download();
        EXPECT_EQ(hooks.questions.size(), c.questions);
        if (!hooks.questions.empty()) {
            // The question is the quoted name, a newline and the exists message. The first one
            // concerns the first conflicting page position, so conflicts are asked in page order.
            EXPECT_EQ(hooks.questions[0],
                      "'" + logic->Page(2).Item(c.existing[0]).text + "'\n" + kMsgFileExists);
        }
        EXPECT_EQ(boxes.Texts(), c.texts);
        std::vector<int> got;
        for (int p = 0; p < 5; ++p)
            if (ReadFile(In(logic->Page(2).Item(p).text)).size() > 3) got.push_back(p);
        EXPECT_EQ(got, c.want);
    }
}

TEST_F(FileListUploadTest, StopDuringTheThirdOfFiveHandsThreeFiles) {
    Store(emu::Area::Event, {"evt_1.mp4", "evt_2.mp4", "evt_3.mp4", "evt_4.mp4", "evt_5.mp4"},
          3 * 65536);
    OpenAndFetch(1);
    TickAll();
    // The third file (evt_3, the page shows the last entry first) stalls on its
    // second chunk, and the stop button is pressed meanwhile, as a user would.
    emu::Fault late;
    late.kind = emu::FaultKind::Late;
    late.command = CMD_READ_EVENT_MANUAL;
    late.part = emu::FaultPart::Chunk;
    late.index = 1;
    late.skip = 2;
    late.value = 1000;
    camera->AddFault(late);
    std::atomic<bool> pressed{false};
    // Polls the progress every millisecond for at most 20000 rounds and presses stop once evt_3 is
    // being transferred; pressed ends the loop and proves the press happened.
    std::thread user([&] {
        for (int i = 0; i < 20000 && !pressed; ++i) {
            if (logic->Progress().Snapshot().fileNameLine == "[ File Name: evt_3.mp4 ]") {
                logic->RequestStop();
                pressed = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // StartDownload returns while the batch runs, which lets the user thread watch it; the thread
    // is joined before waiting for the batch.
    ASSERT_EQ(logic->StartDownload(), 0);
    user.join();
    logic->WaitBatch();
    ASSERT_TRUE(pressed);
    // The file in transfer when stop was pressed is finished, not cut, so three whole files are
    // handed over and stored.
    EXPECT_EQ(logic->Handled(), 3);
    ASSERT_EQ(hooks.added.size(), 1u);
    EXPECT_EQ(hooks.added[0], (Texts{In("evt_5.mp4"), In("evt_4.mp4"), In("evt_3.mp4")}));
    EXPECT_EQ(hooks.done, (Texts{"evt_5.mp4", "evt_4.mp4", "evt_3.mp4"}));
    // The stop question, then the stopped notice, then the completion message of the shortened
    // batch.
    EXPECT_EQ(boxes.Texts(), (Texts{kMsgStopRequested, kMsgDownloadStopped, kMsgDownloadDone}));
    EXPECT_EQ(Files(), (Texts{"evt_3.mp4", "evt_4.mp4", "evt_5.mp4"}));
    // The stop request is cleared once the batch has ended.
    EXPECT_FALSE(logic->StopRequested());
}

TEST_F(FileListUploadTest, ClosingIsRefusedWhileTheBatchRuns) {
    Store(emu::Area::Event, {"evt_1.mp4", "evt_2.mp4"});
    OpenAndFetch(1);
    TickAll();
    std::vector<bool> closed;
    // Tries to close after each finished file while the batch is still running.
    hooks.onFileDone = [&](int, const BatchOutcome&) { closed.push_back(logic->RequestClose()); };
    ASSERT_EQ(Download(), 0);
    EXPECT_EQ(closed, (std::vector<bool>{false, false}));
    EXPECT_EQ(boxes.Texts(),
              (Texts{kMsgCannotCloseWhileSending, kMsgCannotCloseWhileSending, kMsgDownloadDone}));
    // Once it has ended the dialog closes and keeps its folder.
    hooks.stored.clear();
    // After the batch a close succeeds and stores the folder again.
    EXPECT_TRUE(logic->RequestClose());
    EXPECT_EQ(hooks.stored, Texts{dir.path().string()});
    // A stop without a batch asks nothing.
    boxes.shown.clear();
    // With no batch running a stop shows nothing.
    logic->RequestStop();
    EXPECT_EQ(boxes.Texts(), Texts{});
}

TEST_F(FileListUploadTest, CameraNamesStayInTheChosenFolder) {
    // A name that climbs out, one that is absolute, and a duplicate of it.
    Store(emu::Area::Event, {"../../evt_escape.mp4", "/tmp/evt_abs.mp4", "/tmp/evt_abs.mp4"}, 900);
    SetRtc(1);
    const fs::path inner = dir.path() / "a" / "b";
    fs::create_directories(inner);
    hooks.folder = inner.string();
    OpenAndFetch(1);
    TickAll();
    ASSERT_EQ(Download(), 0);
    ASSERT_EQ(hooks.added.size(), 1u);
    for (const auto& path : hooks.added[0]) {
        // Every written path sits directly in the chosen folder, whatever separators the camera
        // name held.
        EXPECT_EQ(fs::path(path).parent_path(), inner) << path;
        EXPECT_TRUE(fs::exists(path)) << path;
    }
    // Nothing landed beside or above the folder.
    EXPECT_EQ(Files(), Texts{"a"});
    std::vector<std::string> inA;
    for (const auto& e : fs::directory_iterator(dir.path() / "a"))
        inA.push_back(e.path().filename().string());
    EXPECT_EQ(inA, Texts{"b"});
    // The climbing name is stored flattened inside the folder as "___.._evt_escape.mp4", with the
    // original bytes.
    EXPECT_EQ(ReadFile(inner / "___.._evt_escape.mp4"), originals["../../evt_escape.mp4"]);
}

TEST_F(FileListUploadTest, FolderAtTheRootGivesNoDoubledSeparator) {
    Store(emu::Area::Continuous, {"inf_20111014_093000.mp4"});
    // Clock state 0 puts the kind's prefix in front, hence the "inf_inf_" below.
    SetRtc(0);
    for (const std::string& folder : Texts{"/", dir.path().string() + "/"}) {
        SCOPED_TRACE(folder);
        // The planning step of the download with the folder chosen before.
        ASSERT_EQ(logic->Open(folder), 0);
        ASSERT_EQ(logic->FetchList(), 0);
        // PlanBatch builds the entries for page position 0 without downloading; FetchList works on
        // the current tab, 0, which holds the continuous recording.
        const std::vector<BatchEntry> batch = logic->PlanBatch({0});
        ASSERT_EQ(batch.size(), 1u);
        // Both the root and a folder with a trailing separator are joined with a single separator.
        EXPECT_EQ(batch[0].recordingPath, folder + "inf_inf_20111014_093000.mp4");
        EXPECT_EQ(batch[0].sidePath, batch[0].recordingPath + ".ecc");
    }
}

TEST_F(FileListUploadTest, NamesFollowTheCameraClock) {
    // With the clock working the list name is the file name; otherwise the
    // kind's prefix goes in front. The existence test looks at that same path.
    Store(emu::Area::Manual, {"0001.mp4"}, 5000);
    for (const int32_t rtc : {1, 0, 2}) {
        SCOPED_TRACE(rtc);
        SetRtc(rtc);
        hooks.questions.clear();
        for (const auto& e : fs::directory_iterator(dir.path()))
            fs::remove(e.path());
        // Only clock state 1 keeps the bare file name; 0 and 2 both take the manual prefix.
        const std::string name = rtc == 1 ? "0001.mp4" : "man_0001.mp4";
        OpenAndFetch(2);
        EXPECT_EQ(logic->RtcState(), rtc);
        TickAll();
        ASSERT_EQ(Download(), 0);
        EXPECT_EQ(Files(), Texts{name});
        // A second download asks about the file the first one wrote.
        hooks.answers = {OverwriteAnswer::Yes};
        // The second download finds the first one's file under the same name, asks once, and Yes
        // rewrites it with the same bytes.
        ASSERT_EQ(Download(), 0);
        EXPECT_EQ(hooks.questions, Texts{"'" + name + "'\n" + kMsgFileExists});
        EXPECT_EQ(ReadFile(In(name)), originals["0001.mp4"]);
    }
}

TEST_F(FileListUploadTest, RefusedRecordingAndRefusedReportInOneBatch) {
    const auto ids = Store(emu::Area::Event, {"evt_1.mp4", "evt_2.mp4", "evt_3.mp4"}, 3 * 65536);
    // evt_2 (the second in the page) is refused; evt_1 holds an uncorrectable
    // sector whose report the camera refuses.
    emu::Fault refuse;
    refuse.kind = emu::FaultKind::Status;
    refuse.command = CMD_READ_EVENT_MANUAL;
    refuse.part = emu::FaultPart::Header;
    // skip 1 lets the first read, that of evt_3, pass and refuses the second, that of evt_2.
    refuse.skip = 1;
    refuse.value = -1;
    camera->AddFault(refuse);
    camera->FlipBits(emu::Area::Event, ids[0], 7,
                     testing::UncorrectableBits(originals["evt_1.mp4"], 7, 3));
    emu::Fault report;
    report.kind = emu::FaultKind::Status;
    report.command = CMD_REPORT_BAD_CHUNK;
    report.part = emu::FaultPart::Header;
    report.value = -1;
    camera->AddFault(report);
    OpenAndFetch(1);
    TickAll();
    ASSERT_EQ(Download(), 0);
    ASSERT_EQ(logic->Outcomes().size(), 3u);
    // Outcomes follow page order: evt_3 succeeds with result 1, evt_2 was refused, and evt_1's
    // bad-sector report was refused.
    EXPECT_EQ(logic->Outcomes()[0].result, 1);
    EXPECT_EQ(logic->Outcomes()[1].failure, TransferFailure::Refused);
    EXPECT_EQ(logic->Outcomes()[2].failure, TransferFailure::ReportRefused);
    // The refused one left nothing; the reported one is kept and listed.
    EXPECT_EQ(Files(), (Texts{"evt_1.mp4", "evt_3.mp4"}));
    ASSERT_EQ(hooks.added.size(), 1u);
    // The refused entry is handed over as an empty path, which keeps the positions aligned with
    // the page.
    EXPECT_EQ(hooks.added[0], (Texts{In("evt_3.mp4"), "", In("evt_1.mp4")}));
    EXPECT_EQ(ReadFile(In("evt_3.mp4")), originals["evt_3.mp4"]);
    // The file whose report was refused is still written at its full length.
    EXPECT_EQ(ReadFile(In("evt_1.mp4")).size(), originals["evt_1.mp4"].size());
    EXPECT_EQ(boxes.Texts(), Texts{kMsgDownloadDone});
}

TEST_F(FileListUploadTest, MoreThanTheTableHoldsIsRefused) {
    Store(emu::Area::Event, {"evt_1.mp4"});
    OpenAndFetch(1);
    std::vector<BatchEntry> batch(kMaxBatch + 1);
    // kMaxBatch + 1 entries are refused before anything runs.
    EXPECT_EQ(logic->StartBatch(batch), -1);
    EXPECT_EQ(boxes.Texts(), Texts{kMsgBatchTooLarge});
    EXPECT_FALSE(logic->BatchRunning());
    // Positions are all 0; the count alone triggers the refusal.
    std::vector<int> positions(kMaxBatch + 1, 0);
    boxes.shown.clear();
    EXPECT_TRUE(logic->PlanBatch(positions).empty());
    EXPECT_EQ(boxes.Texts(), Texts{kMsgBatchTooLarge});
}

TEST_F(FileListUploadTest, QuickFormat) {
    struct Case {
        const char* title;
        int selection;
        std::deque<MsgAnswer> answers;
        Texts texts;
        bool formatted;
    };
    using M = MsgAnswer;
    const Case cases[] = {
        {"no area chosen", 0, {}, {kMsgChooseFormatArea}, false},
        {"no at the first question", 2, {M::No}, {kMsgAskQuickFormat, kMsgFormatCancelled}, false},
        {"no at the second question",
         2,
         {M::Yes, M::No},
         {kMsgAskQuickFormat, kMsgAskFormatAgain, kMsgFormatCancelled},
         false},
        {"event area",
         2,
         {M::Yes, M::Yes},
         {kMsgAskQuickFormat, kMsgAskFormatAgain, kMsgFormatDone},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // Each case resets the event area and the command log. The continuous area keeps gaining
        // recordings, and none of them may be touched.
        camera->ClearArea(emu::Area::Event);
        camera->ClearLog();
        Store(emu::Area::Event, {"evt_1.mp4"});
        Store(emu::Area::Continuous, {"inf_1.mp4"});
        OpenAndFetch(1);
        boxes.shown.clear();
        boxes.answers = c.answers;
        // Selection 0 names no area and fails at once; selection 2 is the event area and needs two
        // confirmations.
        EXPECT_EQ(logic->QuickFormatSelection(c.selection), c.formatted ? 0 : -1);
        EXPECT_EQ(boxes.Texts(), c.texts);
        EXPECT_EQ(camera->Recordings(emu::Area::Event).empty(), c.formatted);
        EXPECT_FALSE(camera->Recordings(emu::Area::Continuous).empty());
        // A format empties the event page and re-enables the fetch; a declined or refused one
        // keeps both.
        EXPECT_EQ(logic->Page(1).Empty(), c.formatted);
        EXPECT_EQ(logic->FetchEnabled(), c.formatted);
        if (c.formatted) {
            const auto commands = camera->Commands();
            ASSERT_FALSE(commands.empty());
            // The format is the last command sent, with kFormatConfirm as param1 and a four-byte
            // payload.
            const auto& sent = commands.back();
            EXPECT_EQ(sent.code, uint32_t(CMD_QUICK_FORMAT));
            EXPECT_EQ(sent.param1, kFormatConfirm);
            EXPECT_EQ(sent.data, (std::vector<uint8_t>{1, 0, 0, 0}));
        }
    }
    // A camera that refuses: the failure message, the lists stay.
    Store(emu::Area::Event, {"evt_2.mp4"});
    OpenAndFetch(1);
    // The camera starts recording after the fetch, so it refuses the format the dialog then sends.
    camera->SetRecordState(emu::kStateRecording);
    boxes.shown.clear();
    boxes.answers = {M::Yes, M::Yes};
    EXPECT_EQ(logic->QuickFormatSelection(4), -1);
    EXPECT_EQ(boxes.Texts(), (Texts{kMsgAskQuickFormat, kMsgAskFormatAgain, kMsgFormatFailed}));
    EXPECT_FALSE(logic->Page(1).Empty());
    // The camera started recording after the dialog's check: it says so.
    EXPECT_EQ(camera->TakeProtocolErrors(),
              std::vector<std::string>{"CMD_QUICK_FORMAT while the camera records"});
}

}  // namespace
}  // namespace qirano
