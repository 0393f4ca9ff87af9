// The dialogs open from the main window's "N/H" and "Info" buttons.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

#include "cameradialogs.h"
#include "camerafixture.h"
#include "dialogsupport.h"
#include "nandhwcheckpopup.h"
#include "skinbutton.h"
#include "versioninfopopup.h"

namespace qirano {
namespace {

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
        o.screenSaverActive = [] { return false; };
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
    QTimer::singleShot(0, [&] {
        auto* d = Visible<NandHwCheckPopup>();
        ASSERT_NE(d, nullptr);
        modal = QApplication::activeModalWidget() == d;
        gps = d->findChild<QLineEdit*>(ControlName(1253))->text();
        d->findChild<QPushButton*>(ControlName(1))->click();
    });
    window->Button(TAV_PCMgrDlg::kNandHw)->click();
    EXPECT_TRUE(modal);
    EXPECT_EQ(gps, QStringLiteral("장치 있음 / 동작 함"));
    EXPECT_EQ(Visible<NandHwCheckPopup>(), nullptr);
    EXPECT_EQ(clock.ActiveTimers(), 0);
    // The same dialog is opened again, with a fresh fetch.
    auto* kept = window->findChild<NandHwCheckPopup*>();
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

TEST_F(MainWindowButtonsTest, NoCameraShowsTheMessageAndNoDialog) {
    camera->Unplug();
    window->Button(TAV_PCMgrDlg::kInfo)->click();
    window->Button(TAV_PCMgrDlg::kNandHw)->click();
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{kMsgNotConnected, kMsgHwInfoFailed}));
}

}  // namespace
}  // namespace qirano
