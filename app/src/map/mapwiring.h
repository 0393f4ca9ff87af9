#pragma once
// The viewer's map: the map window over the page this process serves, with
// the tile layer from the viewer's settings.

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "common/clock.h"
#include "common/messagebox.h"
#include "core/mapview.h"

namespace qirano {

// The tile layer, kept in the viewer's settings (group "00.00", keys
// "MapTileUrl", "MapTileAttribution", "MapTileMaxZoom"); absent keys give
// OpenStreetMap's standard tiles.
struct MapTileSettings {
    std::string url;
    std::string attribution;
    int maxZoom = 19;
};
MapTileSettings ReadMapTileSettings();

// Whether the system reports a connection to the internet; an unknown
// state (no network backend) counts as connected.
bool InternetConnected();

struct ViewerMapOptions {
    // The tile layer at each opening; empty reads the settings.
    std::function<MapTileSettings()> tiles;
    // The internet check; empty asks the system.
    std::function<bool()> internet;
    std::string leafletDir;  // empty: Debian's installed Leaflet
};

// The map window owner of the main window `window`: UM_MAP_CLOSED goes to it.
std::unique_ptr<MapHost> MakeViewerMapHost(QWidget& window, MessageBoxes& boxes, Clock& clock,
                                           const ViewerMapOptions& options = {});

}  // namespace qirano
