#pragma once

#include "ProvidedSingleton.h"
#include "profile/ProfileActions.h"
#include "state/store/AppSettingsStore.h"

#include <QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace kivo::ui {

// The settings as the screens read them, and the few flags the screens write.
class SettingsScope : public QObject, public ProvidedSingleton<SettingsScope> {
    Q_OBJECT
    QML_NAMED_ELEMENT(Settings)
    QML_SINGLETON

    Q_PROPERTY(QString languageCode READ languageCode NOTIFY changed)
    Q_PROPERTY(QString displayName READ displayName NOTIFY changed)
    Q_PROPERTY(QString avatarPath READ avatarPath NOTIFY changed)
    Q_PROPERTY(QString avatarUrl READ avatarUrl NOTIFY changed)
    Q_PROPERTY(QString birthday READ birthday NOTIFY changed)
    Q_PROPERTY(QString deviceName READ deviceName NOTIFY changed)
    Q_PROPERTY(bool syncGuideSeen READ syncGuideSeen NOTIFY changed)
    Q_PROPERTY(bool reviewGuideSeen READ reviewGuideSeen NOTIFY changed)

public:
    explicit SettingsScope(state::AppSettingsStore &store, QObject *parent = nullptr);

    QString languageCode() const { return m_store.settings().languageCode; }
    QString displayName() const { return m_store.settings().displayName.trimmed(); }
    QString avatarPath() const { return m_store.settings().avatarPath; }
    QString avatarUrl() const { return m_store.settings().avatarUrl; }
    // Untrimmed, as the user last saved them: the settings panel edits exactly what is stored.
    QString birthday() const { return m_store.settings().birthday; }
    QString deviceName() const { return m_store.settings().deviceName; }
    bool syncGuideSeen() const { return m_store.settings().syncGuideSeen; }
    bool reviewGuideSeen() const { return m_store.settings().reviewGuideSeen; }

    Q_INVOKABLE void setLanguageCode(const QString &code);
    // Where a cropped avatar is written: the support folder's Kivo/my_avatar.jpg.
    Q_INVOKABLE QString avatarTargetPath() const;
    Q_INVOKABLE void markSyncGuideSeen();
    Q_INVOKABLE void markReviewGuideSeen();
    // Switches every glass surface at once and keeps the choice for the next start.
    Q_INVOKABLE void setReduceEffects(bool reduce);
    // Saves the profile as the settings panel holds it (see profile::ProfileActions); profileSaved follows.
    Q_INVOKABLE void saveProfile(const QString &displayName, const QString &birthday, const QString &deviceName,
        const QString &avatarPath, const QString &avatarUrl);

    // Gives profile saves the paired devices to tell and the account to upload to (null: none configured).
    // Until then a save only stores the settings.
    void attachProfile(state::PairingController &pairing, auth::AuthController *account);

    state::AppSettingsStore &store() { return m_store; }

Q_SIGNALS:
    void changed();
    // `deviceName` as stored (normalised), `avatarUrl` the address the profile now carries.
    void profileSaved(const QString &deviceName, const QString &avatarUrl, bool avatarUploadFailed);

private:
    void save(const state::AppSettings::Changes &changes);
    QCoro::Task<> runProfileSave(profile::ProfileDraft draft);

    state::AppSettingsStore &m_store;
    std::unique_ptr<profile::ProfileActions> m_profile;
};

} // namespace kivo::ui
