#pragma once
// A map window that writes down what the map logic asks of it and lets the
// test play the browser's side (page loaded, window closed, script failed).

#include <string>
#include <vector>

#include "core/mapview.h"

namespace qirano::test {

class FakeMapBrowser : public MapBrowser {
  public:
    explicit FakeMapBrowser(std::vector<std::string>* log) : log_(log) {}
    ~FakeMapBrowser() override { log_->push_back("Deleted"); }

    void Bind(Events e) override { events = std::move(e); }
    void Navigate(const std::string& url) override { log_->push_back("Navigate " + url); }
    void SetShown(bool shown) override { log_->push_back(shown ? "Show" : "Hide"); }
    void RunScript(const std::string& script) override { log_->push_back("Run " + script); }
    void CloseWindow() override { log_->push_back("CloseWindow"); }

    // The browser's side.
    void Loaded(bool ok = true) {
        if (events.documentComplete) events.documentComplete(ok);
    }
    void UserCloses() {
        auto cb = events.closeRequested;
        if (cb) cb();
    }
    void ScriptFails(const std::string& why) {
        if (events.failed) events.failed(Failure::kScript, why);
    }

    Events events;

  private:
    std::vector<std::string>* log_;
};

}  // namespace qirano::test
