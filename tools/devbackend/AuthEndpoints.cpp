/*
 * Answers the account requests of a sign-in by phone code. requestCode stores a code and announces
 * it locally, verifyCode trades it for a session, and refreshSession trades a refresh token for a
 * new one. The access token from a session then identifies the user in currentUser, updateUser and
 * signOut. Lasting state is kept in the Store, and the two handlers that issue sessions do so
 * inside a transaction.
 */
#include "AuthEndpoints.h"

#include "Secrets.h"
#include "Store.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <cstdio>

Q_LOGGING_CATEGORY(lcAuth, "kivo.devbackend.auth")

using namespace Qt::StringLiterals;

namespace kivo::devbackend {

namespace {

constexpr qint64 codeLifetimeMs = 5 * 60 * 1000;

// The status goes into the body as well as the reply, so a client that reads only the JSON still
// sees it.
Reply authError(int status, const QString &errorCode, const QString &message)
{
    return Reply::json(status, {{u"code"_s, status}, {u"error_code"_s, errorCode}, {u"msg"_s, message}});
}

Reply notJson() { return authError(400, u"bad_json"_s, u"Could not parse request body as JSON object"_s); }

Reply wrongType(const QString &member)
{
    return authError(400, u"bad_json"_s, u"The member \"%1\" is missing or of the wrong type"_s.arg(member));
}

// Used whenever takeCode refuses, so the caller isn't told whether the code was wrong or too old.
Reply expiredCode() { return authError(403, u"otp_expired"_s, u"Token has expired or is invalid"_s); }

// Refresh failures use the OAuth members "error" and "error_description" instead of the shape
// authError builds.
Reply invalidGrant()
{
    return Reply::json(400,
        {{u"error"_s, u"invalid_grant"_s},
            {u"error_description"_s, u"Invalid Refresh Token: Refresh Token Not Found"_s}});
}

// Users are stored and compared without the "+" of the E.164 form, as GoTrue keeps them.
QString storedPhone(const QString &phone) { return phone.startsWith(u'+') ? phone.sliced(1) : phone; }

QString isoTime(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs); }

} // namespace

AuthEndpoints::AuthEndpoints(Store &store, qint64 tokenLifetimeSeconds, QString codesFile)
    : m_store(store), m_tokenLifetimeSeconds(tokenLifetimeSeconds), m_codesFile(std::move(codesFile))
{ }

// Shared by new sessions, currentUser and updateUser, so a client gets the same user shape from
// all of them.
QJsonObject AuthEndpoints::userJson(const User &user)
{
    return {
        {u"id"_s, user.id},
        {u"aud"_s, u"authenticated"_s},
        {u"role"_s, u"authenticated"_s},
        {u"phone"_s, user.phone},
        {u"email"_s, user.email},
        {u"user_metadata"_s, user.metadata},
        {u"app_metadata"_s, QJsonObject {{u"provider"_s, u"phone"_s}, {u"providers"_s, QJsonArray {u"phone"_s}}}},
        {u"created_at"_s, isoTime(user.createdAtMs)},
        {u"updated_at"_s, isoTime(user.updatedAtMs)},
    };
}

Reply AuthEndpoints::invalidToken()
{
    return authError(401, u"bad_jwt"_s, u"invalid JWT: unable to parse or verify signature, token is expired"_s);
}

// Expiry is computed in milliseconds for the store but reported in whole seconds. With a lifetime
// of 3600 at 1700000000500 ms, the store gets 1700003600500 and expires_at is 1700003600. Callers
// hold an open transaction and must commit it after this returns.
QJsonObject AuthEndpoints::newSession(const User &user)
{
    const qint64 expiresAtMs = nowMs() + m_tokenLifetimeSeconds * 1000;
    const IssuedTokens tokens = m_store.issueTokens(user.id, expiresAtMs);
    return {
        {u"access_token"_s, tokens.accessToken},
        {u"token_type"_s, u"bearer"_s},
        {u"expires_in"_s, m_tokenLifetimeSeconds},
        {u"expires_at"_s, expiresAtMs / 1000},
        {u"refresh_token"_s, tokens.refreshToken},
        {u"user"_s, userJson(user)},
    };
}

void AuthEndpoints::announceCode(const QString &phone, const QString &code) const
{
    const QByteArray line = (u"devbackend: sign-in code for %1: %2\n"_s.arg(phone, code)).toUtf8();
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
    // Without the flush the line could sit in the buffer while stdout is a pipe, and a program
    // waiting for the code would not see it.
    std::fflush(stdout);
    QFile codes(m_codesFile);
    // QFile buffers writes, so a full disk may show only at flush(). A failure is just logged,
    // since the code has already gone to stdout and sign-in can continue.
    if (!codes.open(QIODevice::WriteOnly | QIODevice::Append) || codes.write((phone + u' ' + code + u'\n').toUtf8()) < 0
        || !codes.flush())
        qCWarning(lcAuth).noquote() << "cannot append to" << m_codesFile << ":" << codes.errorString();
}

