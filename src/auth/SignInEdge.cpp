/*
 * Compares each reported sign-in state with the last one and calls back on the change to signed
 * in.
 */
#include "SignInEdge.h"

#include "AuthController.h"

namespace kivo::auth {

SignInEdge::SignInEdge(AuthController &auth, std::function<void()> onSignIn, QObject *parent)
    : QObject(parent), m_auth(auth), m_onSignIn(std::move(onSignIn))
{
    connect(&m_auth, &AuthController::changed, this, &SignInEdge::follow);
    follow();
}

void SignInEdge::follow()
{
    const bool signedIn = m_auth.isSignedIn();
    const bool signingIn = signedIn && !m_signedIn;
    // Stored before the callback, so a nested changed signal during the same session does not call
    // back twice.
    m_signedIn = signedIn;
    if (signingIn)
        m_onSignIn();
}

} // namespace kivo::auth
