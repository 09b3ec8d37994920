#pragma once

#include "ProvidedSingleton.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace kivo::state {
class AppSettingsStore;
}
namespace kivo::l10n {
class AppL10n;
}

namespace kivo::ui {

// Kivo beside the user's other programs: the tray, notifications and start at login as the settings panel shows
// them, and what the tray and later starts ask of the window (a notice, the devices panel).
class PresenceScope : public QObject, public ProvidedSingleton<PresenceScope> {
    Q_OBJECT
    QML_NAMED_ELEMENT(Presence)
    QML_SINGLETON

    Q_PROPERTY(bool trayAvailable READ trayAvailable CONSTANT)
    Q_PROPERTY(bool keepInTray READ keepInTray NOTIFY changed)
    Q_PROPERTY(bool notifications READ notifications NOTIFY changed)
    Q_PROPERTY(bool startAtLogin READ startAtLogin NOTIFY changed)

public:
    PresenceScope(
        state::AppSettingsStore &settings, const l10n::AppL10n &l10n, bool trayAvailable, QObject *parent = nullptr);

    bool trayAvailable() const { return m_trayAvailable; }
    bool keepInTray() const;
    bool notifications() const;
    bool startAtLogin() const;

    Q_INVOKABLE void setKeepInTray(bool keep);
    Q_INVOKABLE void setNotifications(bool show);
    // Writes or removes the login entry first; the setting follows only when that worked.
    Q_INVOKABLE void setStartAtLogin(bool start);

    // Shows a notice in the window (missing files handed over by another start, ...).
    void showNotice(const QString &text) { Q_EMIT notice(text); }
    // Asks the window to show the devices panel (the tray's menu).
    void showDevicesPanel() { Q_EMIT devicesPanelRequested(); }

Q_SIGNALS:
    void changed();
    void notice(const QString &text);
    void devicesPanelRequested();

private:
    state::AppSettingsStore &m_settings;
    const l10n::AppL10n &m_l10n;
    bool m_trayAvailable;
};

} // namespace kivo::ui
