/*
 * Runs the user's account on top of two services: session and profile calls go through the
 * AccountClient, while the SMS, announcement, version and deletion requests are built here and
 * sent with sendRest. A sign-in takes two steps, a code request and then a verification whose
 * refresh token is handed to the client. This class keeps no session of its own; its getters read
 * the client's each time. Session events, sign-in steps under way and a found update all reach
 * listeners through changed(). Apart from sign-out, ordinary failures end as a text, a fallback or
 * an empty result, not as an exception for the caller.
 */
#include "AuthController.h"

#include "AccountClient.h"
#include "RestCall.h"
#include "platform/ReplaceFile.h"
#include "tasks/Tasks.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QUrlQuery>

#include <chrono>

using namespace Qt::StringLiterals;
using kivo::within;

namespace kivo::auth {

namespace {

Q_LOGGING_CATEGORY(lcAuth, "kivo.auth")

constexpr auto smsTimeout = std::chrono::seconds(20);
constexpr auto makerTimeout = std::chrono::seconds(15);
constexpr auto deleteTimeout = std::chrono::seconds(20);
// 32 MiB, or 33,554,432 bytes. The picture is held in memory whole during the upload, so its size
// needs a bound.
constexpr qint64 largestAvatar = 32 * 1024 * 1024;

const auto noSessionReturned = u"Sign-in failed: no session was returned."_s;
const auto deletionUnavailable = u"Account deletion is not available right now. Please contact support."_s;

// A member that must be a text when present; null counts as absent. Throws on any other type.
QString textMember(const QJsonObject &object, const char *name, const QString &fallback = {})
{
    const QJsonValue value = object.value(QLatin1StringView(name));
    if (value.isUndefined() || value.isNull())
        return fallback;
    if (!value.isString())
        throw std::runtime_error(std::string("the member ") + name + " is not a text");
    return value.toString();
}

// Absent or null members keep the defaults of Announcement. A member of the wrong type throws, and
// because fetchAnnouncements catches that outside its loop, the whole list then comes back empty,
// not just without this message.
Announcement announcementFrom(const QJsonObject &object)
{
    Announcement announcement;
    announcement.id = textMember(object, "id");
    announcement.title = textMember(object, "title");
    announcement.body = textMember(object, "body");
    // The default "info" stands in only for an absent or null level; an empty text is kept as it
    // is.
    announcement.level = textMember(object, "level", announcement.level);
    announcement.url = textMember(object, "url");
    const QJsonValue dismissible = object.value(u"dismissible");
    if (!dismissible.isUndefined() && !dismissible.isNull() && !dismissible.isBool())
        throw std::runtime_error("the member dismissible is not a boolean");
    // Only an explicit false forbids dismissing: absent and null are unequal to false and so give
    // true.
    announcement.dismissible = dismissible != QJsonValue(false);
    return announcement;
}

// Expects the extension in lower case, as uploadAvatar passes it. Whatever is not png, webp or gif
// is declared as JPEG, which covers both jpg and jpeg.
QString avatarContentType(const QString &extension)
{
    if (extension == u"png")
        return u"image/png"_s;
    if (extension == u"webp")
        return u"image/webp"_s;
    if (extension == u"gif")
        return u"image/gif"_s;
    return u"image/jpeg"_s;
}

} // namespace

// The separators go first, because the pattern needs eleven digits in a row: "139 0000-0000"
// becomes "13900000000" and then "+8613900000000". That result starts with a plus and no longer
// matches, so normalising a number twice does no harm.
QString normalizedPhone(const QString &entered)
{
    static const QRegularExpression separators(u"[\\s-]"_s);
    static const QRegularExpression chinaMobile(u"^1\\d{10}$"_s);
    QString phone = entered.trimmed().remove(separators);
    if (chinaMobile.match(phone).hasMatch())
        phone.prepend(u"+86"_s);
    return phone;
}

// The client is held by reference and must outlive this object. Its session signal is passed on as
// changed(), so listeners need to follow only the controller.
AuthController::AuthController(
    AccountClient &client, AccountConfig config, const QString &supportFolder, QObject *parent)
    : QObject(parent),
      m_client(client),
      m_config(std::move(config)),
      m_seen(QDir(supportFolder).filePath(u"announcements_seen.json"_s))
{
    connect(&m_client, &AccountClient::authStateChanged, this, [this] { Q_EMIT changed(); });
}

const std::optional<AuthSession> &AuthController::session() const { return m_client.session(); }

QJsonObject AuthController::user() const { return m_client.user(); }

QString AuthController::email() const { return user().value(u"email").toString(); }

std::optional<QString> AuthController::token() const
{
    if (!session())
        return std::nullopt;
    return session()->accessToken;
}

// Reads the metadata the client holds now, without a request. Nothing means no session, or a
// member that is absent or not a text; an empty text is returned as an empty text, so callers can
// tell the two apart.
std::optional<QString> AuthController::metadataText(const char *key) const
{
    if (!session())
        return std::nullopt;
    const QJsonValue value = user().value(u"user_metadata").toObject().value(QLatin1StringView(key));
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// During a phone sign-in there is no access token yet, so the public key serves both as the apikey
// and as the bearer credential.
QList<std::pair<QByteArray, QByteArray>> AuthController::smsHeaders() const
{
    const QByteArray key = m_config.anonKey.toUtf8();
    return {{"apikey", key}, {"authorization", "Bearer " + key}, {"content-type", "application/json"}};
}

// -- sign-in --------------------------------------------------------------------------------------------------------

QCoro::Task<AuthResult> AuthController::guard(QCoro::Task<AuthResult> action)
{
    // A QCoro task starts when it is called, so the action has already run up to its first wait
    // and holds any exception until it is awaited below. Counting lets steps overlap: with two
    // under way the value goes 0, 1, 2, 1, 0, and busy() turns false only after the last.
    ++m_busy;
    Q_EMIT changed();
    // Runs on every way out, the catch branches included, so a failed step cannot leave busy()
    // true. The count is lowered before the awaiting caller resumes with the result.
    const auto release = qScopeGuard([this] {
        --m_busy;
        Q_EMIT changed();
    });
    try {
        co_return co_await std::move(action);
    } catch (const AuthError &refused) {
        // The text of an AuthError is shown as it stands. Everything else goes through
        // friendlyErrorText, so callers of the two sign-in steps get an AuthResult and need no
        // catch of their own.
        co_return AuthResult {QString::fromStdString(refused.what()), std::nullopt};
    } catch (...) {
        co_return AuthResult {friendlyErrorText(std::current_exception()), std::nullopt};
    }
}

QCoro::Task<AuthResult> AuthController::sendPhoneOtp(QString phone) { return guard(requestCode(std::move(phone))); }

QCoro::Task<AuthResult> AuthController::verifyPhoneOtp(QString phone, QString code)
{
    return guard(verifyCode(std::move(phone), std::move(code)));
}

// A blank number is answered here without a request. An error status becomes a text here too,
// while a failure to get any answer throws out of sendRest and is turned into a text by guard.
QCoro::Task<AuthResult> AuthController::requestCode(QString phone)
{
    phone = phone.trimmed();
    if (phone.isEmpty())
        co_return AuthResult {u"Enter your phone number."_s, std::nullopt};
    RestRequest request {
        .method = "POST",
        .url = QUrl(m_config.smsAuthBase() + u"/otp"_s),
        .headers = smsHeaders(),
        .body = QJsonDocument(QJsonObject {{u"phone"_s, phone}}).toJson(QJsonDocument::Compact),
        .connectTimeout = smsTimeout,
    };
    const RestResponse response = co_await within(this, sendRest(std::move(request)));
    if (!response.isSuccess())
        co_return AuthResult {serviceErrorText(response.body, response.status), std::nullopt};
    co_return AuthResult {std::nullopt, u"Verification code sent by SMS."_s};
}

QCoro::Task<AuthResult> AuthController::verifyCode(QString phone, QString code)
{
    phone = phone.trimmed();
    code = code.trimmed();
    if (phone.isEmpty() || code.isEmpty())
        co_return AuthResult {u"Enter the phone number and code."_s, std::nullopt};
    RestRequest request {
        .method = "POST",
        .url = QUrl(m_config.smsAuthBase() + u"/verify"_s),
        .headers = smsHeaders(),
        .body = QJsonDocument(QJsonObject {{u"phone"_s, phone}, {u"token"_s, code}, {u"type"_s, u"sms"_s}})
                    .toJson(QJsonDocument::Compact),
        .connectTimeout = smsTimeout,
    };
    const RestResponse response = co_await within(this, sendRest(std::move(request)));
    if (!response.isSuccess())
        co_return AuthResult {serviceErrorText(response.body, response.status), std::nullopt};
    // Only the refresh token is used from the answer. A body that is not JSON, or a token that is
    // not a text, throws and reaches the user through guard.
    const QString refreshToken = textMember(jsonObjectOf(response.body), "refresh_token");
    if (refreshToken.isEmpty())
        co_return AuthResult {noSessionReturned, std::nullopt};
    // Success is reported only once the client has taken the token. If that throws, the step ends
    // as an error although the service had accepted the code.
    co_await within(this, m_client.setSession(refreshToken));
    co_return AuthResult {};
}

QCoro::Task<> AuthController::signOut()
{
    // Sign-out does not pass through guard: busy() is unaffected, and an exception from the client
    // goes to the awaiting caller, in which case the changed() below is not emitted.
    co_await within(this, m_client.signOut());
    Q_EMIT changed();
}

// -- profile --------------------------------------------------------------------------------------------------------

QCoro::Task<ServerProfileSnapshot> AuthController::fetchServerProfile()
{
    // Asks the service for the current user instead of relying on what the client holds, so edits
    // made on another device are seen. Without a session the snapshot is empty and no request is
    // made.
    if (!isSignedIn())
        co_return ServerProfileSnapshot {};
    try {
        const QJsonObject metadata = (co_await within(this, m_client.fetchUser())).value(u"user_metadata").toObject();
        co_return ServerProfileSnapshot {
            textMember(metadata, "display_name").trimmed(),
            textMember(metadata, "birthday").trimmed(),
            textMember(metadata, "avatar_url").trimmed(),
        };
    } catch (const std::exception &failure) {
        qCInfo(lcAuth) << "the server profile was not fetched:" << failure.what();
    }
    // Reached when the request failed or a member had the wrong type. The metadata the client
    // already holds is used instead, with an empty text for each value it lacks.
    co_return ServerProfileSnapshot {
        serverDisplayName().value_or(QString()).trimmed(),
        serverBirthday().value_or(QString()).trimmed(),
        serverAvatarUrl().value_or(QString()).trimmed(),
    };
}

// A failure is only logged, so the caller cannot learn from the result whether the server took the
// values.
QCoro::Task<> AuthController::syncProfileToServer(QString avatarUrl, QString birthday, QString displayName)
{
    if (!isSignedIn())
        co_return;
    // All three go every time, also when empty.
    const QJsonObject metadata {
        {u"display_name"_s, displayName},
        {u"birthday"_s, birthday},
        {u"avatar_url"_s, avatarUrl},
    };
    try {
        co_await within(this, m_client.updateUserData(metadata));
    } catch (const std::exception &failure) {
        qCInfo(lcAuth) << "the profile did not reach the server:" << failure.what();
    }
}

// Works in three steps: read the file, upload it, then store its address in the user's metadata.
// The address is returned only when all three succeed; otherwise the result is nothing and the
// reason is logged.
QCoro::Task<std::optional<QString>> AuthController::uploadAvatar(QString path)
{
    const QString userId = session() ? session()->userId() : QString();
    if (userId.isEmpty() || path.trimmed().isEmpty() || !QFileInfo(path).isFile())
        co_return std::nullopt;
    const qsizetype dot = path.lastIndexOf(u'.');
    const QString extension = dot >= 0 ? path.mid(dot + 1).toLower() : u"jpg"_s;
    // The name depends only on the user and the extension: user "42" with "Me.PNG" gives
    // "42/avatar.png". A second png therefore has the same name, which is why the address below
    // needs a changing part.
    const QString objectName = userId + u"/avatar."_s + extension;
    try {
        const std::optional<QByteArray> content = platform::readSmallFile(path, largestAvatar);
        // Thrown to reach the catch below, so an unreadable picture is logged and answered like a
        // failed upload.
        if (!content)
            throw std::runtime_error("the picture cannot be read");
        co_await within(
            this, m_client.uploadObject(u"avatars"_s, objectName, *content, avatarContentType(extension), u"3600"_s));
        // A new address for every upload, so that caches fetch the new picture.
        QUrl url(m_client.publicObjectUrl(u"avatars"_s, objectName));
        QUrlQuery query(url);
        // Removing any v first leaves exactly one in the address; other query items are kept.
        query.removeAllQueryItems(u"v"_s);
        query.addQueryItem(u"v"_s, QString::number(QDateTime::currentMSecsSinceEpoch()));
        url.setQuery(query);
        const QString address = url.toString();
        // Only the avatar's address is sent here, unlike syncProfileToServer, which sends all
        // three values.
        const QJsonObject metadata {{u"avatar_url"_s, address}};
        co_await within(this, m_client.updateUserData(metadata));
        co_return address;
    } catch (const std::exception &failure) {
        qCInfo(lcAuth) << "the avatar was not uploaded:" << failure.what();
    }
    co_return std::nullopt;
}

// -- announcements --------------------------------------------------------------------------------------------------

QCoro::Task<QList<Announcement>> AuthController::fetchAnnouncements()
{
    RestRequest request {
        .url = QUrl(m_config.restBase() + u"/api/v1/announcements"_s),
        .headers = {{"X-App-Key", m_config.appKey.toUtf8()}},
        .connectTimeout = makerTimeout,
    };
    try {
        const RestResponse response = co_await within(this, sendRest(std::move(request)));
        // Stricter than isSuccess(): only 200 counts, and another status gives an empty list
        // without a log line.
        if (response.status != 200)
            co_return QList<Announcement> {};
        const QJsonObject answer = jsonObjectOf(response.body);
        if (answer.value(u"ok") != QJsonValue(true) || !answer.value(u"announcements").isArray())
            co_return QList<Announcement> {};
        QList<Announcement> announcements;
        for (const QJsonValue &element : answer.value(u"announcements").toArray()) {
            if (!element.isObject())
                continue;
            Announcement announcement = announcementFrom(element.toObject());
            // Seen messages are remembered by id, and markSeen ignores an empty one, so a message
            // without an id could never be recorded as shown.
            if (!announcement.id.isEmpty())
                announcements.append(std::move(announcement));
        }
        co_return announcements;
    } catch (const std::exception &failure) {
        qCInfo(lcAuth) << "no announcements:" << failure.what();
    }
    co_return QList<Announcement> {};
}

QSet<QString> AuthController::seenAnnouncementIds() const
{
    // Reads the file again on each call, so callers that test many messages should keep the set.
    const QStringList ids = m_seen.ids();
    return QSet<QString>(ids.begin(), ids.end());
}

void AuthController::markAnnouncementSeen(const QString &id) const { m_seen.markSeen(id); }

// -- version policy -------------------------------------------------------------------------------------------------

QCoro::Task<> AuthController::checkAppVersion()
{
    // Both values are percent-encoded so that a character such as & or + cannot change the query.
    // The values in use give "?current=1.0.42&channel=stable".
    const QUrl url(m_config.restBase() + u"/api/v1/version/check?current="_s
        + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(runningVersion))) + u"&channel="_s
        + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(releaseChannel))));
    RestRequest request {
        .url = url, .headers = {{"X-App-Key", m_config.appKey.toUtf8()}}, .connectTimeout = makerTimeout};
    try {
        const RestResponse response = co_await within(this, sendRest(std::move(request)));
        if (response.status != 200)
            co_return;
        const QJsonObject answer = jsonObjectOf(response.body);
        // Both members must be the boolean true; a text "true" or a 1 does not count. Without an
        // update the method returns early, leaving the stored values alone and listeners uncalled.
        if (answer.value(u"ok") != QJsonValue(true) || answer.value(u"has_update") != QJsonValue(true))
            co_return;
        const QString latest = textMember(answer, "latest_version");
        if (latest.isEmpty())
            co_return;
        m_latestVersion = latest;
        m_updateDownloadUrl = textMember(answer, "download_url");
        m_forceUpdate = answer.value(u"force_update") == QJsonValue(true);
        Q_EMIT changed();
    } catch (const std::exception &failure) {
        qCInfo(lcAuth) << "the version check did not answer:" << failure.what();
    }
}

