// The real player library over libmpv, driven by the engine, playing a
// generated 5-second recording without a window or a sound device.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "zvex/zvexadap.h"
#include "zvex/zvexudat.h"

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
// libmpv and FFmpeg are not built with ThreadSanitizer: their own atomics are
// invisible to it, so their frees and copies would look like races. Only the
// accesses made by their code are left unchecked (their locks still count);
// a suppression by library name would also hide races in our callbacks that
// their threads run.
extern "C" const char* __tsan_default_options() {
    return "ignore_noninstrumented_modules=1";
}
#endif
#endif

namespace qirano {
namespace {

using namespace std::chrono_literals;

// Takes a snapshot of the readings on the reporting thread itself, right
// after each position update, so every snapshot belongs to one report.
class SnapshotOwner : public PlayerOwner {
  public:
    PlayerEngine* engine = nullptr;

    void Notify(int message, intptr_t, intptr_t lParam) override {
        std::lock_guard lock(mutex_);
        if (message == UM_POSITION_CHANGED && engine) snapshots_.push_back(engine->Readings());
        if (message == UM_PLAYBACK_ENDED) {
            ++ended_;
            endParam_ = lParam;
        }
        cv_.notify_all();
    }
    bool WaitEnded(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, limit, [this] { return ended_ > 0; });
    }
    // Waits for a report past `seconds` among those after the first `after`.
    bool WaitPosition(float seconds, std::chrono::milliseconds limit, size_t after = 0) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, limit, [&] {
            return snapshots_.size() > after && snapshots_.back().positionSeconds >= seconds;
        });
    }
    std::vector<PlayerReadings> Snapshots() {
        std::lock_guard lock(mutex_);
        return snapshots_;
    }
    size_t Count() {
        std::lock_guard lock(mutex_);
        return snapshots_.size();
    }
    int Ended() {
        std::lock_guard lock(mutex_);
        return ended_;
    }
    intptr_t EndParam() {
        std::lock_guard lock(mutex_);
        return endParam_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<PlayerReadings> snapshots_;
    int ended_ = 0;
    intptr_t endParam_ = 0;
};

class RealPlayerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        engine = std::make_unique<PlayerEngine>(&owner);
        owner.engine = engine.get();
        engine->PlaceVideo(0, 18, 75, 640, 480);
        ASSERT_EQ(engine->OpenLibrary(ORVAPLAYER_PATH), kOpenLoaded);
        engine->containerMode.store(0);
    }
    void TearDown() override {
        if (engine) engine->Shutdown();
        owner.engine = nullptr;
        engine.reset();
    }
    void WaitPlaying() {
        auto end = std::chrono::steady_clock::now() + 20s;
        while (engine->StateId() != 1 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(5ms);
        ASSERT_EQ(engine->StateId(), 1);
    }
    // Position after it has stopped moving for a while, or -1 if it keeps moving.
    float SettledPosition() {
        std::this_thread::sleep_for(400ms);
        float a = engine->Readings().positionSeconds;
        std::this_thread::sleep_for(400ms);
        float b = engine->Readings().positionSeconds;
        return a == b ? b : -1.0f;
    }

    SnapshotOwner owner;
    std::unique_ptr<PlayerEngine> engine;
};

TEST_F(RealPlayerTest, PlaysTheRecordingToItsEndWithFixesThatFollowTheFrames) {
    ASSERT_EQ(engine->Load(SAMPLE_5S, ""), kLoadOk);
    ASSERT_TRUE(owner.WaitEnded(30s));
    EXPECT_EQ(owner.EndParam(), 1);
    EXPECT_EQ(engine->StateId(), 3);
    EXPECT_EQ(engine->FrameCount(), 150u);
    EXPECT_EQ(engine->lengthWholeSeconds.load(), 5);
    EXPECT_NEAR(engine->Readings().lengthSeconds, 5.0f, 0.1f);

    std::vector<PlayerReadings> seen = owner.Snapshots();
    // Frames may be dropped on a loaded machine, but most are shown.
    EXPECT_GE(seen.size(), 75u);
    EXPECT_LE(seen.size(), 151u);

    RecordingMetadata meta;
    ASSERT_EQ(ReadRecordingMetadata(SAMPLE_5S, meta), kMetadataOk);
    UdatTrack track;
    ASSERT_EQ(track.Parse(meta.raw), kParseOk);
    track.SetFrameCount(150);

    uint32_t lastFrame = 0;
    float lastPos = 0;
    int fixes = 0;
    for (const PlayerReadings& r : seen) {
        EXPECT_GE(r.frameIndex, lastFrame);
        EXPECT_GE(r.positionSeconds, lastPos);
        EXPECT_LE(r.positionSeconds, 5.1f);
        EXPECT_EQ(r.currentSecond, static_cast<int>(r.positionSeconds));
        // The frame index and the position describe the same moment.
        EXPECT_NEAR(r.frameIndex / 30.0, r.positionSeconds, 0.1);
        lastFrame = r.frameIndex;
        lastPos = r.positionSeconds;
        EXPECT_EQ(r.noMetadata, 0);
        EXPECT_EQ(r.noGpsNow, 0);
        EXPECT_EQ(r.noSensorNow, 0);
        const GpsEntry* fix = track.FindGps(r.frameIndex);
        ASSERT_EQ(r.gpsFound, fix != nullptr) << r.frameIndex;
        if (fix) {
            ++fixes;
            EXPECT_EQ(0, std::memcmp(r.gpsCurrent.data(), fix->data, 28)) << r.frameIndex;
        }
        const SensorSample* sample = track.SensorAt(r.frameIndex);
        ASSERT_EQ(r.sensorFound, sample != nullptr) << r.frameIndex;
        if (sample) {
            EXPECT_EQ(r.sensorCurrent.z, sample->z);
        }
    }
    EXPECT_GT(fixes, 0);
    EXPECT_GE(lastFrame, 140u);
    EXPECT_GE(lastPos, 4.6f);

    PlayerPicture pic;
    ASSERT_TRUE(engine->CopyPicture(pic));
    EXPECT_EQ(pic.width, 640u);
    EXPECT_EQ(pic.height, 480u);
    ASSERT_EQ(pic.pixels.size(), 640u * 480u * 4u);
    // A real picture, not a blank surface.
    auto [lo, hi] = std::minmax_element(pic.pixels.begin(), pic.pixels.end());
    EXPECT_GT(*hi - *lo, 100);
}

