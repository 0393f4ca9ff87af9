/*
 * Drives the Qt dialogs against the emulated camera and checks their controls, sizes, message
 * boxes and window lifetimes. Control looks up a child by the object name that ControlName gives
 * for a numeric id, so the tests address controls by those ids. FirmwareWindows scans the
 * top-level widgets for update windows, and Settle drains queued work so that deleted windows are
 * gone before the next check. Several tests set boxes.answers before the click that asks a
 * question.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QTimer>

#include "device/devicecommand.h"
#include "src/dialogsupport.h"
#include "src/firmwareupdatepopup.h"
#include "src/nandhwcheckpopup.h"
#include "src/sensorconfigpopup.h"
#include "src/sensorhighconfigset.h"
#include "src/storagebar.h"
#include "src/versioninfopopup.h"
#include "support/camerafixture.h"
#include "support/testimages.h"

namespace qirano {
namespace {

template <typename T>
T* Control(QWidget* dialog, int id) {
    // findChild returns null when no child carries that name.
    return dialog->findChild<T*>(ControlName(id));
}

std::vector<FirmwareUpdatePopup*> FirmwareWindows() {
    std::vector<FirmwareUpdatePopup*> found;
    // Only top-level widgets are scanned, so an update window is counted only while it is a
    // top-level window.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* fw = qobject_cast<FirmwareUpdatePopup*>(w)) found.push_back(fw);
    return found;
}

// Lets deleteLater and queued calls run.
void Settle() {
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    // processEvents does not run deferred deletions, so they are sent explicitly here. The three
    // passes let calls queued by earlier events run first.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class DialogsQtTest : public testing::CameraTest {};

TEST_F(DialogsQtTest, MemoryCheckShowsTheCameraAndRefreshesItsClock) {
    NandHwCheckPopup dialog(*link, boxes, clock);
    dialog.SetDpi(96);
    ASSERT_TRUE(dialog.Prepare());
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("블랙박스 정보"));
    // At 96 DPI the dialog keeps its fixed layout size of 368 by 475.
    EXPECT_EQ(dialog.size(), QSize(368, 475));
    EXPECT_EQ(Control<QLabel>(&dialog, 1509)->text(), QStringLiteral("[전체 크기: 2GB]"));
    EXPECT_TRUE(
        Control<QLabel>(&dialog, 1331)->text().startsWith(QStringLiteral("a. 최저화질: 약 ")));
    for (int id : {1253, 1254, 1255, 1256, 1257})
        EXPECT_FALSE(Control<QLineEdit>(&dialog, id)->text().isEmpty()) << id;
    EXPECT_TRUE(Control<QLineEdit>(&dialog, 1259)->text().isEmpty());
    // Field 1259 stays empty until the test clock advances by 1000, which runs the dialog's
    // refresh timer.
    clock.Advance(1000);
    EXPECT_FALSE(Control<QLineEdit>(&dialog, 1259)->text().isEmpty());
    // Button 1 closes the dialog, which must also stop every timer it started on the test clock.
    Control<QPushButton>(&dialog, 1)->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(clock.ActiveTimers(), 0);
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(DialogsQtTest, MemoryCheckKeepsItsLayoutSizeAt120Dpi) {
    NandHwCheckPopup dialog(*link, boxes, clock);
    dialog.SetDpi(120);
    ASSERT_TRUE(dialog.Prepare());
    // At 120 DPI the size follows the layout's size hint rather than the fixed 96 DPI size.
    EXPECT_EQ(dialog.size(), dialog.sizeHint());
}

TEST_F(DialogsQtTest, MemoryCheckDoesNotOpenWithoutACamera) {
    camera->Unplug();
    NandHwCheckPopup dialog(*link, boxes, clock);
    // Run fails before anything is shown, leaving a single hardware-info-failed message box.
    EXPECT_EQ(dialog.Run(), QDialog::Rejected);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{kMsgHwInfoFailed});
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(DialogsQtTest, VersionDialogOpensTheUpdateWindowOnceAndItOutlivesTheDialog) {
    QWidget mainWindow;
    testing::TempDir work;
    {
        VersionInfoPopup dialog(*link, boxes, work.path(), &mainWindow);
        ASSERT_TRUE(dialog.Prepare());
        dialog.show();
        EXPECT_EQ(Control<QTextEdit>(&dialog, 1240)->toPlainText(),
                  QStringLiteral(" - Date: Oct 12 2011\n - Version: 01.04.04"));
        EXPECT_TRUE(Control<QTextEdit>(&dialog, 1241)->toPlainText().contains("1.88"));
        // Clicking twice must still leave only one update window.
        Control<QPushButton>(&dialog, 1281)->click();
        Control<QPushButton>(&dialog, 1281)->click();
        EXPECT_TRUE(dialog.firmwareDialogOpened);
        ASSERT_EQ(FirmwareWindows().size(), 1u);
        EXPECT_TRUE(FirmwareWindows()[0]->isVisible());
        // The version dialog blocks the main window, not the update window.
        EXPECT_FALSE(QApplication::activeModalWidget() == FirmwareWindows()[0]);
        Control<QPushButton>(&dialog, 1)->click();
    }
    // After the dialog's scope ends and pending deletions run, the update window is still shown.
    Settle();
    ASSERT_EQ(FirmwareWindows().size(), 1u);
    EXPECT_TRUE(FirmwareWindows()[0]->isVisible());
    // Closing it with its close button ends it without an update.
    Control<QPushButton>(FirmwareWindows()[0], 2)->click();
    // Button 2 closed the window without an update, and settling deletes it.
    Settle();
    EXPECT_TRUE(FirmwareWindows().empty());
}

TEST_F(DialogsQtTest, UpdateRunsFromTheWindowAndTheVersionDialogShowsTheNewVersion) {
    QWidget mainWindow;
    testing::TempDir work, files;
    const auto image = testing::MakeImage(1024, "ORVALENTIS QX-100 VER 1.90  Oct 14 2011");
    const auto path = files.path() / "new.bin";
    testing::WriteFile(path, image);
    // Yes answers the confirmation that is asked before writing.
    boxes.answers = {MsgAnswer::Yes};

    VersionInfoPopup dialog(*link, boxes, work.path(), &mainWindow);
    ASSERT_TRUE(dialog.Prepare());
    dialog.show();
    Control<QPushButton>(&dialog, 1281)->click();
    QPointer<FirmwareUpdatePopup> fw = dialog.FirmwareDialog();
    ASSERT_TRUE(fw);
    EXPECT_EQ(fw->windowTitle(), QStringLiteral("펌웨어 업데이트"));
    fw->ChooseFile(QString::fromStdString(path.string()));
    EXPECT_EQ(Control<QLineEdit>(fw, 1283)->text(), QString::fromStdString(path.string()));
    auto* bar = Control<QProgressBar>(fw, 1286);
    auto* label = Control<QLabel>(fw, 1289);
    Control<QPushButton>(fw, 1241)->click();
    // For this 1024-byte image the progress bar ends full at its maximum of 2, and the label reads
    // 100%.
    EXPECT_EQ(bar->maximum(), 2);
    EXPECT_EQ(bar->value(), 2);
    EXPECT_EQ(label->text(), QStringLiteral("100%"));
    // The camera must have received exactly the image bytes, and the last message box reports the
    // finished update.
    EXPECT_EQ(camera->ReceivedFirmware(), image);
    EXPECT_EQ(boxes.Texts().back(), kMsgUpdateDoneReset);
    Settle();
    EXPECT_FALSE(fw);  // closed as with OK, and gone
    // Once the update window has closed with success, the firmware box switches to
    // UpdatedFirmwareBox's one-line form of the new version.
    EXPECT_EQ(Control<QTextEdit>(&dialog, 1241)->toPlainText(),
              QStringLiteral("- Date: Oct 14 2011        - Version: 1.90 "));
}

TEST_F(DialogsQtTest, WindowsRunDuringTheCameraWaitButTheMainWindowStays) {
    QWidget mainWindow;
    mainWindow.show();
    testing::TempDir work, files;
    const auto path = files.path() / "new.bin";
    testing::WriteFile(path, testing::MakeImage(4096, "ORVALENTIS QX-100 VER 1.90  Oct 14 2011"));
    // The camera takes its time to confirm the written image.
    camera->AddFault({.kind = emu::FaultKind::Late,
                      .command = CMD_WRITE_FIRMWARE,
                      .part = emu::FaultPart::Header,
                      .value = 400});
    boxes.answers = {MsgAnswer::Yes};
    QPointer<FirmwareUpdatePopup> fw =
        new FirmwareUpdatePopup(*link, boxes, work.path(), &mainWindow);
    fw->show();
    fw->ChooseFile(QString::fromStdString(path.string()));
    bool ticked = false, mainClosed = true, fwClosed = true;
    // The timer fires at 100 ms, inside the 400 ms for which the camera delays its write
    // confirmation, so it runs only if the click keeps processing events while it waits. Both
    // close calls must then be refused.
    QTimer::singleShot(100, [&] {
        ticked = true;
        mainClosed = mainWindow.close();
        fwClosed = fw->close();
    });
    Control<QPushButton>(fw, 1241)->click();
    EXPECT_TRUE(ticked);  // the window thread ran while the camera was silent
    EXPECT_FALSE(mainClosed);
    EXPECT_FALSE(fwClosed);
    EXPECT_TRUE(mainWindow.isVisible());
    // The refused closes did not interrupt the write, and the camera counts one update.
    EXPECT_EQ(camera->FirmwareUpdates(), 1);
    Settle();
    EXPECT_FALSE(fw);  // closed after the success, as with OK
    // Once the update window is gone, the main window can close again.
    EXPECT_TRUE(mainWindow.close());
}

// The event and manual segments are narrow; their counts stay readable on
// their own colour, side by side at the bar's right end.
TEST_F(DialogsQtTest, StorageBarKeepsEveryTextReadable) {
    StorageBar bar;
    // At 320 pixels, a share of 0.90234375 gives 288.75, which is cut to a first segment of 288
    // pixels. The second segment gets 16 pixels, and the last ends at the right edge, pixel 319.
    bar.resize(320, bar.sizeHint().height());
    bar.SetShare(0.90234375);
    bar.SetTexts(QStringLiteral("약 128분"), QStringLiteral("약 20건"), QStringLiteral("약 20건"));
    const auto segments = bar.Segments();
    EXPECT_EQ(segments[0].width(), 288);
    EXPECT_EQ(segments[1].width(), 16);
    EXPECT_EQ(segments[2].right(), 319);
    const auto boxes = bar.TextBoxes();
    // Each text box must fit its whole text and stay inside the bar. The boxes must not overlap
    // and must run in order from left to right.
    for (int i = 0; i < 3; ++i) {
        EXPECT_GE(boxes[i].width(), bar.fontMetrics().horizontalAdvance(bar.Texts()[i])) << i;
        EXPECT_GE(boxes[i].left(), 0) << i;
        EXPECT_LE(boxes[i].right(), 319) << i;
    }
    EXPECT_LE(boxes[0].right(), boxes[1].left());
    EXPECT_LE(boxes[1].right(), boxes[2].left());
    EXPECT_EQ(boxes[2].right(), 319);
    QImage picture(bar.size(), QImage::Format_RGB32);
    bar.render(&picture);
    // The pixels sampled inside the boxes carry their segment colours, so the text of a narrow
    // segment is drawn on its own colour.
    EXPECT_EQ(picture.pixelColor(boxes[1].left() + 1, 1), kStorageColours[1]);
    EXPECT_EQ(picture.pixelColor(2, 1), kStorageColours[0]);
}

TEST_F(DialogsQtTest, AdvancedDialogPutsThePartitionBackWhenTheChangeIsDeclined) {
    // A card of 4046 MB with event and manual areas of 200 MB each matches the partition of radio
    // 1394. The bars show the card as 3.65GB and the two areas together as 400MB.
    camera->SetMemorySize(4046);
    SettingsRecord r = camera->Settings(0);
    r.eventAreaMB = r.manualAreaMB = 200;
    camera->SetSettings(0, r);
    SensorConfigPopup dialog(*link, boxes, clock);
    ASSERT_TRUE(dialog.Prepare());
    SensorHighConfigSet& advanced = dialog.Advanced();
    advanced.Load(dialog.Logic().AdvancedOpening());
    EXPECT_TRUE(Control<QRadioButton>(&advanced, 1394)->isChecked());
    const auto bars = advanced.findChildren<StorageBar*>();
    ASSERT_EQ(bars.size(), 3);
    EXPECT_EQ(bars[0]->Texts()[0], QStringLiteral("3.65GB"));
    EXPECT_EQ(bars[1]->Texts()[1], QStringLiteral("400MB"));
    // Choosing 1395 and applying with 1417 asks about the partition change. Answering No puts 1394
    // back and still saves the settings with the 200 MB areas, and the main bar keeps its count
    // for those areas.
    Control<QRadioButton>(&advanced, 1395)->click();
    boxes.answers = {MsgAnswer::No};
    Control<QPushButton>(&advanced, 1417)->click();
    EXPECT_TRUE(Control<QRadioButton>(&advanced, 1394)->isChecked());
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{kMsgPartitionChanged, kMsgSettingsSaved}));
    EXPECT_EQ(camera->WrittenSettings().back().eventAreaMB, 200);
    EXPECT_EQ(dialog.Bar().Texts()[1], QStringLiteral("약 40건"));
    dialog.reject();
}

TEST_F(DialogsQtTest, AdvancedDialogOffersNoPartitionOnACardOfAnotherSize) {
    // On a 2000 MB card, none of the three partition radios is enabled or checked, and the first
    // text of every storage bar is empty.
    camera->SetMemorySize(2000);
    SensorConfigPopup dialog(*link, boxes, clock);
    ASSERT_TRUE(dialog.Prepare());
    SensorHighConfigSet& advanced = dialog.Advanced();
    advanced.Load(dialog.Logic().AdvancedOpening());
    for (int id : {1394, 1395, 1396}) {
        EXPECT_FALSE(Control<QRadioButton>(&advanced, id)->isEnabled()) << id;
        EXPECT_FALSE(Control<QRadioButton>(&advanced, id)->isChecked()) << id;
    }
    for (auto* bar : advanced.findChildren<StorageBar*>())
        EXPECT_TRUE(bar->Texts()[0].isEmpty());
    EXPECT_TRUE(dialog.Bar().Texts()[0].isEmpty());
    // The hidden codec radio gives back a value it cannot show.
    AdvancedValues odd = dialog.Logic().AdvancedOpening();
    // Value 5 has no visible radio, yet Values must return it unchanged, so loading and then
    // saving keeps the camera's value.
    odd.videoCodec = 5;
    advanced.Load(odd);
    EXPECT_EQ(advanced.Values().videoCodec, 5);
    dialog.reject();
}

TEST_F(DialogsQtTest, FileChooserIsNotModalToTheApplication) {
    testing::TempDir work;
    auto* fw = new FirmwareUpdatePopup(*link, boxes, work.path());
    fw->show();
    // The file chooser opens as a child dialog without blocking, so the click returns at once and
    // the chooser can be found and rejected.
    Control<QPushButton>(fw, 1282)->click();  // returns at once
    auto* chooser = fw->findChild<QDialog*>();
    ASSERT_NE(chooser, nullptr);
    EXPECT_TRUE(chooser->isVisible());
    chooser->reject();
    fw->close();
    Settle();
}

}  // namespace
}  // namespace qirano
