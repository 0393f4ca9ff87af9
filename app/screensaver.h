#pragma once
// Whether the desktop's screen saver runs, asked over D-Bus without waiting:
// a slow or stuck session bus must never hold the window.

#include <QDBusConnection>
#include <QObject>
#include <functional>

namespace qirano {

// Sends one GetActive to org.freedesktop.ScreenSaver on `bus` and returns at
// once. `answer` runs later on `context`'s thread with the reply, or with
// false when nobody answers within `timeoutMs` or the bus is not there; it
// never runs once `context` is gone.
void AskScreenSaverActive(const QDBusConnection& bus, QObject* context, int timeoutMs,
                          std::function<void(bool active)> answer);

}  // namespace qirano
