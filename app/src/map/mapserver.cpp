#include "map/mapserver.h"

#include <httplib.h>
#include <sys/random.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>

#include "map/mapweb.h"

namespace qirano {

namespace {

// Leaflet's files by their address below "leaflet/" and their name in the
// installed folder.
struct LeafletFile {
    const char* address;
    const char* file;
    const char* type;
};
constexpr LeafletFile kLeafletFiles[] = {
    {"leaflet.min.js", "leaflet.min.js", "text/javascript; charset=utf-8"},
    {"leaflet.css", "leaflet.css", "text/css; charset=utf-8"},
    {"images/layers.png", "images/layers.png", "image/png"},
    {"images/layers-2x.png", "images/layers-2x.png", "image/png"},
    {"images/marker-icon.png", "images/marker-icon.png", "image/png"},
    {"images/marker-icon-2x.png", "images/marker-icon-2x.png", "image/png"},
    {"images/marker-shadow.png", "images/marker-shadow.png", "image/png"},
};

// Our own page's files: their name in web/ and their address.
struct PageFile {
    const char* source;
    const char* address;
    const char* type;
};
constexpr PageFile kPageFiles[] = {
    {"index.html", "dirariva/index.asp", "text/html; charset=utf-8"},
    {"map.js", "dirariva/map.js", "text/javascript; charset=utf-8"},
    {"map.css", "dirariva/map.css", "text/css; charset=utf-8"},
};
constexpr int kMaxTileZoom = 24;
constexpr const char* kTrackAddress = "dirariva/track.json";
constexpr const char* kConfigAddress = "dirariva/map.json";

// Whole files only up to this size: Leaflet's largest is well below it.
constexpr std::streamsize kMaxFileBytes = 4 << 20;

bool ReadWhole(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    std::streamsize size = in.tellg();
    if (size < 0 || size > kMaxFileBytes) return false;
    in.seekg(0);
    out.resize(static_cast<size_t>(size));
    in.read(out.data(), size);
    return in.gcount() == size;
}

// 128 random bits as hex.
std::string RandomSegment() {
    unsigned char bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n <= 0) return {};
        got += static_cast<size_t>(n);
    }
    static const char kHex[] = "0123456789abcdef";
    std::string s;
    for (unsigned char b : bytes) {
        s.push_back(kHex[b >> 4]);
        s.push_back(kHex[b & 15]);
    }
    return s;
}

std::string TrackJson(const std::vector<MapPoint>& points) {
    std::string json = "{\"points\":[";
    char buf[64];
    bool first = true;
    for (const MapPoint& p : points) {
        std::snprintf(buf, sizeof buf, "%s[%.6f,%.6f]", first ? "" : ",", p.latitude, p.longitude);
        json += buf;
        first = false;
    }
    json += "]}";
    return json;
}

}  // namespace

MapServer::MapServer(MapServerOptions options)
    : options_(std::move(options)), segment_(RandomSegment()), trackJson_(TrackJson({})) {
    for (const PageFile& f : kPageFiles) {
        for (size_t i = 0; i < kMapWebFileCount; ++i) {
            if (std::string_view(kMapWebFiles[i].name) != f.source) continue;
            Reply r;
            r.status = 200;
            r.contentType = f.type;
            r.body.assign(reinterpret_cast<const char*>(kMapWebFiles[i].data),
                          kMapWebFiles[i].size);
            files_.emplace(f.address, std::move(r));
        }
    }
    for (const LeafletFile& f : kLeafletFiles) {
        Reply r;
        if (!ReadWhole(options_.leafletDir + "/" + f.file, r.body)) continue;
        r.status = 200;
        r.contentType = f.type;
        files_.emplace(std::string("leaflet/") + f.address, std::move(r));
    }
    SetTiles(kDefaultTileUrl, kDefaultTileAttribution, kDefaultTileMaxZoom);
}

MapServer::~MapServer() {
    Stop();
}

MapServer::Reply MapServer::Route(std::string_view path) const {
    Reply none;
    if (segment_.empty() || path.size() < segment_.size() + 2 || path[0] != '/' ||
        path.substr(1, segment_.size()) != segment_ || path[segment_.size() + 1] != '/')
        return none;
    std::string_view rest = path.substr(segment_.size() + 2);
    if (rest == kTrackAddress || rest == kConfigAddress) {
        Reply r;
        r.status = 200;
        r.contentType = "application/json";
        r.privateData = true;
        std::lock_guard<std::mutex> lock(lock_);
        r.body = rest == kTrackAddress ? trackJson_ : configJson_;
        return r;
    }
    auto it = files_.find(rest);
    return it == files_.end() ? none : it->second;
}

void MapServer::SetTrack(const std::vector<MapPoint>& points) {
    std::string json = TrackJson(points);
    std::lock_guard<std::mutex> lock(lock_);
    trackJson_ = std::move(json);
}

void MapServer::SetTiles(const std::string& url, const std::string& attribution, int maxZoom) {
    // dump() replaces text that is not UTF-8 instead of throwing.
    nlohmann::json config = {{"tileUrl", url},
                             {"attribution", attribution},
                             {"maxZoom", std::clamp(maxZoom, 1, kMaxTileZoom)}};
    std::string json = config.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::lock_guard<std::mutex> lock(lock_);
    configJson_ = std::move(json);
}

std::string MapServer::PageUrl() const {
    if (!port_) return {};
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + segment_ + kMapPagePath;
}

int MapServer::Start() {
    if (thread_.joinable()) return 0;
    if (segment_.empty()) return -1;
    auto server = std::make_unique<httplib::Server>();
    // One request per connection: a worker never sits on a connection the
    // browser keeps idle, so nobody waits behind it and Stop need not wait
    // for it to time out. Connections cost next to nothing on the loopback.
    // A browser opens up to six at once to one host.
    server->new_task_queue = [] { return new httplib::ThreadPool(8); };
    server->set_keep_alive_max_count(1);
    server->set_keep_alive_timeout(1);
    server->set_read_timeout(1, 0);
    server->set_write_timeout(5, 0);
    server->set_payload_max_length(4096);
    server->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        Reply r;
        if (req.method == "GET" || req.method == "HEAD") r = Route(req.path);
        res.status = r.status;
        res.set_header("X-Content-Type-Options", "nosniff");
        // Tile servers learn only the origin, never the segment.
        res.set_header("Referrer-Policy", "origin");
        if (r.status != 200) {
            res.set_content("Not Found", "text/plain");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (r.privateData) res.set_header("Cache-Control", "no-store");
        // Given with its length, the body goes out as it is: the library
        // would otherwise compress text at its slowest setting for every
        // request, seconds for Leaflet, where the loopback needs nothing.
        auto body = std::make_shared<std::string>(std::move(r.body));
        res.set_content_provider(body->size(), r.contentType,
                                 [body](size_t offset, size_t length, httplib::DataSink& sink) {
                                     if (offset > body->size()) return false;
                                     return sink.write(body->data() + offset,
                                                       std::min(length, body->size() - offset));
                                 });
        return httplib::Server::HandlerResponse::Handled;
    });
    int port = server->bind_to_any_port("127.0.0.1");
    if (port <= 0) return -1;
    server_ = std::move(server);
    port_ = port;
    thread_ = std::thread([s = server_.get()] { s->listen_after_bind(); });
    // Stop must find the loop running, or it could not end it.
    for (int i = 0; i < 2000 && !server_->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 0;
}

void MapServer::Stop() {
    if (!thread_.joinable()) return;
    server_->stop();
    thread_.join();
    server_.reset();
    port_ = 0;
}

}  // namespace qirano
