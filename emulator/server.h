#pragma once
// The emulated camera on a Unix stream socket, speaking the bulk-transfer
// framing of the socket transport. Each connection is one opened handle; it
// first receives the hello with the current attachment. Unplugging closes
// every connection of the attachment.

#include "common/filehandle.h"
#include "emulator/camera.h"

#include <list>
#include <mutex>
#include <string>
#include <thread>

namespace qirano::emu {

class CameraServer : public EmulatedCamera {
  public:
    explicit CameraServer(CameraConfig config = {});
    ~CameraServer() override;

    // Listens on `socketPath` (a stale socket there is replaced; any other
    // file is left alone and the start fails). 0 on success, -1 on failure.
    int Start(const std::string& socketPath);
    // Listens on "camera.sock" in a new private temporary folder.
    int Start();
    // Closes every connection and the socket, and ends the threads. A stopped
    // server cannot be started again.
    void Stop();

    const std::string& SocketPath() const { return path_; }
    // The value for QIRANO_CAMERA: "unix:" and the socket path.
    std::string Address() const { return "unix:" + path_; }

  private:
    struct Connection {
        FileDescriptor fd;
        uint32_t attachment = 0;
        bool done = false;
        std::thread thread;
    };

    void AcceptLoop();
    void Serve(Connection* c);
    void CloseConnection(Connection* c);
    void OnUnplug(uint32_t attachment);
    void ReapLocked();

    std::string path_;
    std::string tempDir_;
    FileDescriptor listenFd_;
    FileDescriptor wake_[2];  // read end, write end
    bool running_ = false;
    bool stopped_ = false;
    std::thread acceptThread_;
    std::mutex connMu_;
    std::list<Connection> conns_;
};

}  // namespace qirano::emu
