/*
 * Helpers for the map window, plus the two classes that drive it. The free functions turn position
 * texts into a map script, give coordinates a sign from their hemisphere, decide whether a tile
 * address leaves the machine, and read a recording's GPS fixes as a thinned list. MapView wraps
 * one MapBrowser: its timer counts a number of ticks, then, once the page has loaded, reloads the
 * track when flagged and moves the map to the latest position. MapHost owns at most one MapView.
 * It creates the view on Open, feeds it positions, follows the current recording for the track
 * display, and drops the view on Closed or Destroy.
 */
#include "core/mapview.h"

#include <cctype>
#include <cmath>
#include <utility>

#include "zvex/zvexudat.h"

namespace qirano {

namespace {

// Digits, sign, point and the letters of an exponent, "nan" or "inf".
std::string NumberChars(const std::string& text) {
    std::string out;
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        // Keeps every letter and digit, not only exponent letters, so quotes and other punctuation
        // never reach the script text.
        if (std::isalnum(u) || c == '.' || c == '-' || c == '+') out.push_back(c);
    }
    return out;
}

std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool IsLoopbackHost(const std::string& host) {
    // Only these exact spellings count; the caller lowercases the host first.
    if (host == "localhost" || host == "[::1]") return true;
    // 127.0.0.0/8 written as a dotted quad.
    if (host.rfind("127.", 0) != 0) return false;
    int parts = 0;
    size_t i = 0;
    // Uses <= so the part after the final dot is checked too. A trailing dot yields an empty part
    // and therefore false.
    while (i <= host.size()) {
        size_t dot = host.find('.', i);
        if (dot == std::string::npos) dot = host.size();
        std::string part = host.substr(i, dot - i);
        if (part.empty() || part.size() > 3) return false;
        for (char c : part)
            if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        if (std::stoi(part) > 255) return false;
        ++parts;
        i = dot + 1;
    }
    return parts == 4;
}

}  // namespace

std::string MapMoveScript(const std::string& longitude, const std::string& latitude) {
    // Longitude comes first. For example, "12.5" and "-3" give MapMoveToAuto('12.5','-3','9').
    return "MapMoveToAuto('" + NumberChars(longitude) + "','" + NumberChars(latitude) + "','9')";
}

std::string SignedCoordinate(const std::string& text, char hemisphere) {
    // For example, "33.9" with 'S' becomes "-33.9". Empty or already negative text is returned
    // unchanged.
    if ((hemisphere == 'S' || hemisphere == 'W') && !text.empty() && text[0] != '-')
        return "-" + text;
    return text;
}

bool TileTemplateNeedsInternet(const std::string& urlTemplate) {
    std::string url = Lower(urlTemplate);
    size_t scheme = url.find("://");
    // An address with no scheme counts as needing the internet.
    if (scheme == std::string::npos) return true;
    // Only a scheme of exactly "file" is treated as local.
    if (url.compare(0, scheme, "file") == 0) return false;
    size_t start = scheme + 3;
    size_t end = url.find_first_of("/?#", start);
    std::string authority = url.substr(start, end == std::string::npos ? end : end - start);
    size_t at = authority.rfind('@');
    // Drops any user information up to the last '@'.
    if (at != std::string::npos) authority.erase(0, at + 1);
    std::string host = authority;
    if (!host.empty() && host[0] == '[') {
        size_t close = host.find(']');
        host = close == std::string::npos ? host : host.substr(0, close + 1);
    } else {
        size_t colon = host.find(':');
        if (colon != std::string::npos) host.erase(colon);
    }
    return !IsLoopbackHost(host);
}

