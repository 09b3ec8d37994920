#pragma once

#include "auth/SignInEdge.h"

#include <QCoroTask>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>

namespace kivo::auth {
class AuthController;
}

namespace kivo::state {
class AppSettingsStore;
}

namespace kivo::profile {

// What follows a sign-in, once per session (and once at start when a session was restored): the server's profile
// fills what the local one lacks, and the version check runs shortly after. On every change of the account, a
// server avatar that differs from the local one is taken, so a device that just signed in shows it.
class AccountFollowUps : public QObject {
    Q_OBJECT

public:
    AccountFollowUps(auth::AuthController &auth, state::AppSettingsStore &settings,
        std::chrono::milliseconds versionCheckDelay = std::chrono::seconds(2), QObject *parent = nullptr);

private:
    void follow();
    void signedIn();
    QCoro::Task<> hydrateProfile();
    void restoreAvatarUrl();

    auth::AuthController &m_auth;
    state::AppSettingsStore &m_settings;
    QTimer m_versionCheck;
    std::unique_ptr<auth::SignInEdge> m_signIns;
};

} // namespace kivo::profile
