#include "SettingsScope.h"

#include <QLoggingCategory>

namespace kivo::ui {

Q_LOGGING_CATEGORY(lcSettingsScope, "kivo.ui.settings")

SettingsScope::SettingsScope(state::AppSettingsStore &store, QObject *parent) : QObject(parent), m_store(store)
{
    connect(&m_store, &state::AppSettingsStore::changed, this, &SettingsScope::changed);
}

void SettingsScope::setLanguageCode(const QString &code) { save({.languageCode = code}); }

void SettingsScope::markSyncGuideSeen() { save({.syncGuideSeen = true}); }

void SettingsScope::markReviewGuideSeen() { save({.reviewGuideSeen = true}); }

void SettingsScope::save(const state::AppSettings::Changes &changes)
{
    // A settings file that cannot be written keeps the old file; the flag then simply shows again next time.
    if (const auto error = m_store.save(m_store.settings().copyWith(changes)))
        qCWarning(lcSettingsScope) << "cannot save the settings:" << *error;
}

} // namespace kivo::ui
