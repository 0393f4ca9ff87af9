#pragma once
// The private messages of the main window as Qt events with the same numbers.
// "Posted" messages go through QCoreApplication::postEvent, "sent" ones
// through QCoreApplication::sendEvent on the window's thread.

#include <QEvent>
#include <cstdint>
#include <string>
#include <vector>

#include "zvex/zvexadap.h"  // UM_PLAYBACK_ENDED, UM_POSITION_CHANGED

namespace qirano {

inline constexpr int UM_FILES_ADDED = 0x820;
inline constexpr int UM_MAP_CLOSED = 0x850;
inline constexpr int UM_GAUGE_CLOSED = 0x880;

// Sources of UM_FILES_ADDED.
inline constexpr int kFromDownloadDialog = 1;
inline constexpr int kFromOpenDialog = 2;

class WindowMessage : public QEvent {
  public:
    WindowMessage(int message, uintptr_t wParam = 0, intptr_t lParam = 0)
        : QEvent(static_cast<QEvent::Type>(message)), wParam(wParam), lParam(lParam) {}
    static bool Is(const QEvent* e) {
        switch (static_cast<int>(e->type())) {
            case UM_PLAYBACK_ENDED:
            case UM_POSITION_CHANGED:
            case UM_FILES_ADDED:
            case UM_MAP_CLOSED:
            case UM_GAUGE_CLOSED:
                return true;
            default:
                return false;
        }
    }
    uintptr_t wParam;
    intptr_t lParam;
    int result = 0;  // what the handler returns
};

// UM_FILES_ADDED carries the chosen paths with it: wParam is their number,
// lParam the source dialog.
class FilesAddedMessage : public WindowMessage {
  public:
    FilesAddedMessage(int source, std::vector<std::string> chosen)
        : WindowMessage(UM_FILES_ADDED, chosen.size(), source), paths(std::move(chosen)) {}
    std::vector<std::string> paths;
};

}  // namespace qirano
