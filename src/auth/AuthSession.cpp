/*
 * Converts a session between its JSON form and AuthSession, checking the tokens and settling the
 * expiry time on the way in.
 */
#include "AuthSession.h"

#include <QJsonValue>

using namespace Qt::StringLiterals;

namespace kivo::auth {

std::optional<AuthSession> AuthSession::fromJson(const QJsonObject &object, qint64 nowSeconds)
{
    const QJsonValue access = object.value(u"access_token");
    const QJsonValue refresh = object.value(u"refresh_token");
    if (!access.isString() || !refresh.isString() || access.toString().isEmpty() || refresh.toString().isEmpty())
        return std::nullopt;
    const QJsonValue user = object.value(u"user");
    if (!user.isUndefined() && !user.isNull() && !user.isObject())
        return std::nullopt;

    // An absent or null user becomes an empty object, so userId() is then empty.
    AuthSession session {access.toString(), refresh.toString(), 0, 0, user.toObject()};
    const QJsonValue expiresIn = object.value(u"expires_in");
    const QJsonValue expiresAt = object.value(u"expires_at");
    // A given expires_at wins; otherwise it is reckoned from now: at 1000 with expires_in 3600 it
    // is 4600. With neither it stays 0.
    session.expiresIn = expiresIn.isDouble() ? qint64(expiresIn.toDouble()) : 0;
    if (expiresAt.isDouble())
        session.expiresAt = qint64(expiresAt.toDouble());
    else if (session.expiresIn > 0)
        session.expiresAt = nowSeconds + session.expiresIn;
    return session;
}

// The absolute expires_at is written too, so reading the object back later does not extend the
// lifetime.
QJsonObject AuthSession::toJson() const
{
    return {
        {u"access_token"_s, accessToken},
        {u"refresh_token"_s, refreshToken},
        {u"expires_at"_s, double(expiresAt)},
        {u"expires_in"_s, double(expiresIn)},
        {u"token_type"_s, u"bearer"_s},
        {u"user"_s, user},
    };
}

} // namespace kivo::auth
