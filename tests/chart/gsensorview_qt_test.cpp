// The graph window: its place and size, showing and hiding, the closing
// message to its owner, and following the engine.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTest>

#include "src/gsensorview.h"
#include "support/recordingengine.h"
#include "viewerevents.h"

using qirano::AccelGraphView;
using qirano::SensorSample;
using qirano::test::RecordingEngine;

namespace {

// Keeps the private messages it is sent.
class Owner : public QObject {
  public:
    // Only private window messages are recorded and accepted. All other events go on to QObject as
    // usual.
    bool event(QEvent* e) override {
        if (qirano::WindowMessage::Is(e)) {
            auto* m = static_cast<qirano::WindowMessage*>(e);
            messages.push_back({static_cast<int>(e->type()), m->wParam, m->lParam});
            return true;
        }
        return QObject::event(e);
    }
    struct Got {
        int type;
        uintptr_t wParam;
        intptr_t lParam;
    };
    std::vector<Got> messages;
};

std::vector<SensorSample> Samples(int n) {
    std::vector<SensorSample> s(n);
    // Every sample is the same, so these tests depend only on the count, the length and the
    // second.
    for (int i = 0; i < n; ++i)
        s[i] = {0.1f, -0.2f, 1.0f};
    return s;
}

TEST(AccelGraphView, TitledSizedAndPlacedBelowTheMiddleOfTheScreen) {
    Owner owner;
    // The view is built hidden, with the samples, the length in seconds and the current second.
    // Show has to be called to display it.
    AccelGraphView view(&owner, Samples(600), 60, 30);
    EXPECT_EQ(view.windowTitle(), QStringLiteral("가속도 게이지 그래프"));
    EXPECT_FALSE(view.isVisible());
    EXPECT_EQ(view.showState(), AccelGraphView::kHidden);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const qirano::ChartPixel at = qirano::AccelGraphPlace(screen.width(), screen.height());
    // AccelGraphPlace gives an offset within the primary screen, which is added to the screen's
    // own origin.
    EXPECT_EQ(view.geometry(), QRect(screen.x() + at.x, screen.y() + at.y, 500, 225));
    EXPECT_EQ(view.chart()->geometry(), QRect(0, 0, 500, 225));
    // With this attribute, showing the graph does not take focus from the active window.
    EXPECT_TRUE(view.testAttribute(Qt::WA_ShowWithoutActivating));

    view.Show(AccelGraphView::kShown);
    EXPECT_TRUE(view.isVisible());
    EXPECT_EQ(view.showState(), AccelGraphView::kShown);
    // Asking for the state the view is already in changes nothing.
    view.Show(AccelGraphView::kShown);  // the same state: nothing
    EXPECT_TRUE(view.isVisible());
    // Resizing the window resizes the chart with it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // The chart follows the window through Qt's resize events, so the loop waits up to about a
    // second, in 10 ms steps, for the chart to reach the new width.
    view.resize(700, 300);
    for (int i = 0; i < 100 && view.chart()->width() != 700; ++i)
        QTest::qWait(10);
    EXPECT_EQ(view.chart()->size(), QSize(700, 300));
    // The model's width follows the widget's, so the layout is worked out at the new size.
    EXPECT_EQ(view.chart()->model().width(), 700);
    view.Show(AccelGraphView::kHidden);
    EXPECT_FALSE(view.isVisible());
    EXPECT_EQ(view.showState(), AccelGraphView::kHidden);
}

TEST(AccelGraphView, ClosingTellsTheOwnerWhichDeletesIt) {
    Owner owner;
    QPointer<AccelGraphView> view = new AccelGraphView(&owner, Samples(600), 60, 30);
    view->Show(AccelGraphView::kShown);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    // Closing sends UM_GAUGE_CLOSED to the owner with both parameters zero, and the view hides.
    view->close();
    ASSERT_EQ(owner.messages.size(), 1u);
    EXPECT_EQ(owner.messages[0].type, qirano::UM_GAUGE_CLOSED);
    EXPECT_EQ(owner.messages[0].wParam, 0u);
    EXPECT_EQ(owner.messages[0].lParam, 0);
    EXPECT_EQ(view->showState(), AccelGraphView::kHidden);
    EXPECT_FALSE(view->isVisible());
    // Processing events lets any deferred deletion run. The QPointer would then be null if the
    // view had deleted itself.
    QApplication::processEvents();
    ASSERT_FALSE(view.isNull());  // the view does not delete itself
    // Deleting the view is left to the owner, which here is the test.
    delete view;
}

TEST(AccelGraphView, FollowsTheEngineAndTakesNewDataOnlyWhenDue) {
    Owner owner;
    std::vector<std::string> log;
    // The engine writes to log, and its samples, length and second fields are set directly by the
    // test.
    RecordingEngine engine(&log);
    engine.samples = Samples(600);
    engine.length = 60;
    engine.second = 30;
    AccelGraphView view(&owner, engine.SensorSamples(), engine.length, engine.second);
    EXPECT_EQ(view.graph().cursorX(), 300);

    engine.second = 40;
    const uint64_t revision = view.chart()->model().revision();
    // A Follow without a full refresh only moves the cursor, so the model's revision stays the
    // same.
    view.Follow(engine, false);
    EXPECT_EQ(view.graph().cursorX(), 400);
    EXPECT_EQ(view.graph().currentSecond(), 40);
    EXPECT_EQ(view.chart()->model().revision(), revision);  // only the cursor moved

    // A new recording: its data comes with the full refresh only.
    engine.samples = Samples(50);
    // The engine now reports a different recording: 50 samples over 5 s at second 1.
    engine.length = 5;
    engine.second = 1;
    // Without the full refresh the old 600 samples stay in place. With it, the new data gives 10 a
    // second and puts the cursor at sample 10.
    view.Follow(engine, false);
    EXPECT_EQ(view.graph().sampleCount(), 600);
    view.Follow(engine, true);
    EXPECT_EQ(view.graph().sampleCount(), 50);
    EXPECT_EQ(view.graph().samplesPerSecond(), 10);
    EXPECT_EQ(view.graph().cursorX(), 10);
    EXPECT_EQ(view.chart()->model().xMax(), 50);
}

TEST(AccelGraphView, LengthThatArrivesLateStillGivesSeconds) {
    Owner owner;
    std::vector<std::string> log;
    RecordingEngine engine(&log);
    engine.samples = Samples(300);
    // The length is 0 at construction, so the graph has no sample rate.
    AccelGraphView view(&owner, engine.SensorSamples(), 0, 0);
    EXPECT_EQ(view.graph().samplesPerSecond(), 0);
    engine.second = 3;
    // While no length is known, second 3 still leaves the cursor at sample 0.
    view.Follow(engine, false);
    EXPECT_EQ(view.graph().cursorX(), 0);
    engine.length = 30;
    // A length that appears is taken in even without a full refresh: 300 samples over 30 s gives
    // 10 a second, and second 3 gives sample 30.
    view.Follow(engine, false);
    EXPECT_EQ(view.graph().samplesPerSecond(), 10);
    EXPECT_EQ(view.graph().cursorX(), 30);
}

}  // namespace
