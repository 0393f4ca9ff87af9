/*
 * Tests QtMessageBoxes::Show against real Qt dialogs. Before each call, a zero-delay timer is
 * queued. It fires inside the modal dialog's own event loop, records the caption, text, icon and
 * button set the box shows, and clicks the chosen button. The test then checks the returned answer
 * and the recorded appearance for each pairing of buttons and icon.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "qtmessageboxes.h"

using qirano::MsgAnswer;
using qirano::MsgButtons;
using qirano::MsgIcon;

namespace {

// Holds what the open box displayed, filled by the timer callback; buttons keeps the
// StandardButtons flags as an int so they compare directly with the expected OR-ed values.
struct Seen {
    QString caption, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
};

// Presses the named button of the box that is about to open and notes what it showed.
void PressWhenShown(Seen* seen, QMessageBox::StandardButton press) {
    // A zero-delay single shot runs only once an event loop spins, which first happens inside
    // Show's modal dialog, so activeModalWidget is that box; the ASSERT there leaves only the
    // lambda, not the test.
    QTimer::singleShot(0, [seen, press] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        seen->caption = box->windowTitle();
        seen->text = box->text();
        seen->icon = box->icon();
        seen->buttons = static_cast<int>(box->standardButtons());
        box->button(press)->click();
    });
}

}  // namespace

TEST(QtMessageBoxes, ShowsTextCaptionAndIconAndReturnsThePressedButton) {
    struct Case {
        MsgButtons buttons;
        MsgIcon icon;
        QMessageBox::StandardButton press;
        MsgAnswer expected;
        QMessageBox::Icon qicon;
        int qbuttons;
    } cases[] = {
        {MsgButtons::Ok, MsgIcon::None, QMessageBox::Ok, MsgAnswer::Ok, QMessageBox::NoIcon,
         QMessageBox::Ok},
        {MsgButtons::OkCancel, MsgIcon::Exclamation, QMessageBox::Cancel, MsgAnswer::Cancel,
         QMessageBox::Warning, QMessageBox::Ok | QMessageBox::Cancel},
        {MsgButtons::YesNo, MsgIcon::Question, QMessageBox::Yes, MsgAnswer::Yes,
         QMessageBox::Question, QMessageBox::Yes | QMessageBox::No},
        {MsgButtons::YesNo, MsgIcon::Information, QMessageBox::No, MsgAnswer::No,
         QMessageBox::Information, QMessageBox::Yes | QMessageBox::No},
    };
    qirano::QtMessageBoxes boxes;
    for (const auto& c : cases) {
        Seen seen;
        PressWhenShown(&seen, c.press);
        // The text mixes non-ASCII characters with a newline, so the comparison checks that both
        // survive the std::string to QString round trip unchanged.
        const std::string text = "동일한 프로그램이 이미 실행 중 입니다.\n두 줄";
        EXPECT_EQ(boxes.Show(text, c.buttons, c.icon), c.expected);
        EXPECT_EQ(seen.caption, QStringLiteral("Qirano PC Viewer"));
        EXPECT_EQ(seen.text.toStdString(), text);
        EXPECT_EQ(seen.icon, c.qicon);
        EXPECT_EQ(seen.buttons, c.qbuttons);
    }
}
