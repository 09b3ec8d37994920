#pragma once

#include <QObject>

#include <functional>

namespace kivo::auth {

class AuthController;

// The moments a sign-in brings its follow-ups, for everything that follows them (the profile follow-ups, the first-run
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

} // namespace kivo::auth
