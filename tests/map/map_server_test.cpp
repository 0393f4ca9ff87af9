// The map page server against real sockets on 127.0.0.1: what it serves,
// where it listens, and everything it refuses.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "map/mapserver.h"

using qirano::MapServer;

namespace {

// One request written by hand, so that nothing between the test and the
// server tidies the path; returns the status line's code, or -1.
int RawStatus(int port, const std::string& requestLine, std::string* body = nullptr) {
    // A plain socket rather than httplib, so the request line reaches the server byte for byte.
    // Every failure path closes the socket and returns -1.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    // Connection: close makes the server end the connection after replying, so the read loop below
    // stops at end of stream.
    std::string req = requestLine + "\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    // A short write counts as a failure and is not retried.
    if (::write(fd, req.data(), req.size()) != static_cast<ssize_t>(req.size())) {
        ::close(fd);
        return -1;
    }
    std::string reply;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        reply.append(buf, static_cast<size_t>(n));
    ::close(fd);
    // "HTTP/1.x CODE ..."
    const size_t space = reply.find(' ');
    // The reply must start with "HTTP/1." and contain a space. For example, "HTTP/1.1 404 Not
    // Found" yields 404.
    if (reply.rfind("HTTP/1.", 0) != 0 || space == std::string::npos) return -1;
    const char* digits = reply.c_str() + space + 1;
    char* end = nullptr;
    const long code = std::strtol(digits, &end, 10);
    // No number after the space, or one outside 100 to 999, counts as no valid reply.
    if (end == digits || code < 100 || code > 999) return -1;
    if (body) {
        // The body is whatever follows the first blank line; a reply without a blank line gives an
        // empty body.
        size_t end = reply.find("\r\n\r\n");
        *body = end == std::string::npos ? std::string() : reply.substr(end + 4);
    }
    return static_cast<int>(code);
}

// The local addresses listening on a TCP port, from the kernel's table. The
// table is read in pieces while other tests open and close sockets, so one
// socket can be listed twice, or missed: duplicates collapse in the set, and
// an empty reading is taken again.
std::set<std::string> ListeningAddresses(int port) {
    std::set<std::string> found;
    // Takes up to five readings and stops at the first non-empty one.
    for (int reading = 0; reading < 5 && found.empty(); ++reading)
        for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
            std::ifstream in(table);
            std::string line;
            std::getline(in, line);  // header
            while (std::getline(in, line)) {
                std::istringstream fields(line);
                std::string slot, local, remote, state;
                // Each row begins with the slot, the local address, the remote address and the
                // state.
                fields >> slot >> local >> remote >> state;
                // The local field ends in ":PORT", so the last colon splits the address from the
                // port.
                size_t colon = local.rfind(':');
                if (colon == std::string::npos || state != "0A") continue;  // 0A: listening
                // The port is written in hex; 8080 appears as 1F90.
                if (std::stoi(local.substr(colon + 1), nullptr, 16) != port) continue;
                // Keeps only the hex address, as the kernel writes it.
                found.insert(local.substr(0, colon));
            }
        }
    return found;
}

class MapServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Start binds the socket; the port is known only after it returns.
        ASSERT_EQ(server.Start(), 0);
        ASSERT_GT(server.port(), 0);
        // Every served path sits under the server's random segment.
        base = "/" + server.segment();
    }
    httplib::Result Get(const std::string& path) {
        // A fresh client for each call, with 2-second limits, so a hung server fails the test
        // instead of stalling it.
        httplib::Client c("127.0.0.1", server.port());
        c.set_connection_timeout(2);
        c.set_read_timeout(2);
        return c.Get(path);
    }
    MapServer server;
    std::string base;
};

TEST_F(MapServerTest, ListensOnLoopbackOnlyUnderARandomSegment) {
    // 0100007F is 127.0.0.1 as the kernel writes it.
    EXPECT_EQ(ListeningAddresses(server.port()), std::set<std::string>{"0100007F"});
    // 32 lowercase hex characters, and a second server gets a different segment.
    EXPECT_EQ(server.segment().size(), 32u);
    EXPECT_EQ(server.segment().find_first_not_of("0123456789abcdef"), std::string::npos);
    MapServer other;
    EXPECT_NE(other.segment(), server.segment());
    EXPECT_EQ(server.PageUrl(),
              "http://127.0.0.1:" + std::to_string(server.port()) + base + "/dirariva/index.asp");
}