// -- account deletion -----------------------------------------------------------------------------------------------

QCoro::Task<std::optional<QString>> AuthController::deleteAccount()
{
    // The token is copied before the request, so a session change during the wait does not affect
    // it. The session itself is not ended here.
    const std::optional<QString> accessToken = token();
    if (!accessToken)
        co_return u"Not signed in."_s;
    RestRequest request {
        .method = "POST",
        .url = QUrl(m_config.restBase() + u"/api/v1/delete-account"_s),
        .headers = {{"authorization", "Bearer " + accessToken->toUtf8()}, {"content-type", "application/json"}},
        .body = "{}",
        .connectTimeout = deleteTimeout,
    };
    try {
        const RestResponse response = co_await within(this, sendRest(std::move(request)));
        if (response.status == 404)
            co_return deletionUnavailable;
        QJsonObject answer;
        try {
            answer = jsonObjectOf(response.body);
        } catch (const std::exception &) {
            // An answer that is not JSON did not come from the deletion endpoint in its expected
            // form, so it is treated like a 404.
            co_return deletionUnavailable;
        }
        // Success needs both a 2xx status and ok being true. A 200 with {"ok": false} and no error
        // text falls through to "Account deletion failed (200)."
        if (response.isSuccess() && answer.value(u"ok") == QJsonValue(true))
            co_return std::nullopt;
        const QJsonValue error = answer.value(u"error");
        if (error.isString())
            co_return error.toString();
        co_return u"Account deletion failed (%1)."_s.arg(response.status);
    } catch (...) {
        co_return friendlyErrorText(std::current_exception());
    }
}

} // namespace kivo::auth
