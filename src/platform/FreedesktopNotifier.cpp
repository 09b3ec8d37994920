/*
 * Sends notifications over D-Bus and turns a click on one back into the caller's key. A request
 * passes through show(), which first learns whether the server renders markup, then notify(),
 * whose reply carries the id the server gave. That id is stored with the key in m_keys; the click
 * signal looks it up and the close signal drops it. Replies and signals arrive through the event
 * loop, so nothing happens after the send until it runs.
 */
#include "FreedesktopNotifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace kivo::platform {

Q_LOGGING_CATEGORY(lcNotifications, "kivo.notifications")

namespace {

const QString service = u"org.freedesktop.Notifications"_s;
const QString path = u"/org/freedesktop/Notifications"_s;
const QString interface = u"org.freedesktop.Notifications"_s;
// The action a click on the notification's body invokes.
const QString defaultAction = u"default"_s;

} // namespace

FreedesktopNotifier::FreedesktopNotifier(QObject *parent) : Notifier(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The old SLOT form is what QDBusConnection takes, and the slot's parameter types must match
    // the signal's D-Bus signature.
    bus.connect(service, path, interface, u"ActionInvoked"_s, this, SLOT(onActionInvoked(uint, QString)));
    bus.connect(service, path, interface, u"NotificationClosed"_s, this, SLOT(onClosed(uint, uint)));
}

bool FreedesktopNotifier::isServiceAvailable()
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    // The connection check comes first because interface() is null on a bus that is not connected.
    return bus.isConnected() && bus.interface()->isServiceRegistered(service).value();
}

void FreedesktopNotifier::show(const QString &title, const QString &body, const QString &key)
{
    if (m_bodyMarkup) {
        notify(title, body, key);
        return;
    }
    // The capabilities are asked once, before the first notification.
    const QDBusMessage ask = QDBusMessage::createMethodCall(service, path, interface, u"GetCapabilities"_s);
    // With `this` as parent, a pending watcher goes away with the notifier and its callback never
    // runs.
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(ask), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, title, body, key] {
        watcher->deleteLater();
        const QDBusPendingReply<QStringList> reply = *watcher;
        if (reply.isError()) {
            qCInfo(lcNotifications).noquote() << "no notification service:" << reply.error().message();
            return;
        }
        // Set only on a successful reply: after an error it stays empty, and the next show() asks
        // again.
        m_bodyMarkup = reply.value().contains(u"body-markup"_s);
        notify(title, body, key);
    });
}

void FreedesktopNotifier::notify(const QString &title, const QString &body, const QString &key)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, u"Notify"_s);
    const QVariantMap hints {{u"desktop-entry"_s, u"kivo"_s}, {u"category"_s, u"transfer"_s}};
    // In the order Notify expects: 0 replaces no earlier notification, actions come as pairs of
    // key and label, and -1 leaves the display time to the server. notify() reads m_bodyMarkup
    // unchecked, so it must be set by then.
    call << u"Kivo"_s << uint(0) << u"kivo"_s << title << (*m_bodyMarkup ? body.toHtmlEscaped() : body)
         << QStringList {defaultAction, u"Open"_s} << hints << -1;
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, key] {
        watcher->deleteLater();
        const QDBusPendingReply<uint> reply = *watcher;
        if (reply.isError()) {
            qCInfo(lcNotifications).noquote() << "a notification was not shown:" << reply.error().message();
            return;
        }
        m_keys.insert(reply.value(), key);
    });
}

void FreedesktopNotifier::onActionInvoked(uint id, const QString &action)
{
    // The signals report clicks on other programs' notifications too; an id not in m_keys is
    // ignored.
    const auto it = m_keys.constFind(id);
    if (it == m_keys.cend() || action != defaultAction)
        return;
    // A copy, so that a slot that changes m_keys cannot invalidate the key while it is being
    // emitted.
    const QString key = *it;
    Q_EMIT activated(key);
}

void FreedesktopNotifier::onClosed(uint id, uint) { m_keys.remove(id); }

} // namespace kivo::platform
