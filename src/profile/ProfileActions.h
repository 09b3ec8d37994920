#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

namespace kivo::auth {
class AuthController;
}

namespace kivo::state {
class AppSettingsStore;
class PairingController;
} // namespace kivo::state

namespace kivo::profile {

// What the settings panel holds when the user presses "Save".
struct ProfileDraft {
    QString displayName;
    QString birthday;
    QString deviceName;
    // A local picture to upload, or empty for none.
    QString avatarPath;
    // The address the server already has, kept when no new one comes back.
    QString avatarUrl;
};

// What the save stored, for the panel to show.
struct ProfileSaved {
    QString deviceName;
    QString avatarUrl;
    // Only while signed in: signed out there is nobody to upload to, which is not an error.
    bool avatarUploadFailed = false;
};

// Saving the user's profile: the picture to the account service, the record to the settings, the profile to the
// server and to the paired devices. The one place these rules live, whatever screen asks.
class ProfileActions : public QObject {
    Q_OBJECT

public:
    // `account` is null without an account service: nothing is uploaded or sent to a server then; `pairing` is
    // null where no link runs: nobody is told.
    ProfileActions(state::AppSettingsStore &settings, state::PairingController *pairing, auth::AuthController *account,
        QObject *parent = nullptr);

    // Every save with a local picture uploads it again: the server may have lost the previous upload.
    QCoro::Task<ProfileSaved> save(ProfileDraft draft);

private:
    state::AppSettingsStore &m_settings;
    state::PairingController *m_pairing;
    auth::AuthController *m_account;
};

} // namespace kivo::profile
