/*
 * Builds the main window's map host. ReadMapTileSettings and InternetConnected supply the defaults
 * for the tile and connection checks, and MakeViewerMapHost wires MapHost's callbacks to one
 * MapServer that is made on first use. The pageUrl and showTrack callbacks share that server
 * through a shared slot, so whichever runs first creates it. pageUrl also stores the tile layer it
 * applied in currentTiles, which the connected check reads later. Closing the map sends
 * UM_MAP_CLOSED to the main window synchronously, and only while that window still exists.
 */
#include "map/mapwiring.h"

#include <QCoreApplication>
#include <QNetworkInformation>
#include <QPointer>
#include <QSettings>

#include "map/mapscript.h"
#include "map/mapserver.h"
#include "viewerevents.h"

namespace qirano {

MapTileSettings ReadMapTileSettings() {
    QSettings s(QStringLiteral("Orvalentis"), QStringLiteral("VizuzUze Videvu"));
    s.beginGroup(QStringLiteral("00.00"));
    MapTileSettings t;
    t.url = s.value(QStringLiteral("MapTileUrl"), QString::fromUtf8(kDefaultTileUrl))
                .toString()
                .toStdString();
    // A user's own template without its own attribution shows none rather
    // than OpenStreetMap's.
    const bool ownTiles = t.url != kDefaultTileUrl;
    t.attribution = s.value(QStringLiteral("MapTileAttribution"),
                            ownTiles ? QString() : QString::fromUtf8(kDefaultTileAttribution))
                        .toString()
                        .toStdString();
    bool ok = false;
    // A value that is not a number, or is zero or below, falls back to the default. For example,
    // "abc" gives ok false and 0 fails the test, so both become 19; values above 24 are clamped
    // later by SetTiles.
    int zoom = s.value(QStringLiteral("MapTileMaxZoom"), kDefaultTileMaxZoom).toInt(&ok);
    t.maxZoom = ok && zoom > 0 ? zoom : kDefaultTileMaxZoom;
    return t;
}

bool InternetConnected() {
    // When no backend is loaded and none offering reachability can be loaded, the state is
    // unknown, and that counts as connected.
    if (!QNetworkInformation::instance() &&
        !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return true;
    QNetworkInformation* info = QNetworkInformation::instance();
    if (!info) return true;
    // Unknown reachability counts as connected too; any other reported state, Disconnected for
    // one, gives false.
    switch (info->reachability()) {
        case QNetworkInformation::Reachability::Online:
        case QNetworkInformation::Reachability::Unknown:
            return true;
        default:
            return false;
    }
}

std::unique_ptr<MapHost> MakeViewerMapHost(QWidget& window, MessageBoxes& boxes, Clock& clock,
                                           const ViewerMapOptions& options) {
    MapServerOptions serverOptions;
    if (!options.leafletDir.empty()) serverOptions.leafletDir = options.leafletDir;
    // Made at the first opening, kept while the main window lives.
    auto server = std::make_shared<std::unique_ptr<MapServer>>();
    auto tiles = options.tiles ? options.tiles : ReadMapTileSettings;
    auto internet = options.internet ? options.internet : InternetConnected;
    auto currentTiles = std::make_shared<MapTileSettings>();

    MapHost::Options o;
    o.clock = &clock;
    o.boxes = &boxes;
    o.makeBrowser = [] { return MakeMapBrowser(); };
    // At each opening: the tile layer as the settings have it now.
    o.pageUrl = [server, serverOptions, tiles, currentTiles]() -> std::string {
        *currentTiles = tiles();
        if (!*server) *server = std::make_unique<MapServer>(serverOptions);
        MapServer& s = **server;
        s.SetTiles(currentTiles->url, currentTiles->attribution, currentTiles->maxZoom);
        // Start also returns 0 when the server is already running, so each reopening keeps the
        // same port and segment.
        if (s.Start() != 0) {
            qWarning("map page: the local server could not start");
            return {};
        }
        return s.PageUrl();
    };
    o.showTrack = [server, serverOptions](const std::string& recording) {
        if (!*server) *server = std::make_unique<MapServer>(serverOptions);
        std::vector<MapPoint> points;
        // An empty recording, or a failed read that clears any partial points, sends an empty
        // track, which replaces the previous one.
        if (!recording.empty() && ReadMapTrack(recording, points) != 0) points.clear();
        (*server)->SetTrack(points);
    };
    o.connected = [internet, currentTiles] {
        return !TileTemplateNeedsInternet(currentTiles->url) || internet();
    };
    // QPointer turns the close notice into a no-op once the main window has been deleted.
    QPointer<QWidget> owner(&window);
    o.sendClosed = [owner] {
        if (!owner) return;
        WindowMessage m(UM_MAP_CLOSED);
        QCoreApplication::sendEvent(owner, &m);
    };
    o.log = [](const std::string& line) { qWarning("%s", line.c_str()); };
    return std::make_unique<MapHost>(std::move(o));
}

}  // namespace qirano
