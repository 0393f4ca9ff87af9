/*
 * Sends GetActive to the screen saver service asynchronously and hands the result to the callback
 * on context's thread. The watcher is parented to context, and the finished connection uses
 * context as its receiver, so the callback is dropped together with context.
 */
#include "screensaver.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QTimer>

namespace qirano {

void AskScreenSaverActive(const QDBusConnection& bus, QObject* context, int timeoutMs,
                          std::function<void(bool active)> answer) {
    if (!bus.isConnected()) {
        // Answered from the event loop all the same, as a reply would be.
        QTimer::singleShot(0, context, [answer = std::move(answer)] { answer(false); });
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.ScreenSaver"),
        QStringLiteral("/org/freedesktop/ScreenSaver"),
        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("GetActive"));
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, timeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [answer = std::move(answer)](QDBusPendingCallWatcher* w) {
                         QDBusPendingReply<bool> reply = *w;
                         // deleteLater rather than delete, because the watcher is still emitting
                         // finished.
                         w->deleteLater();
                         answer(!reply.isError() && reply.value());
                     });
}

}  // namespace qirano
