/*
 * Reads the presence settings straight from the store and writes them back as a copy with one
 * field changed. No setting is cached here, so the store's change signal is enough to refresh QML.
 * A failed save becomes a notice in the window; start at login must also change the platform's
 * login entry, which comes before the save.
 */
#include "PresenceScope.h"

#include "l10n/AppL10n.h"
#include "platform/Autostart.h"
#include "state/store/AppSettingsStore.h"

#include <QLoggingCategory>

namespace kivo::ui {

Q_LOGGING_CATEGORY(lcPresenceScope, "kivo.ui.presence")

PresenceScope::PresenceScope(
    state::AppSettingsStore &settings, const l10n::AppL10n &l10n, bool trayAvailable, QObject *parent)
    : QObject(parent), m_settings(settings), m_l10n(l10n), m_trayAvailable(trayAvailable)
{
    connect(&m_settings, &state::AppSettingsStore::changed, this, &PresenceScope::changed);
}

// A stored wish to stay in the tray counts only while there is a tray; without one this is false
// whatever the settings say.
bool PresenceScope::keepInTray() const { return m_trayAvailable && m_settings.settings().keepsRunningInTray(); }

bool PresenceScope::notifications() const { return m_settings.settings().showsNotifications(); }

bool PresenceScope::startAtLogin() const { return m_settings.settings().startsAtLogin(); }

void PresenceScope::setKeepInTray(bool keep)
{
    if (const auto error = m_settings.save(m_settings.settings().copyWith({.keepInTray = keep})))
        Q_EMIT notice(m_l10n.saveFailedBecause(*error));
}

void PresenceScope::setNotifications(bool show)
{
    if (const auto error = m_settings.save(m_settings.settings().copyWith({.notifications = show})))
        Q_EMIT notice(m_l10n.saveFailedBecause(*error));
}

void PresenceScope::setStartAtLogin(bool start)
{
    if (const auto error = platform::setStartAtLogin(start)) {
        qCWarning(lcPresenceScope).noquote() << "cannot change the start at login:" << *error;
        Q_EMIT notice(m_l10n.saveFailedBecause(*error));
        // The switch goes back to what is stored.
        Q_EMIT changed();
        return;
    }
    if (const auto error = m_settings.save(m_settings.settings().copyWith({.startAtLogin = start})))
        Q_EMIT notice(m_l10n.saveFailedBecause(*error));
}

} // namespace kivo::ui
