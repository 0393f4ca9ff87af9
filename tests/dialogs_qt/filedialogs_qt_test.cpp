// The download and folder dialogs as widgets, opened from the main window's
// "파일 다운로드" and "파일열기" buttons against the emulated camera.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "skinbutton.h"
#include "src/dialogsupport.h"
#include "src/filedialogs.h"
#include "src/filelistuploadpopup.h"
#include "src/fileoverwritecheck.h"
#include "src/filesopenpopup.h"
#include "src/fileuppage.h"
#include "support/camerafixture.h"
#include "support/files.h"
#include "support/tempdir.h"
#include "support/testbytes.h"

namespace qirano {
namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;

// Returns the first shown top-level widget of type T, or null. A button click below only returns
// once its dialog has closed, so the tests find their dialog this way from timer callbacks.
template <typename T>
T* Visible() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<T*>(w); d && d->isVisible()) return d;
    return nullptr;
}

template <typename T>
T* Named(QWidget* parent, const char* name) {
    return parent->findChild<T*>(QString::fromUtf8(name));
}

// Runs `f` once the modal dialog of type T shows; the caller then clicks the
// button that opens it.
template <typename T>
void WhenShown(std::function<void(T*)> f) {
    // A timer owned by the application polls; it goes once it has fired `f`.
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, f = std::move(f)] {
        // Until a T is shown each 5 ms tick does nothing, so registering before the click costs
        // nothing.
        if (T* d = Visible<T>()) {
            // Stopping first keeps a later tick from starting f a second time while f is still
            // inside its nested event loops.
            poll->stop();
            auto run = f;  // the timer, and this copy of f, may go while run works
            poll->deleteLater();
            run(d);
        }
    });
    // The poll starts now, before the caller's click; that click blocks in the dialog's own event
    // loop, which is where the ticks are then delivered.
    poll->start(5);
}

// Processes events until `done` or about ten seconds pass.
bool WaitFor(const std::function<bool()>& done) {
    QElapsedTimer waited;
    waited.start();
    // Slices of at most 5 ms of event processing with a 2 ms sleep between them let queued events
    // arrive without a busy spin, up to 10000 ms in all.
    while (!done() && waited.elapsed() < 10000) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    // done is asked once more so a condition met during the last pass still counts; false means
    // the ten seconds ran out.
    return done();
}

class FileDialogsQtTest : public testing::CameraTest {
  protected:
    void SetUp() override {
        CameraTest::SetUp();
        // The viewer's settings go to this test's own folder.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString(settingsDir.path().string()));
        // The options must be complete before they are moved into the window: message texts go to
        // the fixture's boxes, the splash is off, and askScreenSaver answers false at once.
        TAV_PCMgrDlg::Options o;
        o.boxes = &boxes;
        o.splash = false;
        o.askScreenSaver = [](QObject*, std::function<void(bool)> answer) { answer(false); };
        AddFileDialogs(o, *link, clock);
        window = std::make_unique<TAV_PCMgrDlg>(std::move(o));
        window->Initialise();
        window->show();
    }
    void TearDown() override {
        // The window, and every dialog parented to it, goes before CameraTest::TearDown, while the
        // link they were built against still exists.
        window.reset();
        CameraTest::TearDown();
    }
    // Copies the playback list's entries in order, so whole lists can be compared with EXPECT_EQ.
    std::vector<std::string> List() {
        std::vector<std::string> out;
        const auto& list = window->playback().list();
        for (int i = 0; i < list.Count(); ++i)
            out.push_back(list.At(i));
        return out;
    }

    testing::TempDir settingsDir;
    testing::TempDir saveDir;
    std::unique_ptr<TAV_PCMgrDlg> window;
};

