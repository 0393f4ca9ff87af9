// A player that cannot start: the load fails and the window says so once,
// with the real engine over the scripted player library (whose core can be
// told to fail the way libmpv does under a comma-decimal locale).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "common/messagebox.h"
#include "playerengineport.h"
#include "support/scriptedmessageboxes.h"
#include "tav_pcmgrdlg.h"

using qirano::EnginePort;
using qirano::TAV_PCMgrDlg;

namespace {

const char* kPlayerFailed =
    "영상 재생기를 시작할 수 없습니다.\n프로그램을 다시 시작하거나 다시 설치해 주십시오.";

class PlayerStart : public ::testing::Test {
  protected:
    void Open(const std::string& library) {
        ASSERT_TRUE(dir.isValid());
        recording = dir.filePath(QStringLiteral("inf_20111014_090000.mp4")).toStdString();
        QFile f(QString::fromStdString(recording));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(
            QByteArray("\0\0\0\x18"
                       "ftypisom",
                       12));
        f.write(QByteArray(512, '\0'));
        f.close();
        TAV_PCMgrDlg::Options o;
        o.boxes = &boxes;
        o.libraryPath = library;
        o.makeEngine = [](QObject* owner) -> std::unique_ptr<EnginePort> {
            return std::make_unique<qirano::PlayerEnginePort>(owner);
        };
        o.splash = false;
        w = std::make_unique<TAV_PCMgrDlg>(std::move(o));
        w->Initialise();
        w->AddDroppedPaths({recording});
    }
    void TearDown() override {
        if (w) w->CloseSequence();
    }

    QTemporaryDir dir;
    std::string recording;
    qirano::ScriptedMessageBoxes boxes;
    std::unique_ptr<TAV_PCMgrDlg> w;
};

TEST_F(PlayerStart, CoreThatDoesNotStartFailsTheLoadOnceAndTheNextTryPlays) {
    Open(SCRIPTED_PLAYER_PATH);
    // The engine has the library open; the same handle reaches its controls.
    void* lib = dlopen(SCRIPTED_PLAYER_PATH, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(lib, nullptr);
    auto failNextStart = reinterpret_cast<void (*)()>(dlsym(lib, "scripted_fail_next_start"));
    ASSERT_NE(failNextStart, nullptr);

    failNextStart();
    w->Command(TAV_PCMgrDlg::kPause);
    EXPECT_FALSE(w->playback().playing());
    EXPECT_TRUE(w->playback().playLook());
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, kPlayerFailed);
    EXPECT_EQ(boxes.shown[0].icon, qirano::MsgIcon::Exclamation);

    // The engine is back where a load starts the player again.
    w->Command(TAV_PCMgrDlg::kPause);
    EXPECT_TRUE(w->playback().playing());
    EXPECT_FALSE(w->playback().playLook());
    EXPECT_EQ(boxes.shown.size(), 1u);
    dlclose(lib);
}

TEST_F(PlayerStart, MissingLibraryFailsTheLoadWithTheSameMessage) {
    Open(dir.filePath(QStringLiteral("no-such-player.so")).toStdString());
    EXPECT_EQ(w->engine()->Load(recording), EnginePort::kLoadPlayerFailed);
    w->Command(TAV_PCMgrDlg::kPause);
    EXPECT_FALSE(w->playback().playing());
    EXPECT_TRUE(w->playback().playLook());
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{kPlayerFailed});
}

}  // namespace
