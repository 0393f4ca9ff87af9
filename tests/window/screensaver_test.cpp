// The screen-saver question over a private session bus: answered, refused,
// and asked of a screen saver that never replies, which must neither hold the
// caller nor answer after its window is gone.
#include "screensaver.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <memory>
#include <optional>

namespace {

// Answers only GetActive calls that reach its path. Any other member returns false, so the bus
// treats that message as unhandled by this object.
class FakeScreenSaver : public QDBusVirtualObject {
  public:
    enum class Mode { Answers, Stuck };
    QString introspect(const QString&) const override { return {}; }
    // In Answers mode it replies at once with the current active flag. In Stuck mode it counts the
    // call and returns true but sends nothing, so only the caller's timeout can end the question.
    bool handleMessage(const QDBusMessage& m, const QDBusConnection& bus) override {
        if (m.member() != QLatin1String("GetActive")) return false;
        ++asked;
        if (mode == Mode::Answers) bus.send(m.createReply(active));
        return true;  // a stuck one keeps the question unanswered
    }
    Mode mode = Mode::Answers;
    bool active = false;
    // Counts every GetActive that arrived, answered or not, so a test can check that each call
    // sent exactly one question.
    int asked = 0;
};

class ScreenSaverQuestion : public ::testing::Test {
  protected:
    // Starts one private bus for the whole suite and takes the first line it prints as its
    // address. If the daemon does not start or print within five seconds, address_ stays empty and
    // every SetUp fails with the message below.
    static void SetUpTestSuite() {
        daemon_ = new QProcess;
        daemon_->start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1")});
        if (!daemon_->waitForStarted(5000) || !daemon_->waitForReadyRead(5000)) return;
        address_ = QString::fromUtf8(daemon_->readLine()).trimmed();
    }
    // Both named connections are dropped before the daemon is killed, so neither connection refers
    // to a dead bus when the next suite runs.
    static void TearDownTestSuite() {
        QDBusConnection::disconnectFromBus(QStringLiteral("qirano-saver-service"));
        QDBusConnection::disconnectFromBus(QStringLiteral("qirano-saver-client"));
        if (daemon_) {
            daemon_->kill();
            daemon_->waitForFinished(5000);
        }
        delete daemon_;
        daemon_ = nullptr;
    }
    void SetUp() override {
        ASSERT_FALSE(address_.isEmpty()) << "dbus-daemon did not start (tools/install-deps.sh)";
        // The client is named, so each test reopens the same connection name against the suite's
        // bus.
        client = QDBusConnection::connectToBus(address_, QStringLiteral("qirano-saver-client"));
        ASSERT_TRUE(client.isConnected());
    }
    // Puts the fake screen saver on the bus.
    void Serve() {
        QDBusConnection service =
            QDBusConnection::connectToBus(address_, QStringLiteral("qirano-saver-service"));
        ASSERT_TRUE(service.isConnected());
        // Registering a virtual object at a path that is already registered fails. Clearing the
        // path first keeps Serve from depending on an earlier test's TearDown.
        ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
        service.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
        ASSERT_TRUE(
            service.registerVirtualObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &saver));
    }
    // Frees the object path and the service name so the next test's Serve can claim them again.
    // The service connection itself stays open until TearDownTestSuite.
    void TearDown() override {
        QDBusConnection service(QStringLiteral("qirano-saver-service"));
        if (service.isConnected()) {
            service.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
            service.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
        }
    }

    static QProcess* daemon_;
    static QString address_;
    // Starts as an unconnected connection with an empty name; SetUp replaces it before any test
    // body runs.
    QDBusConnection client{QString()};
    // Registered by address in Serve and unregistered in TearDown, which runs before this member
    // is destroyed.
    FakeScreenSaver saver;
};

QProcess* ScreenSaverQuestion::daemon_ = nullptr;
QString ScreenSaverQuestion::address_;

TEST_F(ScreenSaverQuestion, AnswersWhatTheScreenSaverSays) {
    Serve();
    // Both rounds use the same served object, so it is asked twice and asked ends at 2.
    for (bool active : {true, false}) {
        saver.active = active;
        QObject context;
        std::optional<bool> got;
        qirano::AskScreenSaverActive(client, &context, 2000, [&](bool a) { got = a; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, 5000));
        EXPECT_EQ(*got, active);
    }
    EXPECT_EQ(saver.asked, 2);
}

TEST_F(ScreenSaverQuestion, AStuckScreenSaverNeitherHoldsTheCallerNorAnswersYes) {
    Serve();
    saver.mode = FakeScreenSaver::Mode::Stuck;
    QObject context;
    std::optional<bool> got;
    QElapsedTimer t;
    t.start();
    // With a 300 ms timeout, the call must return within 100 ms without an answer. The answer
    // comes later, no earlier than 250 ms, and is false.
    qirano::AskScreenSaverActive(client, &context, 300, [&](bool a) { got = a; });
    EXPECT_LT(t.elapsed(), 100) << "the question waited for its answer";
    EXPECT_FALSE(got.has_value());
    ASSERT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, 5000));
    EXPECT_GE(t.elapsed(), 250);
    EXPECT_FALSE(*got);
    EXPECT_EQ(saver.asked, 1);
}

TEST_F(ScreenSaverQuestion, NoAnswerReachesAContextThatIsGone) {
    Serve();
    saver.mode = FakeScreenSaver::Mode::Stuck;
    int answers = 0;
    {
        auto context = std::make_unique<QObject>();
        // The context is destroyed right after the question is asked, before its 200 ms timeout.
        // Waiting 500 ms gives that timeout time to fire, and answers must stay 0.
        qirano::AskScreenSaverActive(client, context.get(), 200, [&](bool) { ++answers; });
    }
    QTest::qWait(500);
    EXPECT_EQ(answers, 0);
}

TEST_F(ScreenSaverQuestion, WithoutAScreenSaverOrABusTheAnswerIsNo) {
    // Nobody owns the name on this bus.
    for (const QDBusConnection& bus : {client, QDBusConnection(QStringLiteral("no-such-bus"))}) {
        QObject context;
        std::optional<bool> got;
        qirano::AskScreenSaverActive(bus, &context, 2000, [&](bool a) { got = a; });
        EXPECT_FALSE(got.has_value()) << "answered before the event loop ran";
        ASSERT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, 5000));
        EXPECT_FALSE(*got);
    }
}

}  // namespace
