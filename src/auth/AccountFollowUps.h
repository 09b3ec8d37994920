#pragma once

#include <QCoroTask>
#include <QObject>
#include <QTimer>

#include <chrono>

namespace kivo::state {
class AppSettingsStore;
}

namespace kivo::auth {

class AuthController;

// What follows a sign-in, once per session (and once at start when a session was restored): the server's profile
// fills what the local one lacks, and the version check runs shortly after. On every change of the account, a
// server avatar that differs from the local one is taken, so a device that just signed in shows it.
class AccountFollowUps : public QObject {
    Q_OBJECT

public:
    AccountFollowUps(AuthController &auth, state::AppSettingsStore &settings,
        std::chrono::milliseconds versionCheckDelay = std::chrono::seconds(2), QObject *parent = nullptr);

private:
    void follow();
    QCoro::Task<> hydrateProfile();
    void restoreAvatarUrl();

    AuthController &m_auth;
    state::AppSettingsStore &m_settings;
    bool m_signedIn = false;
    QTimer m_versionCheck;
};

} // namespace kivo::auth
