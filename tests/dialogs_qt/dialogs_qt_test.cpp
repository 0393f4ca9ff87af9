#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

#include "camerafixture.h"
#include "devicecommand.h"
#include "dialogsupport.h"
#include "firmwareupdatepopup.h"
#include "nandhwcheckpopup.h"
#include "testimages.h"
#include "versioninfopopup.h"

namespace qirano {
namespace {

template <typename T>
T* Control(QWidget* dialog, int id) {
    return dialog->findChild<T*>(ControlName(id));
}

std::vector<FirmwareUpdatePopup*> FirmwareWindows() {
    std::vector<FirmwareUpdatePopup*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* fw = qobject_cast<FirmwareUpdatePopup*>(w)) found.push_back(fw);
    return found;
}

// Lets deleteLater and queued calls run.
void Settle() {
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class DialogsQtTest : public testing::CameraTest {};

TEST_F(DialogsQtTest, MemoryCheckShowsTheCameraAndRefreshesItsClock) {
    NandHwCheckPopup dialog(*link, boxes, clock);
    dialog.SetDpi(96);
    ASSERT_TRUE(dialog.Prepare());
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("블랙박스 정보"));
    EXPECT_EQ(dialog.size(), QSize(368, 475));
    EXPECT_EQ(Control<QLabel>(&dialog, 1509)->text(), QStringLiteral("[전체 크기: 2GB]"));
    EXPECT_TRUE(
        Control<QLabel>(&dialog, 1331)->text().startsWith(QStringLiteral("a. 최저화질: 약 ")));
    for (int id : {1253, 1254, 1255, 1256, 1257})
        EXPECT_FALSE(Control<QLineEdit>(&dialog, id)->text().isEmpty()) << id;
    EXPECT_TRUE(Control<QLineEdit>(&dialog, 1259)->text().isEmpty());
    clock.Advance(1000);
    EXPECT_FALSE(Control<QLineEdit>(&dialog, 1259)->text().isEmpty());
    Control<QPushButton>(&dialog, 1)->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(clock.ActiveTimers(), 0);
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(DialogsQtTest, MemoryCheckKeepsItsLayoutSizeAt120Dpi) {
    NandHwCheckPopup dialog(*link, boxes, clock);
    dialog.SetDpi(120);
    ASSERT_TRUE(dialog.Prepare());
    EXPECT_EQ(dialog.size(), dialog.sizeHint());
}

TEST_F(DialogsQtTest, MemoryCheckDoesNotOpenWithoutACamera) {
    camera->Unplug();
    NandHwCheckPopup dialog(*link, boxes, clock);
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
        Control<QPushButton>(&dialog, 1281)->click();
        Control<QPushButton>(&dialog, 1281)->click();
        EXPECT_TRUE(dialog.firmwareDialogOpened);
        ASSERT_EQ(FirmwareWindows().size(), 1u);
        EXPECT_TRUE(FirmwareWindows()[0]->isVisible());
        // The version dialog blocks the main window, not the update window.
        EXPECT_FALSE(QApplication::activeModalWidget() == FirmwareWindows()[0]);
        Control<QPushButton>(&dialog, 1)->click();
    }
    Settle();
    ASSERT_EQ(FirmwareWindows().size(), 1u);
    EXPECT_TRUE(FirmwareWindows()[0]->isVisible());
    // Closing it with its close button ends it without an update.
    Control<QPushButton>(FirmwareWindows()[0], 2)->click();
    Settle();
    EXPECT_TRUE(FirmwareWindows().empty());
}

TEST_F(DialogsQtTest, UpdateRunsFromTheWindowAndTheVersionDialogShowsTheNewVersion) {
    QWidget mainWindow;
    testing::TempDir work, files;
    const auto image = testing::MakeImage(1024, "ORVALENTIS QX-100 VER 1.90  Oct 14 2011");
    const auto path = files.path() / "new.bin";
    testing::WriteFile(path, image);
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
    EXPECT_EQ(bar->maximum(), 2);
    EXPECT_EQ(bar->value(), 2);
    EXPECT_EQ(label->text(), QStringLiteral("100%"));
    EXPECT_EQ(camera->ReceivedFirmware(), image);
    EXPECT_EQ(boxes.Texts().back(), kMsgUpdateDoneReset);
    Settle();
    EXPECT_FALSE(fw);  // closed as with OK, and gone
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
    EXPECT_EQ(camera->FirmwareUpdates(), 1);
    Settle();
    EXPECT_FALSE(fw);  // closed after the success, as with OK
    EXPECT_TRUE(mainWindow.close());
}

TEST_F(DialogsQtTest, FileChooserIsNotModalToTheApplication) {
    testing::TempDir work;
    auto* fw = new FirmwareUpdatePopup(*link, boxes, work.path());
    fw->show();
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
