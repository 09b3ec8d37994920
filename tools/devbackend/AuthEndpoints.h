#pragma once

#include "Exchange.h"

#include <QString>

namespace kivo::devbackend {

class Store;
struct User;

// Sign-in by SMS code and the session that follows, in the shapes of Supabase auth (GoTrue): codes are not sent
// anywhere but printed and appended to the codes file, where a developer or a test picks them up.
class AuthEndpoints {
public:
    AuthEndpoints(Store &store, qint64 tokenLifetimeSeconds, QString codesFile);

    Reply requestCode(const Request &request); // POST otp
    Reply verifyCode(const Request &request); // POST verify
    Reply refreshSession(const Request &request); // POST token?grant_type=refresh_token
    Reply currentUser(const Request &request); // GET user
    Reply updateUser(const Request &request); // PUT user
    Reply signOut(const Request &request); // POST logout

    static QJsonObject userJson(const User &user);
    // What every endpoint that needs a signed-in user answers when the access token does not do.
    static Reply invalidToken();

private:
    QJsonObject newSession(const User &user);
    void announceCode(const QString &phone, const QString &code) const;

    Store &m_store;
    qint64 m_tokenLifetimeSeconds;
    QString m_codesFile;
};

} // namespace kivo::devbackend
