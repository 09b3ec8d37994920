// Stand-ins for the desktop's session-bus services, for the tests of Kivo on the desktop: a notification service
// that records every call, and a tray host (StatusNotifierWatcher) so that Qt finds a tray. Each call is one line on
// standard output; "click <id>" on standard input clicks the notification with that id, as a user would.
//   notify <id> <JSON of app, summary, body, actions, hints>
//   tray <service of the registered item>
// Runs on the bus that DBUS_SESSION_BUS_ADDRESS names and prints "ready" once it owns both names.

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTextStream>
#include <QVariantMap>

#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

void say(const QString &line)
{
    QTextStream out(stdout);
    out << line << Qt::endl;
}

class Notifications : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    explicit Notifications(QObject *parent) : QDBusAbstractAdaptor(parent) { }

public Q_SLOTS:
    QStringList GetCapabilities() { return {u"body"_s, u"body-markup"_s, u"actions"_s}; }

    uint Notify(const QString &app, uint, const QString &icon, const QString &summary, const QString &body,
        const QStringList &actions, const QVariantMap &hints, int)
    {
        const QJsonObject call {{u"app"_s, app}, {u"icon"_s, icon}, {u"summary"_s, summary}, {u"body"_s, body},
            {u"actions"_s, QJsonArray::fromStringList(actions)}, {u"hints"_s, QJsonObject::fromVariantMap(hints)}};
        say(u"notify %1 %2"_s.arg(++m_lastId)
                .arg(QString::fromUtf8(QJsonDocument(call).toJson(QJsonDocument::Compact))));
        return m_lastId;
    }

    void CloseNotification(uint) { }

    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion)
    {
        vendor = u"Kivo tests"_s;
        version = u"1"_s;
        specVersion = u"1.2"_s;
        return u"stand-in"_s;
    }

private:
    uint m_lastId = 0;
};

class StatusNotifierWatcher : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
    explicit StatusNotifierWatcher(QObject *parent) : QDBusAbstractAdaptor(parent) { }

    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const { return m_items; }

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString &service, const QDBusMessage &message)
    {
        // Qt registers by object path; the item then lives at that path of the caller.
        const QString item = service.startsWith(u'/') ? message.service() + service : service;
        m_items.append(item);
        say(u"tray "_s + item);
    }
    void RegisterStatusNotifierHost(const QString &) { }

private:
    QStringList m_items;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    QObject notificationsRoot;
    new Notifications(&notificationsRoot);
    QObject watcherRoot;
    new StatusNotifierWatcher(&watcherRoot);
    if (!bus.registerObject(u"/org/freedesktop/Notifications"_s, &notificationsRoot)
        || !bus.registerService(u"org.freedesktop.Notifications"_s)
        || !bus.registerObject(u"/StatusNotifierWatcher"_s, &watcherRoot)
        || !bus.registerService(u"org.kde.StatusNotifierWatcher"_s)) {
        QTextStream(stderr) << "cannot own the names: " << bus.lastError().message() << Qt::endl;
        return 1;
    }

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer - 1);
        if (n <= 0) {
            QCoreApplication::quit();
            return;
        }
        for (const QString &line : QString::fromUtf8(buffer, n).split(u'\n', Qt::SkipEmptyParts)) {
            if (!line.startsWith(u"click "_s))
                continue;
            QDBusMessage clicked = QDBusMessage::createSignal(
                u"/org/freedesktop/Notifications"_s, u"org.freedesktop.Notifications"_s, u"ActionInvoked"_s);
            clicked << line.mid(6).toUInt() << u"default"_s;
            bus.send(clicked);
            say(u"clicked "_s + line.mid(6));
        }
    });
    say(u"ready"_s);
    return QCoreApplication::exec();
}

#include "DesktopBusStandIn.moc"
