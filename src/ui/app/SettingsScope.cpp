/*
 * Passes the screens' writes to the settings store, each as a set of changes laid over the current
 * settings. Profile saves take a longer path: saveProfile() bundles the fields into a draft and
 * launches runProfileSave(), which awaits ProfileActions and then emits profileSaved.
 */
#include "SettingsScope.h"

#include "KitGlassConfig.h"
#include "tasks/Tasks.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

namespace kivo::ui {

Q_LOGGING_CATEGORY(lcSettingsScope, "kivo.ui.settings")

SettingsScope::SettingsScope(state::AppSettingsStore &store, QObject *parent)
    : QObject(parent), m_store(store), m_profile(std::make_unique<profile::ProfileActions>(store, nullptr, nullptr))
{
    connect(&m_store, &state::AppSettingsStore::changed, this, &SettingsScope::changed);
}

void SettingsScope::setLanguageCode(const QString &code) { save({.languageCode = code}); }

void SettingsScope::markSyncGuideSeen() { save({.syncGuideSeen = true}); }

void SettingsScope::markReviewGuideSeen() { save({.reviewGuideSeen = true}); }

void SettingsScope::setReduceEffects(bool reduce)
{
    // Comes before the save, so a failed write still leaves the choice active for this run.
    KitGlassConfig::instance()->setReduceEffects(reduce);
    save({.reduceEffects = reduce});
}

void SettingsScope::attachProfile(state::PairingController &pairing, auth::AuthController *account)
{
    m_profile = std::make_unique<profile::ProfileActions>(m_store, &pairing, account);
}

void SettingsScope::saveProfile(const QString &displayName, const QString &birthday, const QString &deviceName,
    const QString &avatarPath, const QString &avatarUrl)
{
    kivo::launch(runProfileSave({displayName, birthday, deviceName, avatarPath, avatarUrl}), lcSettingsScope(),
        "saving the profile");
}

QCoro::Task<> SettingsScope::runProfileSave(profile::ProfileDraft draft)
{
    const profile::ProfileSaved saved = co_await kivo::within(this, m_profile->save(std::move(draft)));
    // Reports the values from the save's result, not the draft's, since saving may normalise the
    // device name and change the avatar address.
    Q_EMIT profileSaved(saved.deviceName, saved.avatarUrl, saved.avatarUploadFailed);
}

void SettingsScope::save(const state::AppSettings::Changes &changes)
{
    // A settings file that cannot be written keeps the old file; the flag then simply shows again next time.
    if (const auto error = m_store.save(m_store.settings().copyWith(changes)))
        qCWarning(lcSettingsScope) << "cannot save the settings:" << *error;
}

QString SettingsScope::avatarTargetPath() const
{
    // Sits beside the settings file: /a/settings.json gives /a/Kivo/my_avatar.jpg. Only the path
    // is built; no folder is created here.
    return QDir(QFileInfo(m_store.filePath()).absolutePath()).filePath(QStringLiteral("Kivo/my_avatar.jpg"));
}

} // namespace kivo::ui
