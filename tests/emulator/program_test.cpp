// qirano-camera-emu as the demo runs it: a folder of recordings, a socket,
// fault options, and an orderly end on SIGTERM. Also the folder loader.

#include "emulator/camera.h"
#include "support/rawclient.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <csignal>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

// Declared here so that posix_spawn hands the child the test's own environment unchanged.
extern char** environ;

namespace qirano::emu {
namespace {

namespace fs = std::filesystem;
using testing::RawClient;
using Reply = RawClient::Reply;

// A file of `size` bytes at `rel` inside `dir`.
void WriteFiller(const qirano::testing::TempDir& dir, const std::string& rel, size_t size) {
    // Every byte is 'x'. The folder tests look only at names, sizes and areas, so the content is
    // filler.
    dir.Write(rel, std::vector<uint8_t>(size, 'x'));
}

// In a flat folder the name prefix picks the area: inf_ and pak_ go to Continuous, evt_ to Event
// and man_ to Manual. The .ecc side file and notes.txt are not counted, which is why the load
// returns 4 and not 6.
TEST(StorageFolder, AreasComeFromSubfoldersOrFromNamePrefixes) {
    qirano::testing::TempDir flat;
    WriteFiller(flat, "inf_20111014_093000.mp4", 100);
    WriteFiller(flat, "pak_20111014_093100.mp4", 200);
    WriteFiller(flat, "evt_20111014_093200.mp4", 300);
    WriteFiller(flat, "man_20111014_093300.mp4", 400);
    WriteFiller(flat, "evt_20111014_093200.mp4.ecc", 13);
    WriteFiller(flat, "notes.txt", 5);
    EmulatedCamera cam;
    EXPECT_EQ(cam.LoadStorage(flat.path()), 4);
    ASSERT_EQ(cam.Recordings(Area::Continuous).size(), 2u);
    // Index 1 is the pak_ file, so inf_ sorts before it within the Continuous area.
    EXPECT_EQ(cam.Recordings(Area::Continuous)[1].name, "pak_20111014_093100.mp4");
    // The Event entry carries the size of the .mp4 (300), not that of its 13-byte .ecc companion.
    EXPECT_EQ(cam.Recordings(Area::Event)[0].size, 300u);
    EXPECT_EQ(cam.Recordings(Area::Manual).size(), 1u);

    qirano::testing::TempDir tree;
    WriteFiller(tree, "event/b.mp4", 10);
    WriteFiller(tree, "event/a.mp4", 10);
    // Under a subfolder the folder decides the area. An inf_ name inside manual/ still lands in
    // Manual, so Continuous stays empty.
    WriteFiller(tree, "manual/inf_looks_continuous.mp4", 10);
    EmulatedCamera cam2;
    EXPECT_EQ(cam2.LoadStorage(tree.path()), 3);
    ASSERT_EQ(cam2.Recordings(Area::Event).size(), 2u);
    // b.mp4 was written before a.mp4, yet a.mp4 comes first, so entries are ordered by name.
    EXPECT_EQ(cam2.Recordings(Area::Event)[0].name, "a.mp4");
    EXPECT_EQ(cam2.Recordings(Area::Manual).size(), 1u);
    EXPECT_TRUE(cam2.Recordings(Area::Continuous).empty());

    EmulatedCamera cam3;
    // A folder that does not exist gives -1 rather than a count.
    EXPECT_EQ(cam3.LoadStorage((flat.path() / "missing").string()), -1);
}

// Runs the emulator binary at QIRANO_CAMERA_EMU as a child process with the given arguments.
// Destruction kills and reaps any child that Wait has not already collected.
class Program {
  public:
    explicit Program(std::vector<std::string> args) {
        // argv[0] is the binary's own path, followed by the caller's arguments.
        args.insert(args.begin(), QIRANO_CAMERA_EMU);
        std::vector<char*> argv;
        // argv points into the strings of `args`, the by-value parameter, which lives until the
        // constructor returns, after posix_spawn has used them.
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // ok_ records only that the spawn succeeded. A child that starts and then exits with an
        // error still leaves ok_ true, so Wait can report that exit status.
        ok_ = posix_spawn(&pid_, QIRANO_CAMERA_EMU, nullptr, nullptr, argv.data(), environ) == 0;
    }
    ~Program() {
        // Wait sets pid_ to -1 once the child is reaped, so a collected child is neither killed
        // nor waited for again here.
        if (ok_ && pid_ > 0) {
            // SIGKILL followed by waitpid means a test that fails midway leaves neither a running
            // emulator nor a zombie behind.
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // Waits for the process to end; its exit status, or -1.
    int Wait() {
        int status = 0;
        // -1 when the spawn failed or waitpid does not report this child.
        if (!ok_ || waitpid(pid_, &status, 0) != pid_) return -1;
        pid_ = -1;
        // A child ended by a signal also gives -1. So the 0 expected after SIGTERM means the
        // program caught the signal and exited on its own.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void Signal(int sig) { kill(pid_, sig); }

  private:
    pid_t pid_ = -1;
    bool ok_ = false;
};

// Polls every 10 ms, up to 500 times (about 5 s), for the emulator to create its socket file.
// Returns true as soon as the file exists.
bool WaitForSocket(const fs::path& p) {
    for (int i = 0; i < 500; ++i) {
        if (fs::exists(p)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(CameraProgram, ServesTheFolderWithItsFaultsAndEndsOnSigterm) {
    qirano::testing::TempDir dir;
    // A single 70000-byte event recording in store/; its size comes back in the listing below.
    WriteFiller(dir, "store/evt_20111014_093200.mp4", 70000);
    fs::path sock = dir.path() / "cam.sock";
    // --memory-mb 4046 comes back as the status of command 0x25. The fault makes one 0x50 answer
    // -2, and --recording starts the camera in the recording state.
    Program prog({"--storage", (dir.path() / "store").string(), "--socket", sock.string(),
                  "--memory-mb", "4046", "--fault", "status,cmd=0x50,value=-2", "--recording"});
    ASSERT_TRUE(WaitForSocket(sock));
    RawClient c(sock.string());
    ASSERT_TRUE(c.HelloOk());
    Reply r;
    std::vector<uint8_t> payload;
    ASSERT_TRUE(c.Exchange(0x25, 0, 0, r, payload));
    EXPECT_EQ(r.status, 4046);
    ASSERT_TRUE(c.Exchange(0x50, 0, 0, r, payload));
    EXPECT_EQ(r.status, -2);
    // Only the first 0x50 is hit by the fault. The second gets the real state, kStateRecording,
    // set by --recording.
    ASSERT_TRUE(c.Exchange(0x50, 0, 0, r, payload));
    EXPECT_EQ(r.status, kStateRecording);
    // A recording camera lists nothing until it is stopped.
    ASSERT_TRUE(c.Exchange(0x13, 1, 0, r, payload));
    EXPECT_EQ(r.status, kStatusBusy);
    // 0x121 is sent between the busy listing and the served one. Its reply is not checked, only
    // that listing works afterwards.
    ASSERT_TRUE(c.Exchange(0x121, 0, 0, r, payload));
    ASSERT_TRUE(c.Exchange(0x13, 1, 0, r, payload));
    // The listing payload is 84 bytes for the one recording, with its size stored little-endian at
    // offset 64.
    ASSERT_EQ(payload.size(), 84u);
    EXPECT_EQ(GetU32LE(payload.data() + 64), 70000u);
    // SIGTERM must give exit status 0, and the program must remove its socket file before it ends.
    prog.Signal(SIGTERM);
    EXPECT_EQ(prog.Wait(), 0);
    EXPECT_FALSE(fs::exists(sock));
}

// The two start-up failures are told apart by exit status: a bad --fault gives 2 and a missing
// storage folder gives 1. Neither process gets as far as serving.
TEST(CameraProgram, RefusesABadFaultOrAMissingFolder) {
    qirano::testing::TempDir dir;
    fs::path sock = dir.path() / "cam.sock";
    // The folder exists here, so only the unknown fault "melt" is wrong.
    Program bad({"--storage", dir.path().string(), "--socket", sock.string(), "--fault", "melt"});
    EXPECT_EQ(bad.Wait(), 2);
    Program missing({"--storage", (dir.path() / "none").string(), "--socket", sock.string()});
    EXPECT_EQ(missing.Wait(), 1);
}

}  // namespace
}  // namespace qirano::emu
