#pragma once

#include "Notifier.h"

#include <QHash>
#include <QStringList>

#include <optional>

namespace kivo::platform {

// Notifications through the desktop's notification service (org.freedesktop.Notifications on the session bus).
// Calls never block the event loop; without a service the notifications are dropped with a note in the log.
class FreedesktopNotifier : public Notifier {
    Q_OBJECT

public:
    explicit FreedesktopNotifier(QObject *parent = nullptr);

    void show(const QString &title, const QString &body, const QString &key) override;

    // Whether a service owns the name on the session bus now.
    static bool isServiceAvailable();

private Q_SLOTS:
    void onActionInvoked(uint id, const QString &action);
    void onClosed(uint id, uint reason);

private:
    void notify(const QString &title, const QString &body, const QString &key);

    // Servers that render markup in the body get it escaped; the others would show the escapes.
    std::optional<bool> m_bodyMarkup;
    QHash<uint, QString> m_keys;
};

} // namespace kivo::platform
