#pragma once
// What the web view tests and the map benchmark share: the browser's
// environment for a test run, a tile server of their own on 127.0.0.1, and
// a wait that keeps the event loop turning.

#include <httplib.h>
#include <unistd.h>

#include <QBuffer>
#include <QColor>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QString>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace qirano::test {

// Before QApplication: offscreen, no GPU, the sandbox off for root (the
// engine refuses it there), and the browser's profile below `profileDir`.
inline void PrepareWebEngine(const QString& profileDir) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    std::string flags = "--disable-gpu";
    if (::geteuid() == 0) flags += " --no-sandbox";
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 0);
    setenv("QT_LOGGING_RULES", "qt.webenginecontext.info=false", 0);
    if (profileDir.isEmpty()) return;
    setenv("XDG_CACHE_HOME", (profileDir + "/cache").toUtf8().constData(), 1);
    setenv("XDG_DATA_HOME", (profileDir + "/data").toUtf8().constData(), 1);
    setenv("XDG_CONFIG_HOME", (profileDir + "/config").toUtf8().constData(), 1);
}

// Turns the event loop until done() or the time is up.
inline bool WaitFor(const std::function<bool()>& done, int ms = 20000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Serves one plain tile of one colour for every tile address.
class TileServer {
  public:
    explicit TileServer(const QColor& color) {
        QImage tile(256, 256, QImage::Format_RGB32);
        tile.fill(color);
        QBuffer buf;
        buf.open(QIODevice::WriteOnly);
        tile.save(&buf, "PNG");
        png_ = buf.data().toStdString();
        server_.set_keep_alive_timeout(1);
        server_.Get(R"(/(\d+)/(\d+)/(\d+)\.png)",
                    [this](const httplib::Request&, httplib::Response& res) {
                        ++requests;
                        res.set_content(png_, "image/png");
                    });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~TileServer() {
        server_.stop();
        thread_.join();
    }
    TileServer(const TileServer&) = delete;
    TileServer& operator=(const TileServer&) = delete;

    std::string Template() const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/{z}/{x}/{y}.png";
    }
    std::atomic<int> requests{0};

  private:
    httplib::Server server_;
    std::string png_;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace qirano::test