Reply AuthEndpoints::requestCode(const Request &request)
{
    const auto body = jsonObjectBody(request.body);
    if (!body)
        return notJson();
    const QJsonValue phone = body->value(u"phone"_s);
    if (!phone.isString())
        return wrongType(u"phone"_s);
    // Accepts 7 to 15 digits with an optional plus; the first digit must not be 0, so "+0123456"
    // is rejected.
    static const QRegularExpression e164(u"^\\+?[1-9][0-9]{6,14}$"_s);
    if (!e164.match(phone.toString()).hasMatch())
        return authError(400, u"validation_failed"_s, u"Invalid phone number format (E.164 required)"_s);
    const QString code = newSignInCode();
    // Stored before it is announced, so a reader that reacts at once finds the code in place. The
    // store's key has no plus, while the announcement shows the number as the client sent it.
    m_store.putCode(storedPhone(phone.toString()), code, nowMs() + codeLifetimeMs);
    announceCode(phone.toString(), code);
    return Reply::json(200, {});
}

Reply AuthEndpoints::verifyCode(const Request &request)
{
    const auto body = jsonObjectBody(request.body);
    if (!body)
        return notJson();
    // A missing member reads as undefined, which is not a string, so absence and wrong type get
    // the same reply, naming the first offender.
    for (const auto &member : {u"phone"_s, u"token"_s, u"type"_s}) {
        if (!body->value(member).isString())
            return wrongType(member);
    }
    if (body->value(u"type"_s).toString() != u"sms"_s)
        return authError(400, u"validation_failed"_s, u"Only the verification type \"sms\" is supported"_s);
    const QString phone = storedPhone(body->value(u"phone"_s).toString());
    // Taking the code, finding the user and issuing tokens share one transaction, so that a code
    // is not spent without its session being recorded.
    data::Transaction transaction(m_store.connection());
    if (!m_store.takeCode(phone, body->value(u"token"_s).toString(), nowMs())) {
        transaction.commit(); // an expired code stays dropped
        return expiredCode();
    }
    const QJsonObject session = newSession(m_store.userWithPhone(phone, nowMs()));
    transaction.commit();
    return Reply::json(200, session);
}

Reply AuthEndpoints::refreshSession(const Request &request)
{
    // The grant type is read from the query string, while the token itself comes from the JSON
    // body.
    if (request.query.queryItemValue(u"grant_type"_s) != u"refresh_token"_s)
        return Reply::json(400,
            {{u"error"_s, u"unsupported_grant_type"_s},
                {u"error_description"_s, u"Only the refresh_token grant type is supported"_s}});
    const auto body = jsonObjectBody(request.body);
    if (!body)
        return notJson();
    const QJsonValue token = body->value(u"refresh_token"_s);
    // A missing or non-string token is answered like an unknown one, not with wrongType.
    if (!token.isString())
        return invalidGrant();
    data::Transaction transaction(m_store.connection());
    const auto userId = m_store.takeRefreshToken(token.toString());
    const auto user = userId ? m_store.user(*userId) : std::nullopt;
    if (!user)
        return invalidGrant();
    // The reply carries a new refresh token too; the client must keep it, because the one it sent
    // has been taken.
    const QJsonObject session = newSession(*user);
    transaction.commit();
    return Reply::json(200, session);
}

Reply AuthEndpoints::currentUser(const Request &request)
{
    const auto userId = m_store.userOfAccessToken(request.bearerToken(), nowMs());
    const auto user = userId ? m_store.user(*userId) : std::nullopt;
    return user ? Reply::json(200, userJson(*user)) : invalidToken();
}

// The token is checked before the body, so a caller without a valid one gets 401 even for
// malformed JSON. Edits go to a local copy and reach the store only through saveUser, after both
// members have been validated.
Reply AuthEndpoints::updateUser(const Request &request)
{
    const auto userId = m_store.userOfAccessToken(request.bearerToken(), nowMs());
    auto user = userId ? m_store.user(*userId) : std::nullopt;
    if (!user)
        return invalidToken();
    const auto body = jsonObjectBody(request.body);
    if (!body)
        return notJson();
    const QJsonValue data = body->value(u"data"_s);
    const QJsonValue email = body->value(u"email"_s);
    // Absent is fine, but an explicit null is not undefined and is rejected.
    if (!data.isUndefined() && !data.isObject())
        return wrongType(u"data"_s);
    if (!email.isUndefined() && !email.isString())
        return wrongType(u"email"_s);
    // Merges at the top level only: null removes a key, and other values replace the old one
    // whole. Metadata {a:1, b:2} with data {a:null, c:3} becomes {b:2, c:3}. Without "data" the
    // object is empty and the loop does nothing.
    const QJsonObject changes = data.toObject();
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        if (it->isNull())
            user->metadata.remove(it.key());
        else
            user->metadata.insert(it.key(), *it);
    }
    // An empty string counts as a value and clears the address.
    if (email.isString())
        user->email = email.toString();
    user->updatedAtMs = nowMs();
    m_store.saveUser(*user);
    return Reply::json(200, userJson(*user));
}

Reply AuthEndpoints::signOut(const Request &request)
{
    const QString token = request.bearerToken();
    const auto userId = m_store.userOfAccessToken(token, nowMs());
    if (!userId)
        return invalidToken();
    // Needs both the user and the presented token, so the token is kept in a variable above.
    m_store.revokeSessions(*userId, token);
    return Reply::empty(204);
}

} // namespace kivo::devbackend
