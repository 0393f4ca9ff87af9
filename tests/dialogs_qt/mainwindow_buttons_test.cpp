// The dialogs open from the main window's "N/H", "Info", settings, parking and "A/S" buttons.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTextEdit>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "core/devicelog.h"
#include "skinbutton.h"
#include "src/aspopup.h"
#include "src/cameradialogs.h"
#include "src/dialogsupport.h"
#include "src/nandhwcheckpopup.h"
#include "src/parkingmode.h"
#include "src/sensorconfigpopup.h"
#include "src/sensorhighconfigset.h"
#include "src/versioninfopopup.h"
#include "support/camerafixture.h"
#include "support/files.h"
#include "support/tempdir.h"

namespace qirano {
namespace {

// Returns the first shown top-level widget of type T, or null; used from timers because each
// button click stays inside the dialog's modal loop until it closes.
template <typename T>
T* Visible() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<T*>(w); d && d->isVisible()) return d;
    return nullptr;
}

class MainWindowButtonsTest : public testing::CameraTest {
  protected:
    void SetUp() override {
        CameraTest::SetUp();
        TAV_PCMgrDlg::Options o;
        o.boxes = &boxes;
        o.splash = false;
        AddCameraDialogs(o, *link, clock);
        window = std::make_unique<TAV_PCMgrDlg>(std::move(o));
        window->Initialise();
        window->show();
    }
    void TearDown() override {
        window.reset();
        CameraTest::TearDown();
    }
    std::unique_ptr<TAV_PCMgrDlg> window;
};

TEST_F(MainWindowButtonsTest, NandHwButtonOpensTheMemoryCheckModally) {
    QString gps;
    bool modal = false;
    // A 0 ms timer fires inside the dialog's own event loop, after the click below has opened it.
    QTimer::singleShot(0, [&] {
        auto* d = Visible<NandHwCheckPopup>();
        ASSERT_NE(d, nullptr);
        modal = QApplication::activeModalWidget() == d;
        gps = d->findChild<QLineEdit*>(ControlName(1253))->text();
        // Button 1 closes the dialog so the click below can return.
        d->findChild<QPushButton*>(ControlName(1))->click();
    });
    window->Button(TAV_PCMgrDlg::kNandHw)->click();
    EXPECT_TRUE(modal);
    EXPECT_EQ(gps, QStringLiteral("장치 있음 / 동작 함"));
    EXPECT_EQ(Visible<NandHwCheckPopup>(), nullptr);
    // No clock timers are left running once the dialog has closed.
    EXPECT_EQ(clock.ActiveTimers(), 0);
    // The same dialog is opened again, with a fresh fetch.
    auto* kept = window->findChild<NandHwCheckPopup*>();
    // The reopened dialog is closed at once; only its identity is checked here.
    QTimer::singleShot(0, [&] { Visible<NandHwCheckPopup>()->reject(); });
    window->Button(TAV_PCMgrDlg::kNandHw)->click();
    EXPECT_EQ(window->findChildren<NandHwCheckPopup*>().size(), 1);
    EXPECT_EQ(window->findChild<NandHwCheckPopup*>(), kept);
}

TEST_F(MainWindowButtonsTest, InfoButtonOpensTheVersionDialog) {
    QString firmware;
    QTimer::singleShot(0, [&] {
        auto* d = Visible<VersionInfoPopup>();
        ASSERT_NE(d, nullptr);
        firmware = d->findChild<QTextEdit*>(ControlName(1241))->toPlainText();
        d->accept();
    });
    window->Button(TAV_PCMgrDlg::kInfo)->click();
    EXPECT_EQ(firmware, QStringLiteral(" - Date: Oct 12 2011\n - Version: 1.88 "));
    EXPECT_EQ(Visible<VersionInfoPopup>(), nullptr);
}

// Finds a dialog control by its numeric id through ControlName; null if none matches.
template <typename T>
T* Control(QWidget* dialog, int id) {
    return dialog->findChild<T*>(ControlName(id));
}

// Runs `f` once a dialog of type T is shown. The settings dialogs run their
// camera waits in a local event loop, so a timer of 0 ms can fire before the
// dialog is up; this one waits for it.
template <typename T>
void WhenShown(std::function<void(T*)> f) {
    // No parent: the timer lives until the deleteLater below, and the connection has no context
    // object, so it lasts as long as the timer.
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, f] {
        T* d = Visible<T>();
        // Shown is not enough: f only runs once T is the active modal widget, so it waits while
        // another modal window sits over the dialog.
        if (!d || QApplication::activeModalWidget() != d) return;
        // Stopped and queued for deletion before f, which may open nested dialogs whose event
        // loops would otherwise tick this poll again.
        poll->stop();
        poll->deleteLater();
        f(d);
    });
    poll->start();
}

