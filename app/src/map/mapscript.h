#pragma once
// The map window "지도 보기": a modeless top-level window filled by the web
// view (CWebbrowser). Its logic is MapView (core/mapview.h); this is the
// thin Qt side that MapView drives through the MapBrowser interface.

#include <QPointer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>
#include <memory>

#include "core/mapview.h"

namespace qirano {

// The web view. It stays on the map page: links inside the page (the tile
// attribution, for one) open in the desktop's browser instead.
class CWebbrowser : public QWebEngineView {
    Q_OBJECT
  public:
    explicit CWebbrowser(QWidget* parent = nullptr);
    // The page the view may show; any other address is refused.
    void SetHome(const QUrl& page);
    const QUrl& home() const { return home_; }
    void NoteRefused() { refused_ = true; }
    // Whether an address was refused since the last call.
    bool TakeRefused();

  private:
    QUrl home_;
    bool refused_ = false;
};

class CMapScript : public QWidget {
    Q_OBJECT
  public:
    enum : int { kBrowserId = 1501 };

    CMapScript();
    ~CMapScript() override;
    CWebbrowser* browser() const { return browser_; }

    // Set by the MapView that drives the window.
    MapBrowser::Events events;

  protected:
    void closeEvent(QCloseEvent* e) override;

  private:
    CWebbrowser* browser_;
};

// A new map window behind the interface MapView drives. Deleting it hides the
// window and deletes it once control is back in the event loop, so the view
// may be deleted from inside the window's own close.
std::unique_ptr<MapBrowser> MakeMapBrowser();

// The window of a browser made by MakeMapBrowser (tests look inside).
CMapScript* MapWindowOf(MapBrowser* browser);

}  // namespace qirano