TEST_F(FileDialogsQtTest, DownloadButtonTakesRecordingsOffTheCameraIntoTheList) {
    // Sizes 100001, 100002 and 100003 with names ending 11, 12 and 13 let each file be told apart
    // by its length afterwards.
    for (int i = 1; i <= 3; ++i)
        camera->AddRecording(emu::Area::Event, "evt_2011101" + std::to_string(i) + "_093000.mp4",
                             testing::RandomBytes(100000 + size_t(i), uint32_t(i)));
    SettingsRecord r = camera->Settings(0);
    r.rtcState = 1;
    camera->SetSettings(0, r);
    // The second recording is there already; the user answers "예".
    const std::string existing = (saveDir.path() / "evt_20111012_093000.mp4").string();
    // A three-byte file under the second recording's name brings up exactly one overwrite
    // question.
    testing::WriteFile(existing, {'o', 'l', 'd'});

    bool modal = false, stopLive = false;
    QString title, countAfterFetch, countAfterTick, fileName;
    QSize size;
    int overwriteAsked = 0;
    WhenShown<FileListUploadPopup>([&](FileListUploadPopup* d) {
        modal = QApplication::activeModalWidget() == d;
        title = d->windowTitle();
        size = d->size();
        d->SetFolderChooser(
            [&](const QString&) { return QString::fromStdString(saveDir.path().string()); });
        Named<QTabWidget>(d, "")->setCurrentIndex(1);
        Named<QPushButton>(d, "fetch")->click();
        FileUpPage* page = d->Page(1);
        // The drawing of the filled list shows its count.
        WaitFor([&] { return !page->CountLabel()->text().isEmpty(); });
        // The label is read twice: right after the fetch nothing is ticked, "[ 000 / 003 ]", and
        // after select-all all three are, "[ 003 / 003 ]".
        countAfterFetch = page->CountLabel()->text();
        page->SelectAllBox()->click();
        countAfterTick = page->CountLabel()->text();
        // Registered before the download click, because that click brings the overwrite question
        // up while the batch runs and this callback is still on the stack.
        WhenShown<FileOverwriteCheck>([&](FileOverwriteCheck* q) {
            ++overwriteAsked;
            // Escape does not close it; an answer does.
            q->reject();
            Named<QPushButton>(q, "id1094")->click();
        });
        Named<QPushButton>(d, "download")->click();
        // Read straight after the click, while the batch is still running.
        stopLive = Named<QPushButton>(d, "stop")->isEnabled();
        ASSERT_TRUE(WaitFor([&] { return !d->Logic().BatchRunning(); }));
        // The name label is read after Refresh, once the batch is over; it names evt_20111011,
        // which comes last in the page order 13, 12, 11.
        d->Refresh();
        fileName = Named<QLabel>(d, "fileName")->text();
        Named<QPushButton>(d, "ok")->click();
    });
    window->Button(TAV_PCMgrDlg::kDownload)->click();
    EXPECT_TRUE(modal);
    EXPECT_EQ(title, QStringLiteral("파일 다운로드"));
    EXPECT_EQ(size, QSize(360, 660));
    EXPECT_EQ(countAfterFetch, QStringLiteral("[ 000 / 003 ]"));
    EXPECT_EQ(countAfterTick, QStringLiteral("[ 003 / 003 ]"));
    EXPECT_EQ(overwriteAsked, 1);
    EXPECT_TRUE(stopLive);
    EXPECT_EQ(fileName, QStringLiteral("[ File Name: evt_20111011_093000.mp4 ]"));
    EXPECT_EQ(boxes.Texts(), (Texts{kMsgAnswerRequired, kMsgDownloadDone}));
    // The list gets the three files in page order.
    const std::string d = saveDir.path().string() + "/";
    EXPECT_EQ(List(), (Texts{d + "evt_20111013_093000.mp4", d + "evt_20111012_093000.mp4",
                             d + "evt_20111011_093000.mp4"}));
    // 100002 bytes is the second recording's size (100000 + 2), so the three-byte file was
    // replaced after the answer.
    EXPECT_EQ(testing::ReadFile(existing).size(), 100002u);
    // LoadDownloadFolder reads back the folder kept from the download; SetUp pointed the viewer's
    // settings at settingsDir.
    EXPECT_EQ(LoadDownloadFolder(), saveDir.path().string());
    EXPECT_EQ(Visible<FileListUploadPopup>(), nullptr);
    // The dialog is kept and opens again with empty pages and the stored folder.
    auto* kept = window->findChild<FileListUploadPopup*>();
    QString start;
    WhenShown<FileListUploadPopup>([&](FileListUploadPopup* d) {
        EXPECT_TRUE(d->Page(1)->List()->count() == 0);
        EXPECT_EQ(d->Logic().SaveFolder(), saveDir.path().string());
        d->reject();
    });
    window->Button(TAV_PCMgrDlg::kDownload)->click();
    EXPECT_EQ(window->findChildren<FileListUploadPopup*>().size(), 1);
    // One child and the same pointer: the second click reopens the kept dialog instead of building
    // another.
    EXPECT_EQ(window->findChild<FileListUploadPopup*>(), kept);
}

