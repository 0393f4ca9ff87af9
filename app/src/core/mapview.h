#pragma once
// The map window's logic without Qt: what CMapScript does with its web view
// (page request, visibility, the 1300 ms timer whose fourth tick first moves
// the map, closing), and what the main window does with its map window
// (opening in order, position updates, removal on close).
//
// Contract
// - MapView owns its MapBrowser. Close() stops the timer, closes the browser
//   window and then notifies the owner; the owner may delete the view from
//   inside that notification, so Close touches nothing afterwards.
// - Script and page failures are ignored (the next tick tries again) but each
//   kind is logged once per view.
// - Coordinates reach the page signed: a southern latitude or a western
//   longitude is negative (SignedCoordinate).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/messagebox.h"

namespace qirano {

inline constexpr const char* kMsgMapOffline =
    "인터넷이 연결되어 있지 않습니다.\n연결 상태 확인 후 다시 시도해 주십시오.";

inline constexpr int kMapTimerMs = 1300;
inline constexpr int kMapCountingTicks = 3;
inline constexpr int kMapShown = 5;
inline constexpr int kMapHidden = 0;
inline constexpr std::size_t kMapTextMax = 31;  // characters kept of each coordinate

// The window around the web view. The viewer's CMapScript implements it
// over QWebEngineView; tests record the calls or drive the real one.
class MapBrowser {
  public:
    enum class Failure { kPage, kScript };
    // What the browser reports back; set once by the view that owns it.
    struct Events {
        std::function<void(bool ok)> documentComplete;
        std::function<void()> closeRequested;  // the user closed the window
        std::function<void(Failure, const std::string& detail)> failed;
    };

    virtual ~MapBrowser() = default;
    virtual void Bind(Events events) = 0;
    virtual void Navigate(const std::string& url) = 0;
    virtual void SetShown(bool shown) = 0;
    // Runs script in the page; a script that fails or does not return true is
    // reported through Events::failed.
    virtual void RunScript(const std::string& script) = 0;
    // Hides the window and lets go of the page.
    virtual void CloseWindow() = 0;
};

// "MapMoveToAuto('<lon>','<lat>','9')": longitude first. Only characters a
// number can hold are kept from the texts, so the call stays one call.
std::string MapMoveScript(const std::string& longitude, const std::string& latitude);
// The page's own call that redraws the track after the recording changed.
inline constexpr const char* kMapReloadTrackScript = "MapReloadTrack()";

// The text with a leading '-' for the southern ('S') or western ('W')
// hemisphere, unchanged for any other letter.
std::string SignedCoordinate(const std::string& text, char hemisphere);

// False for tile templates that never leave the machine: file URLs and hosts
// on the loopback interface (127.0.0.0/8, localhost, [::1]).
bool TileTemplateNeedsInternet(const std::string& urlTemplate);

// One fix of the recording's track, signed degrees.
struct MapPoint {
    double latitude = 0;
    double longitude = 0;
};
// The recording's GPS track in order, at most maxPoints (evenly thinned, the
// last fix always kept). Fixes out of range are left out. 0 on success (the
// track may be empty), -1 when the recording's metadata cannot be read.
int ReadMapTrack(const std::string& recordingPath, std::vector<MapPoint>& points,
                 std::size_t maxPoints = 20000);

// One open map window.
class MapView {
  public:
    struct Options {
        std::string pageUrl;
        std::function<void()> notifyClosed;  // sends UM_MAP_CLOSED to the main window
        std::function<void(const std::string&)> log;
    };

    MapView(std::unique_ptr<MapBrowser> browser, Clock& clock, Options options);
    ~MapView();
    MapView(const MapView&) = delete;
    MapView& operator=(const MapView&) = delete;

    // Requests the page; sets navigated; returns 1.
    int Navigate();
    void SetPageUrl(std::string url) { options_.pageUrl = std::move(url); }
    // Keeps at most 31 characters of each text.
    void SetPosition(const std::string& latitude, const std::string& longitude);
    // Shows (5) or hides (0) the window when the state differs.
    void Show(int state);
    // Timer 100 every 1300 ms; starting it again restarts the period.
    void StartTimer();
    // The page draws the track again on the next script tick.
    void TrackChanged() { trackChanged_ = true; }
    // Stops the timer, closes the window, notifies the owner.
    void Close();

    const std::string& latitudeText() const { return latitudeText_; }
    const std::string& longitudeText() const { return longitudeText_; }
    int navigated() const { return navigated_; }
    void clearNavigated() { navigated_ = 0; }
    int documentComplete() const { return documentComplete_; }
    int tickCount() const { return tickCount_; }
    int showState() const { return showState_; }
    bool timerRunning() const { return timer_ && timer_->Active(); }
    int failuresLogged() const { return loggedPage_ + loggedScript_; }
    MapBrowser* browser() const { return browser_.get(); }

  private:
    void Tick();
    void OnFailure(MapBrowser::Failure kind, const std::string& detail);

    std::unique_ptr<MapBrowser> browser_;
    Clock& clock_;
    Options options_;
    std::unique_ptr<RepeatingTimer> timer_;
    std::string latitudeText_, longitudeText_;
    int navigated_ = 0;
    int documentComplete_ = 0;
    int tickCount_ = 0;
    int showState_ = kMapHidden;
    bool trackChanged_ = false;
    bool closed_ = false;
    int loggedPage_ = 0, loggedScript_ = 0;
};

// Where the main window stands when it opens the map or reports a position:
// the recording and the window's coordinate texts with their hemisphere
// letters.
struct MapFix {
    std::string recording;
    std::string latitude, longitude;  // "%3.5f", without sign
    char latitudeHemisphere = 0;      // 'N', 'S' or 0
    char longitudeHemisphere = 0;     // 'E', 'W' or 0
};

// The main window's side of its map window.
class MapHost {
  public:
    struct Options {
        Clock* clock = nullptr;         // required
        MessageBoxes* boxes = nullptr;  // required
        std::function<std::unique_ptr<MapBrowser>()> makeBrowser;
        // The address of the map page; asked at each opening.
        std::function<std::string()> pageUrl;
        // The page shows the track of this recording from now on; "" clears it.
        std::function<void(const std::string& recording)> showTrack;
        // Whether the map can be shown (the internet check), asked after
        // pageUrl; empty: yes.
        std::function<bool()> connected;
        // Delivers UM_MAP_CLOSED to the main window, which then calls
        // Closed(); empty: Closed() is called directly.
        std::function<void()> sendClosed;
        std::function<void(const std::string&)> log;
    };

    explicit MapHost(Options options);
    ~MapHost();

    // The map button once the window found a recording playing with a fix
    // for the current frame: the view is created when there is none,
    // navigated and shown, and then either its timer starts or, without a
    // connection, STR 255 is shown and the view closed. 0 when the map
    // shows, -1 otherwise.
    int Open(const MapFix& fix);
    // A position report: passed on while the view exists, is shown and has
    // navigated.
    void Position(const MapFix& fix);
    // UM_MAP_CLOSED: the view is forgotten and deleted.
    void Closed();
    // The main window goes away: hide and delete the view.
    void Destroy();

    MapView* view() const { return view_.get(); }

  private:
    void FollowRecording(const std::string& recording);

    Options options_;
    std::unique_ptr<MapView> view_;
    std::string trackRecording_;
};

}  // namespace qirano
