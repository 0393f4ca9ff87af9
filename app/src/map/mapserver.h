#pragma once
// The map page server: the viewer's own map page, Leaflet's files and the
// track of the playing recording, over HTTP on 127.0.0.1 at an ephemeral
// port, every address under a random segment made per run.
//
// Contract
// - Only the fixed addresses of the route table answer (GET and HEAD);
//   everything else, a wrong segment, ".." or a second slash included, is 404.
//   No file is ever looked up by a name taken from the request: Leaflet's
//   files are read once, when the server is made, from a fixed list.
// - The track is the user's private movements: it is served only while the
//   map shows it (SetTrack) and never cached by the browser.
// - SetTrack, SetTiles and the request threads meet under a lock; Start and Stop are
//   called from one thread.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/mapview.h"

namespace httplib {
class Server;
}

namespace qirano {

inline constexpr const char* kLeafletDir = "/usr/share/javascript/leaflet";
inline constexpr const char* kDefaultTileUrl = "https://tile.openstreetmap.org/{z}/{x}/{y}.png";
inline constexpr const char* kDefaultTileAttribution =
    "&copy; <a href=\"https://www.openstreetmap.org/copyright\">OpenStreetMap</a> contributors";
inline constexpr int kDefaultTileMaxZoom = 19;
inline constexpr const char* kMapPagePath = "/dirariva/index.asp";

struct MapServerOptions {
    std::string leafletDir = kLeafletDir;
};

class MapServer {
  public:
    struct Reply {
        int status = 404;
        std::string contentType;
        std::string body;
        bool privateData = false;  // never cached
    };

    // Tiles start as OpenStreetMap's standard tiles.
    explicit MapServer(MapServerOptions options = {});
    ~MapServer();
    MapServer(const MapServer&) = delete;
    MapServer& operator=(const MapServer&) = delete;

    // Listens on 127.0.0.1 at a port the system chooses: 0, or -1 when the
    // socket or the random segment cannot be had. Starting twice is harmless.
    // The request threads end in Stop (or the destructor).
    int Start();
    void Stop();
    bool running() const { return thread_.joinable(); }

    // "http://127.0.0.1:<port>/<segment>/dirariva/index.asp"; empty before Start.
    std::string PageUrl() const;
    int port() const { return port_; }
    const std::string& segment() const { return segment_; }

    void SetTrack(const std::vector<MapPoint>& points);
    // The tile layer the page asks for from its next load on.
    void SetTiles(const std::string& url, const std::string& attribution, int maxZoom);

    // What a GET of this path (already decoded, without the query) answers.
    Reply Route(std::string_view path) const;

  private:
    MapServerOptions options_;
    std::string segment_;
    int port_ = 0;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    // Fixed files by their address below the segment.
    std::map<std::string, Reply, std::less<>> files_;
    mutable std::mutex lock_;
    std::string trackJson_;   // under lock_
    std::string configJson_;  // under lock_
};

}  // namespace qirano