TEST_F(RealPlayerTest, PauseHoldsThePositionAndSeeksLandWhereAsked) {
    ASSERT_EQ(engine->Load(SAMPLE_5S, ""), kLoadOk);
    WaitPlaying();
    ASSERT_TRUE(owner.WaitPosition(0.5f, 10s));
    engine->Pause();
    float held = SettledPosition();
    ASSERT_GE(held, 0.4f);
    ASSERT_LT(held, 3.0f);

    // Seek while paused with the paused flag: the player seeks and stays paused.
    engine->pausedFlag.store(1);
    engine->Seek(3.0f, 0);
    float landed = SettledPosition();
    EXPECT_NEAR(landed, 3.0f, 0.1f);
    EXPECT_EQ(engine->currentSecond.load(), 3);
    uint32_t frame = engine->Readings().frameIndex;
    EXPECT_NEAR(frame, 90u, 3u);

    // One frame step moves one frame on and stays paused.
    engine->FrameStep();
    float stepped = SettledPosition();
    EXPECT_NEAR(stepped - landed, 1.0f / 30, 0.02f);

    // Relative seek back, still paused.
    engine->Seek(-2.0f, 1);
    float back = SettledPosition();
    EXPECT_NEAR(back, stepped - 2.0f, 0.1f);

    // Resume: plays to the end.
    engine->pausedFlag.store(0);
    engine->Pause();
    EXPECT_TRUE(owner.WaitEnded(20s));
}

TEST_F(RealPlayerTest, StopEndsQuietlyAndTheNextLoadPlaysFromTheStart) {
    ASSERT_EQ(engine->Load(SAMPLE_5S, ""), kLoadOk);
    WaitPlaying();
    ASSERT_TRUE(owner.WaitPosition(0.3f, 10s));
    // The main window's order: the flag only after the request and its wait,
    // by when the player has long reported the end.
    engine->Stop();
    engine->Idle();
    engine->stopping.store(1);
    auto end = std::chrono::steady_clock::now() + 10s;
    while (engine->StateId() != 3 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(engine->StateId(), 3);
    EXPECT_EQ(owner.Ended(), 0);

    size_t before = owner.Count();
    ASSERT_EQ(engine->Load(SAMPLE_5S, ""), kLoadOk);
    EXPECT_EQ(engine->stopping.load(), 0);  // the late flag was for the stopped file
    WaitPlaying();
    ASSERT_TRUE(owner.WaitPosition(0.3f, 10s, before));
    std::vector<PlayerReadings> seen = owner.Snapshots();
    ASSERT_GT(seen.size(), before);
    EXPECT_LT(seen[before].positionSeconds, 0.3f);
    // ... and its end is told.
    EXPECT_TRUE(owner.WaitEnded(30s));
}

TEST_F(RealPlayerTest, ShutdownWhilePlayingEndsThePlayer) {
    ASSERT_EQ(engine->Load(SAMPLE_5S, ""), kLoadOk);
    WaitPlaying();
    ASSERT_TRUE(owner.WaitPosition(0.2f, 10s));
    engine->Shutdown();
    size_t after = owner.Count();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(owner.Count(), after);
    EXPECT_EQ(engine->StateId(), 0);
}

TEST_F(RealPlayerTest, NamesAreOnlyEverLocalFiles) {
    // Played as a protocol this would open a generated test picture.
    ASSERT_EQ(engine->Load("av://lavfi:testsrc=duration=2", ""), kLoadOk);
    std::this_thread::sleep_for(1000ms);
    EXPECT_NE(engine->StateId(), 1);
    EXPECT_EQ(owner.Count(), 0u);
}

TEST_F(RealPlayerTest, AnUnplayableFileDoesNotStopTheNextOne) {
    // Starts like an MP4 but holds nothing playable.
    std::string broken = ::testing::TempDir() + "/broken_player_test.mp4";
    {
        FILE* f = std::fopen(broken.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const unsigned char head[16] = {0, 0, 0, 16, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm'};
        std::fwrite(head, 1, sizeof head, f);
        std::fclose(f);
    }
    ASSERT_EQ(engine->Load(broken.c_str(), ""), kLoadOk);
    std::this_thread::sleep_for(500ms);
    EXPECT_NE(engine->StateId(), 1);
    EXPECT_EQ(engine->Readings().noMetadata, 1);
    ASSERT_EQ(engine->Load(SAMPLE_5S, ""), kLoadOk);
    WaitPlaying();
    EXPECT_TRUE(owner.WaitPosition(0.2f, 10s));
    std::remove(broken.c_str());
}

}  // namespace
}  // namespace qirano