TEST_F(MapServerTest, ServesThePageLeafletTheSettingsAndTheTrack) {
    auto page = Get(base + "/dirariva/index.asp");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(page->body.find("map.js"), std::string::npos);
    EXPECT_EQ(page->get_header_value("Referrer-Policy"), "origin");

    auto script = Get(base + "/dirariva/map.js");
    ASSERT_TRUE(script);
    EXPECT_NE(script->body.find("MapMoveToAuto"), std::string::npos);

    // Sent as they are even to a browser that takes compressed bodies: the
    // loopback gains nothing from it and compressing Leaflet costs seconds.
    httplib::Client browserLike("127.0.0.1", server.port());
    auto plain = browserLike.Get(base + "/leaflet/leaflet.min.js",
                                 {{"Accept-Encoding", "gzip, deflate, br"}});
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->has_header("Content-Encoding"));

    for (const char* f : {"/leaflet/leaflet.min.js", "/leaflet/leaflet.css",
                          "/leaflet/images/marker-icon.png", "/leaflet/images/marker-shadow.png"}) {
        auto r = Get(base + f);
        ASSERT_TRUE(r) << f;
        EXPECT_EQ(r->status, 200) << f;
        std::string installed;
        // substr(8) drops "/leaflet", so "/leaflet/images/marker-icon.png" is compared with
        // kLeafletDir + "/images/marker-icon.png".
        std::ifstream in(
            std::string(qirano::kLeafletDir) + (std::string(f) == "/leaflet/leaflet.min.js"
                                                    ? "/leaflet.min.js"
                                                    : std::string(f).substr(8)),
            std::ios::binary);
        installed.assign(std::istreambuf_iterator<char>(in), {});
        EXPECT_EQ(r->body, installed) << f;
    }

    // The attribution passes through as given, markup included, while a maximum zoom of 99 comes
    // back as 24.
    server.SetTiles("http://127.0.0.1:9/{z}/{x}/{y}.png", "<b>mine</b>", 99);
    auto config = Get(base + "/dirariva/map.json");
    ASSERT_TRUE(config);
    auto c = nlohmann::json::parse(config->body);
    EXPECT_EQ(c["tileUrl"], "http://127.0.0.1:9/{z}/{x}/{y}.png");
    EXPECT_EQ(c["attribution"], "<b>mine</b>");
    EXPECT_EQ(c["maxZoom"], 24);  // bounded

    // Each point is written as a pair with six decimals, in the order given.
    server.SetTrack({{37.5, 127.25}, {-33.86, -58.38}});
    auto track = Get(base + "/dirariva/track.json");
    ASSERT_TRUE(track);
    EXPECT_EQ(track->status, 200);
    // no-store forbids caching, so each read of the track gets the current one.
    EXPECT_EQ(track->get_header_value("Cache-Control"), "no-store");
    EXPECT_EQ(track->body, "{\"points\":[[37.500000,127.250000],[-33.860000,-58.380000]]}");
    // An empty track still gives a valid object with an empty list.
    server.SetTrack({});
    EXPECT_EQ(Get(base + "/dirariva/track.json")->body, "{\"points\":[]}");
}