TEST_F(MainWindowButtonsTest, SettingsButtonOpensTheSettingsAndTheAdvancedSettings) {
    bool modal = false, keysIgnored = false;
    QString clockText, quality, brightnessLabel;
    WhenShown<SensorConfigPopup>([&](SensorConfigPopup* d) {
        modal = QApplication::activeModalWidget() == d;
        clockText = Control<QLineEdit>(d, 1271)->text();
        quality = QString::number(Control<QSlider>(d, 1420)->value());
        // Enter and Esc leave the dialog open.
        for (int key : {Qt::Key_Escape, Qt::Key_Return}) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            // sendEvent delivers each press synchronously, so its handling is done before
            // isVisible is read.
            QApplication::sendEvent(d, &press);
        }
        keysIgnored = d->isVisible();
        // Registered before button 1094 is clicked, since that click opens the advanced dialog
        // modally from inside this callback.
        WhenShown<SensorHighConfigSet>([&](SensorHighConfigSet* a) {
            Control<QSlider>(a, 1362)->setValue(-2);
            // Label 1414 follows the slider, reading " -2 " right after setValue(-2).
            brightnessLabel = Control<QLabel>(a, 1414)->text();
            Control<QPushButton>(a, 1417)->click();  // saved through the parent
            EXPECT_TRUE(a->isVisible());
            // Button 2 closes the advanced dialog, returning to the 1094 click; button 2 of the
            // settings dialog then closes that one in turn.
            Control<QPushButton>(a, 2)->click();
        });
        Control<QPushButton>(d, 1094)->click();
        Control<QPushButton>(d, 2)->click();
    });
    window->Button(TAV_PCMgrDlg::kUsb)->click();
    EXPECT_TRUE(modal);
    EXPECT_TRUE(keysIgnored);
    EXPECT_TRUE(clockText.contains(QStringLiteral(" - "))) << clockText.toStdString();
    EXPECT_EQ(quality, QStringLiteral("3"));
    EXPECT_EQ(brightnessLabel, QStringLiteral(" -2 "));
    // The brightness set in the advanced dialog reached the camera's record 0, and the session
    // wrote the clock once.
    EXPECT_EQ(camera->Settings(0).brightness, -2);
    EXPECT_EQ(camera->ClockWrites().size(), 1u);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{kMsgSettingsSaved});
    EXPECT_EQ(Visible<SensorConfigPopup>(), nullptr);
    EXPECT_EQ(clock.ActiveTimers(), 0);
}

TEST_F(MainWindowButtonsTest, ParkingButtonOpensTheParkingSettings) {
    QString typed;
    WhenShown<ParkingMode>([&](ParkingMode* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("주차녹화 환경설정"));
        // Of the sixteen boxes 1482 to 1497 only 1488 (k == 6) is ticked; the saved mask is
        // expected to have the single bit 0x0200.
        for (int k = 0; k < 16; ++k)
            Control<QCheckBox>(d, 1482 + k)->setChecked(k == 6);
        auto* stop = Control<QLineEdit>(d, 1240);
        stop->setText(QStringLiteral("5,0"));
        // setText does not emit editingFinished, so it is emitted by hand; after it the field is
        // expected to read "11.0 V", the value later saved.
        emit stop->editingFinished();
        typed = stop->text();
        auto* entry = Control<QLineEdit>(d, 1242);
        entry->setText(QStringLiteral("12,6"));  // still in the box when saving
        // Saving takes the "12,6" still in the entry box and stores 12.6, the comma read as a
        // decimal point; button 2 then closes.
        Control<QPushButton>(d, 1417)->click();
        Control<QPushButton>(d, 2)->click();
    });
    window->Button(TAV_PCMgrDlg::kParking)->click();
    EXPECT_EQ(typed, QStringLiteral("11.0 V"));
    const SettingsRecord r = camera->Settings(0);
    EXPECT_EQ(r.motionAreaMask, 0x0200u);
    EXPECT_EQ(r.recordStopVolt, 11.0f);
    EXPECT_EQ(r.parkingEntryVolt, 12.6f);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{kMsgParkingSaved});
    EXPECT_EQ(Visible<ParkingMode>(), nullptr);
}