int ReadMapTrack(const std::string& recordingPath, std::vector<MapPoint>& points,
                 std::size_t maxPoints) {
    points.clear();
    RecordingMetadata meta;
    // On either failure, -1 is returned and points stays empty.
    if (ReadRecordingMetadata(recordingPath.c_str(), meta) != kMetadataOk) return -1;
    UdatTrack track;
    if (track.Parse(meta.raw) != kParseOk) return -1;
    std::vector<MapPoint> all;
    all.reserve(track.gpsEntries.size());
    // A hemisphere byte other than 0 or 1 keeps the letter before it.
    bool south = false, west = false;
    for (const GpsEntry& e : track.gpsEntries) {
        GpsFields f = DecodeGpsData(e.data);
        if (f.latitudeHemisphere <= 1) south = f.latitudeHemisphere == 1;
        if (f.longitudeHemisphere <= 1) west = f.longitudeHemisphere == 1;
        double lat = f.latitude, lon = f.longitude;
        // The decoded latitude and longitude are unsigned magnitudes; any fix out of range or not
        // finite is skipped.
        if (!std::isfinite(lat) || !std::isfinite(lon) || lat < 0 || lat > 90 || lon < 0 ||
            lon > 180)
            continue;
        all.push_back({south ? -lat : lat, west ? -lon : lon});
    }
    if (maxPoints == 0 || all.size() <= maxPoints) {
        points = std::move(all);
        return 0;
    }
    // Evenly spaced picks that always include the first and the last fix.
    points.reserve(maxPoints);
    const std::size_t n = all.size();
    for (std::size_t i = 0; i < maxPoints; ++i) {
        // For example, n = 10 and maxPoints = 4 pick indices 0, 3, 6 and 9. A maxPoints of 1 picks
        // only the last fix.
        std::size_t k = maxPoints == 1 ? n - 1 : i * (n - 1) / (maxPoints - 1);
        points.push_back(all[k]);
    }
    return 0;
}

// --- MapView ----------------------------------------------------------------

MapView::MapView(std::unique_ptr<MapBrowser> browser, Clock& clock, Options options)
    : browser_(std::move(browser)), clock_(clock), options_(std::move(options)) {
    // The handlers capture this, which is why the destructor unbinds them.
    MapBrowser::Events events;
    events.documentComplete = [this](bool ok) {
        if (ok)
            documentComplete_ = 1;
        else
            OnFailure(MapBrowser::Failure::kPage, "the map page did not load");
    };
    events.closeRequested = [this] { Close(); };
    events.failed = [this](MapBrowser::Failure kind, const std::string& detail) {
        OnFailure(kind, detail);
    };
    browser_->Bind(std::move(events));
}

MapView::~MapView() {
    // The timer is stopped before unbinding so neither the timer nor the browser can call into a
    // view that is being destroyed.
    timer_.reset();
    if (browser_) browser_->Bind({});
}

int MapView::Navigate() {
    browser_->Navigate(options_.pageUrl);
    // Navigate always reports 1. The flag is what MapHost checks before starting the timer or
    // accepting positions.
    navigated_ = 1;
    return 1;
}

void MapView::SetPosition(const std::string& latitude, const std::string& longitude) {
    latitudeText_ = latitude.substr(0, kMapTextMax);
    longitudeText_ = longitude.substr(0, kMapTextMax);
}

void MapView::Show(int state) {
    if (state == showState_) return;
    showState_ = state;
    // Any state other than kMapShown hides the browser.
    browser_->SetShown(state == kMapShown);
}

void MapView::StartTimer() {
    // Resetting first keeps at most one timer calling Tick.
    timer_.reset();
    timer_ = clock_.Every(kMapTimerMs, [this] { Tick(); });
}

void MapView::Tick() {
    // The first kMapCountingTicks ticks only count.
    if (tickCount_ < kMapCountingTicks) {
        ++tickCount_;
        return;
    }
    if (documentComplete_ != 1) return;
    // The flag is cleared only after the page has loaded, so a change made earlier waits for it.
    // The track is reloaded before the move script runs.
    if (trackChanged_) {
        trackChanged_ = false;
        browser_->RunScript(kMapReloadTrackScript);
    }
    // Nothing to show before the first position arrives.
    if (latitudeText_.empty() || longitudeText_.empty()) return;
    browser_->RunScript(MapMoveScript(longitudeText_, latitudeText_));
}