TEST_F(FileDialogsQtTest, DownloadWindowCannotCloseWhileTheBatchRuns) {
    camera->AddRecording(emu::Area::Continuous, "inf_20111011_093000.mp4",
                         testing::RandomBytes(4 * 65536, 9));
    // The recording's second chunk comes late: the batch is still running.
    emu::Fault late;
    // A Late fault on chunk 1 of CMD_READ_CONTINUOUS holds the batch open long enough for the
    // close attempts below.
    late.kind = emu::FaultKind::Late;
    late.command = CMD_READ_CONTINUOUS;
    late.part = emu::FaultPart::Chunk;
    late.index = 1;
    late.value = 600;
    camera->AddFault(late);
    bool visibleAfterClose = false, tabsOff = false, okOff = false;
    WhenShown<FileListUploadPopup>([&](FileListUploadPopup* d) {
        d->SetFolderChooser(
            [&](const QString&) { return QString::fromStdString(saveDir.path().string()); });
        Named<QPushButton>(d, "fetch")->click();
        d->Page(0)->SelectAllBox()->click();
        Named<QPushButton>(d, "download")->click();
        tabsOff = !Named<QTabWidget>(d, "")->isEnabled();
        okOff = !Named<QPushButton>(d, "ok")->isEnabled();
        // Both close() and reject() are refused while sending; each adds one
        // kMsgCannotCloseWhileSending, the two entries expected below.
        d->close();
        d->reject();
        visibleAfterClose = d->isVisible();
        WaitFor([&] { return !d->Logic().BatchRunning(); });
        // Once the batch is over the same reject() closes it, letting the button click return.
        d->reject();
    });
    window->Button(TAV_PCMgrDlg::kDownload)->click();
    EXPECT_TRUE(tabsOff);
    EXPECT_TRUE(okOff);
    EXPECT_TRUE(visibleAfterClose);
    EXPECT_EQ(boxes.Texts(),
              (Texts{kMsgCannotCloseWhileSending, kMsgCannotCloseWhileSending, kMsgDownloadDone}));
    // The refused close attempts did not stop the transfer: the one recording still reaches the
    // list.
    EXPECT_EQ(List().size(), 1u);
}

TEST_F(FileDialogsQtTest, OpenFilesButtonListsAFolderAndAddsTheTickedFiles) {
    testing::TempDir folder;
    for (const char* name : {"man_20111014_093000.mp4", "man_20111014_093000.mp4.ecc",
                             "man_20111015_093000.mp4", "evt_20111014_093000.mp4"})
        folder.Write(name, {1, 2, 3});
    QString title, field, count;
    QSize size;
    int items = 0;
    WhenShown<FilesOpenPopup>([&](FilesOpenPopup* d) {
        title = d->windowTitle();
        size = d->size();
        d->SetFolderChooser(
            [&](const QString&) { return QString::fromStdString(folder.path().string()); });
        Named<QTabWidget>(d, "")->setCurrentIndex(2);
        Named<QPushButton>(d, "chooseFolder")->click();
        field = Named<QLineEdit>(d, "folder")->text();
        FileUpPage* page = d->Page(2);
        // Of the four files written only two are listed on this page; item 1 is
        // man_20111015_093000.mp4, the one file the list gains.
        items = page->List()->count();
        page->List()->item(1)->setCheckState(Qt::Checked);
        count = page->CountLabel()->text();
        Named<QPushButton>(d, "addFiles")->click();
        Named<QPushButton>(d, "close")->click();
    });
    window->Button(TAV_PCMgrDlg::kOpenFiles)->click();
    EXPECT_EQ(title, QStringLiteral("파일 열기"));
    EXPECT_EQ(size, QSize(360, 448));
    EXPECT_EQ(field, QString::fromStdString(folder.path().string()));
    EXPECT_EQ(items, 2);
    EXPECT_EQ(count, QStringLiteral("[ 001 / 002 ]"));
    EXPECT_EQ(List(), Texts{folder.path().string() + "/man_20111015_093000.mp4"});
    EXPECT_EQ(boxes.Texts(), Texts{kMsgFilesListed});
}

}  // namespace
}  // namespace qirano
