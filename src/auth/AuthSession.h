#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace kivo::auth {

// A signed-in session as the account service hands it out: the access token for requests, the refresh token that
// renews it, when the access token expires, and the user it belongs to.
struct AuthSession {
    QString accessToken;
    QString refreshToken;
    qint64 expiresAt = 0; // seconds since the epoch
    qint64 expiresIn = 0; // the lifetime the service gave, in seconds
    QJsonObject user;

    QString userId() const { return user.value(u"id").toString(); }

    // The service's session object; nothing when a token is missing or a member has the wrong type.
    static std::optional<AuthSession> fromJson(const QJsonObject &object, qint64 nowSeconds);
    QJsonObject toJson() const;
};

} // namespace kivo::auth