TEST_F(MapServerTest, EverythingElseIsNotFound) {
    const std::string seg = server.segment();
    std::string wrong = seg;
    // Changes only the first character, so the wrong segment has the right length.
    wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
    // Each of these must get 404: a missing, wrong, short or long segment; dot segments, raw or
    // percent-encoded; doubled slashes; other files or absolute paths; and POST, PUT, DELETE and
    // OPTIONS.
    const std::string requests[] = {
        "GET /dirariva/index.asp HTTP/1.1",  // without the segment
        "GET /" + wrong + "/dirariva/index.asp HTTP/1.1",
        "GET /" + seg.substr(0, 31) + "/dirariva/index.asp HTTP/1.1",
        "GET /" + seg + "x/dirariva/index.asp HTTP/1.1",
        "GET /" + seg + " HTTP/1.1",
        "GET /" + seg + "/ HTTP/1.1",
        "GET /" + seg + "/dirariva/../leaflet/leaflet.css HTTP/1.1",
        "GET /" + seg + "/leaflet/../../../../etc/passwd HTTP/1.1",
        "GET /" + seg + "/leaflet/%2e%2e/%2e%2e/etc/passwd HTTP/1.1",
        "GET /" + seg + "/leaflet/leaflet.js.map HTTP/1.1",
        "GET /" + seg + "/leaflet/leaflet.css.gz HTTP/1.1",
        "GET /" + seg + "//etc/passwd HTTP/1.1",
        "GET /" + seg + "/usr/share/javascript/leaflet/leaflet.css HTTP/1.1",
        "GET //etc/passwd HTTP/1.1",
        "GET /etc/passwd HTTP/1.1",
        "GET /" + seg + "//dirariva/index.asp HTTP/1.1",
        "GET /" + seg + "/dirariva//index.asp HTTP/1.1",
        "GET /" + seg + "/dirariva/index.html HTTP/1.1",
        "POST /" + seg + "/dirariva/index.asp HTTP/1.1",
        "PUT /" + seg + "/dirariva/track.json HTTP/1.1",
        "DELETE /" + seg + "/dirariva/track.json HTTP/1.1",
        "OPTIONS /" + seg + "/dirariva/index.asp HTTP/1.1",
    };
    for (const std::string& r : requests)
        EXPECT_EQ(RawStatus(server.port(), r), 404) << r;
    // The same requests by hand that succeed, so the refusals above are not
    // the hand-made request's fault.
    std::string body;
    EXPECT_EQ(RawStatus(server.port(), "GET /" + seg + "/dirariva/index.asp HTTP/1.1", &body), 200);
    EXPECT_NE(body.find("<div id=\"map\">"), std::string::npos);
    // A query string does not change the route.
    EXPECT_EQ(RawStatus(server.port(), "GET /" + seg + "/dirariva/track.json?x=1 HTTP/1.1"), 200);
    // HEAD answers 200 with an empty body.
    EXPECT_EQ(RawStatus(server.port(), "HEAD /" + seg + "/dirariva/index.asp HTTP/1.1", &body),
              200);
    EXPECT_TRUE(body.empty());
}

TEST_F(MapServerTest, TrackChangesWhileThePageReadsIt) {
    // The two tracks differ in length, so a torn read would match neither body.
    const std::vector<qirano::MapPoint> a = {{1, 2}}, b = {{-3, -4}, {5, 6}};
    const std::string bodyA = "{\"points\":[[1.000000,2.000000]]}";
    const std::string bodyB = "{\"points\":[[-3.000000,-4.000000],[5.000000,6.000000]]}";
    server.SetTrack(a);
    std::atomic<int> bad{0};
    // The reader fetches 100 times while the main thread swaps the track 200 times. Every reply
    // must be exactly one of the two bodies.
    std::thread reader([&] {
        httplib::Client c("127.0.0.1", server.port());
        c.set_read_timeout(2);
        for (int i = 0; i < 100; ++i) {
            auto r = c.Get(base + "/dirariva/track.json");
            if (!r || r->status != 200 || (r->body != bodyA && r->body != bodyB)) ++bad;
        }
    });
    for (int i = 0; i < 200; ++i)
        server.SetTrack(i % 2 ? a : b);
    reader.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST(MapServer, RoutesWithoutStartingAndStopsCleanly) {
    MapServer server;
    // Route answers a path directly, with no socket, and works before Start.
    EXPECT_EQ(server.Route("/" + server.segment() + "/dirariva/index.asp").status, 200);
    EXPECT_EQ(server.Route("/" + server.segment() + "/dirariva/track.json").status, 200);
    EXPECT_EQ(server.Route("/" + server.segment()).status, 404);
    EXPECT_EQ(server.Route("").status, 404);
    // There is no page URL until the server listens.
    EXPECT_EQ(server.PageUrl(), "");
    ASSERT_EQ(server.Start(), 0);
    ASSERT_EQ(server.Start(), 0);  // twice is harmless
    int port = server.port();
    EXPECT_EQ(RawStatus(port, "GET /" + server.segment() + "/dirariva/map.css HTTP/1.1"), 200);
    // After Stop the port refuses connections, which RawStatus reports as -1.
    server.Stop();
    EXPECT_FALSE(server.running());
    EXPECT_EQ(RawStatus(port, "GET /" + server.segment() + "/dirariva/map.css HTTP/1.1"), -1);
}

TEST(MapServer, WithoutLeafletThePageStillServesAndLeafletIsNotFound) {
    qirano::MapServerOptions o;
    // A Leaflet folder that does not exist.
    o.leafletDir = "/nonexistent-leaflet";
    MapServer server(o);
    EXPECT_EQ(server.Route("/" + server.segment() + "/dirariva/index.asp").status, 200);
    EXPECT_EQ(server.Route("/" + server.segment() + "/leaflet/leaflet.min.js").status, 404);
}

}  // namespace
