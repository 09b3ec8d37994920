#pragma once

#include <QCoroTask>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

namespace kivo::state {
class AppSettingsStore;
}

namespace kivo::auth {

class AuthController;

// The moments a sign-in brings its follow-ups, for everything that follows them (the follow-ups below, the first-run
// guide): now, when a session exists already, and then each time the account goes from signed out to signed in.
// Renewals, profile changes and sign-outs call nothing.
class SignInEdge : public QObject {
    Q_OBJECT

public:
    SignInEdge(AuthController &auth, std::function<void()> onSignIn, QObject *parent = nullptr);

private:
    void follow();

    AuthController &m_auth;
    std::function<void()> m_onSignIn;
    bool m_signedIn = false;
};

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
    void signedIn();
    QCoro::Task<> hydrateProfile();
    void restoreAvatarUrl();

    AuthController &m_auth;
    state::AppSettingsStore &m_settings;
    QTimer m_versionCheck;
    std::unique_ptr<SignInEdge> m_signIns;
};

} // namespace kivo::auth
