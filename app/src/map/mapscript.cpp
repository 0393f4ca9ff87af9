#include "map/mapscript.h"

#include <unistd.h>

#include <QCloseEvent>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QVariant>

namespace qirano {

namespace {

// Keeps the view on its own page.
class MapPage : public QWebEnginePage {
  public:
    MapPage(CWebbrowser* view) : QWebEnginePage(view), view_(view) {}

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        if (!isMainFrame) return true;
        const QUrl& home = view_->home();
        if (!home.isEmpty() && url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment) ==
                                   home.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment))
            return true;
        if (type == NavigationTypeLinkClicked &&
            (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")))
            QDesktopServices::openUrl(url);
        view_->NoteRefused();
        return false;
    }

  private:
    CWebbrowser* view_;
};

class MapWindowBrowser : public MapBrowser {
  public:
    MapWindowBrowser() : window_(new CMapScript) {}
    ~MapWindowBrowser() override {
        if (!window_) return;
        window_->events = {};
        window_->hide();
        window_->deleteLater();
    }

    void Bind(Events events) override {
        if (window_) window_->events = std::move(events);
    }
    void Navigate(const std::string& url) override {
        if (!window_) return;
        QUrl page(QString::fromStdString(url));
        window_->browser()->SetHome(page);
        window_->browser()->load(page);
    }
    void SetShown(bool shown) override {
        if (!window_) return;
        if (shown) {
            window_->show();
            window_->raise();
            window_->activateWindow();
        } else {
            window_->hide();
        }
    }
    void RunScript(const std::string& script) override {
        if (!window_) return;
        QPointer<CMapScript> w = window_;
        QString text = QString::fromStdString(script);
        window_->browser()->page()->runJavaScript(text, [w, text](const QVariant& result) {
            // The page's functions return true when they did their work.
            if (!w || result.toBool()) return;
            auto failed = w->events.failed;
            if (failed) failed(Failure::kScript, text.toStdString() + " did not run");
        });
    }
    void CloseWindow() override {
        if (!window_) return;
        window_->browser()->stop();
        window_->hide();
    }

    CMapScript* window() const { return window_; }

  private:
    QPointer<CMapScript> window_;
};

}  // namespace

CWebbrowser::CWebbrowser(QWidget* parent) : QWebEngineView(parent) {
    setPage(new MapPage(this));
    setContextMenuPolicy(Qt::NoContextMenu);
}

void CWebbrowser::SetHome(const QUrl& page) {
    home_ = page;
}

bool CWebbrowser::TakeRefused() {
    bool r = refused_;
    refused_ = false;
    return r;
}

CMapScript::CMapScript() : QWidget(nullptr, Qt::Window), browser_(new CWebbrowser(this)) {
    setWindowTitle(QStringLiteral("지도 보기"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    browser_->setObjectName(QStringLiteral("browser%1").arg(kBrowserId));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);
    resize(520, 470);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect desk = screen->availableGeometry();
        move(desk.center() - QPoint(width() / 2, height() / 2));
    }
    connect(browser_, &QWebEngineView::loadFinished, this, [this](bool ok) {
        // A refused address ends as a failed load of its own; the map page
        // is still there.
        if (browser_->TakeRefused() && !ok) return;
        auto complete = events.documentComplete;
        if (complete) complete(ok);
    });
}

CMapScript::~CMapScript() = default;

void CMapScript::closeEvent(QCloseEvent* e) {
    e->accept();
    // The owner may delete the view (and with it the browser object that set
    // these events) from inside the call; this window lives on until the
    // event loop deletes it.
    auto closeRequested = events.closeRequested;
    if (closeRequested) closeRequested();
}

void AllowRootBrowser() {
    // The browser engine ends the whole process when it starts as root with
    // its sandbox; as root it only runs without one. The flags are read once,
    // when the first page is made.
    if (::geteuid() != 0) return;
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (flags.contains("--no-sandbox")) return;
    qWarning("map view: running as root, so the web view runs without its sandbox");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (flags + " --no-sandbox").trimmed());
}

std::unique_ptr<MapBrowser> MakeMapBrowser() {
    static const bool once = (AllowRootBrowser(), true);
    (void)once;
    return std::make_unique<MapWindowBrowser>();
}

CMapScript* MapWindowOf(MapBrowser* browser) {
    auto* b = dynamic_cast<MapWindowBrowser*>(browser);
    return b ? b->window() : nullptr;
}

}  // namespace qirano