TEST_F(MainWindowButtonsTest, AsButtonRunsTheSelfDiagnosisAndSavesItsFiles) {
    testing::TempDir out;
    bool modal = false, closeRefused = false, painted = false;
    QString product, status, caption;
    int barMax = 0;
    WhenShown<AsPopup>([&](AsPopup* d) {
        modal = QApplication::activeModalWidget() == d;
        Control<QLineEdit>(d, 1240)->setText(QStringLiteral("홍길동"));
        Control<QPlainTextEdit>(d, 1322)->setPlainText(QStringLiteral("화면이 100% 멈춤"));
        // Before the check runs, button 1 is disabled and 1094 is hidden.
        EXPECT_FALSE(Control<QPushButton>(d, 1)->isEnabled());
        EXPECT_FALSE(Control<QPushButton>(d, 1094)->isVisible());
        // Starting the check relabels button 1298 and disables button 2 while it runs.
        Control<QPushButton>(d, 1298)->click();
        EXPECT_EQ(Control<QPushButton>(d, 1298)->text(), QStringLiteral("점검 중"));
        EXPECT_FALSE(Control<QPushButton>(d, 2)->isEnabled());
        // The download runs on a worker while this window keeps its events.
        QTimer::singleShot(0, [&] { painted = true; });
        // One advance of the test clock covers every step, the pause and all test-second ticks, so
        // the reads below see the finished diagnosis.
        clock.Advance(kAsStepMs * kAsSteps + kAsPauseMs + kAsTickMs * kAsTestSeconds);
        product = Control<QLineEdit>(d, 1506)->text();
        status = Control<QLabel>(d, 1508)->text();
        caption = Control<QPushButton>(d, 1298)->text();
        barMax = Control<QProgressBar>(d, 1323)->maximum();
        ASSERT_TRUE(Control<QPushButton>(d, 1)->isEnabled());
        d->close();
        closeRefused = d->isVisible();
        // The chooser writes out's path into folder and returns true, so button 1 saves the report
        // and the log file into out.
        d->Logic().SetFolderChooser([&](std::string& folder) {
            folder = out.path().string();
            return true;
        });
        Control<QPushButton>(d, 1)->click();
    });
    window->Button(TAV_PCMgrDlg::kAs)->click();
    EXPECT_TRUE(modal);
    // painted shows a 0 ms timer ran during the diagnosis, so the dialog's event loop kept going.
    EXPECT_TRUE(painted);
    EXPECT_TRUE(closeRefused);
    EXPECT_EQ(product, QString::fromStdString(camera->Settings(0).ProductNameText()));
    EXPECT_EQ(status, QString::fromUtf8(kAsStatusRecordDone));
    EXPECT_EQ(caption, QStringLiteral("점검 완료"));
    // The bar's maximum is the newest continuous recording's size counted in 65536-byte chunks.
    EXPECT_EQ(barMax,
              static_cast<int>(camera->Recordings(emu::Area::Continuous).back().size / 65536));
    // kMsgAsCloseRefused comes from the d->close() attempt, kMsgAsSaved from button 1.
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{kMsgAsCloseRefused, kMsgAsSaved}));
    EXPECT_EQ(Visible<AsPopup>(), nullptr);
    const auto report = testing::ReadFile(out.path() / kAsReportFile);
    // The symptom typed into 1322 appears in the report under heading 4, with CRLF line ends.
    EXPECT_NE(
        std::string(report.begin(), report.end()).find("4. 제품 증상:\r\n화면이 100% 멈춤\r\n"),
        std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(out.path() / kLogSavedFile));
    EXPECT_EQ(clock.ActiveTimers(), 0);
}

TEST_F(MainWindowButtonsTest, NoCameraShowsTheMessageAndNoDialog) {
    // With the camera unplugged each of the four buttons only records its message text; no dialog
    // opens, so no timer is set up to close one.
    camera->Unplug();
    window->Button(TAV_PCMgrDlg::kInfo)->click();
    window->Button(TAV_PCMgrDlg::kNandHw)->click();
    window->Button(TAV_PCMgrDlg::kUsb)->click();
    window->Button(TAV_PCMgrDlg::kParking)->click();
    EXPECT_EQ(boxes.Texts(),
              (std::vector<std::string>{kMsgNotConnected, kMsgHwInfoFailed, kMsgSettingsUnavailable,
                                        kMsgSettingsUnavailable}));
}

}  // namespace
}  // namespace qirano