void MapView::OnFailure(MapBrowser::Failure kind, const std::string& detail) {
    // Each kind of failure is logged once for the life of the view.
    int& logged = kind == MapBrowser::Failure::kPage ? loggedPage_ : loggedScript_;
    if (logged) return;
    logged = 1;
    if (options_.log)
        options_.log(
            std::string(kind == MapBrowser::Failure::kPage ? "map page: " : "map script: ") +
            detail);
}

void MapView::Close() {
    // Calling Close again does nothing, and neither does a close request from the browser after
    // this one.
    if (closed_) return;
    closed_ = true;
    timer_.reset();
    browser_->CloseWindow();
    showState_ = kMapHidden;
    // The owner may delete this view from inside the notification.
    auto notify = options_.notifyClosed;
    if (notify) notify();
}

// --- MapHost ----------------------------------------------------------------

MapHost::MapHost(Options options) : options_(std::move(options)) {}

MapHost::~MapHost() {
    Destroy();
}

int MapHost::Open(const MapFix& fix) {
    // Both the browser factory and the clock are needed, or nothing happens.
    if (!options_.makeBrowser || !options_.clock) return -1;
    // Runs before any view exists on the first open, so only showTrack learns of the recording
    // then.
    FollowRecording(fix.recording);
    if (!view_) {
        std::unique_ptr<MapBrowser> browser = options_.makeBrowser();
        if (!browser) return -1;
        MapView::Options o;
        o.log = options_.log;
        // With sendClosed set, the closing is handed to it. Otherwise Closed runs at once and
        // resets view_ inside MapView::Close.
        o.notifyClosed = [this] {
            if (options_.sendClosed)
                options_.sendClosed();
            else
                Closed();
        };
        view_ = std::make_unique<MapView>(std::move(browser), *options_.clock, std::move(o));
    }
    // An empty address is used when no pageUrl source is set.
    view_->SetPageUrl(options_.pageUrl ? options_.pageUrl() : std::string());
    // Until the first position report the page shows where playback stands.
    view_->SetPosition(SignedCoordinate(fix.latitude, fix.latitudeHemisphere),
                       SignedCoordinate(fix.longitude, fix.longitudeHemisphere));
    if (view_->Navigate() != 1) return -1;
    view_->Show(kMapShown);
    // A missing connected check counts as online.
    if (!options_.connected || options_.connected()) {
        if (view_->navigated() == 1) view_->StartTimer();
        return 0;
    }
    options_.boxes->Show(kMsgMapOffline);
    view_->Close();  // UM_MAP_CLOSED removes it
    return -1;
}

void MapHost::Position(const MapFix& fix) {
    // Positions are ignored unless the map is shown and has navigated.
    if (!view_ || view_->showState() != kMapShown || view_->navigated() != 1) return;
    FollowRecording(fix.recording);
    view_->SetPosition(SignedCoordinate(fix.latitude, fix.latitudeHemisphere),
                       SignedCoordinate(fix.longitude, fix.longitudeHemisphere));
}

void MapHost::FollowRecording(const std::string& recording) {
    // Only a change of recording reaches showTrack and the view.
    if (recording == trackRecording_) return;
    trackRecording_ = recording;
    if (options_.showTrack) options_.showTrack(recording);
    if (view_) view_->TrackChanged();
}

void MapHost::Closed() {
    if (!view_) return;
    // Closed drops a view that has already closed itself, while Destroy hides a live one first.
    // Both clear the followed recording and tell showTrack with an empty name.
    view_->clearNavigated();
    view_.reset();
    trackRecording_.clear();
    if (options_.showTrack) options_.showTrack(std::string());
}

void MapHost::Destroy() {
    if (!view_) return;
    view_->Show(kMapHidden);
    view_.reset();
    trackRecording_.clear();
    if (options_.showTrack) options_.showTrack(std::string());
}

}  // namespace qirano
