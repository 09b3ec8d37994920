/*
 * Keeps one account session alive over REST calls, with the vault as its stored copy. A session
 * enters through initialize() or setSession(), and a single-shot timer then starts renew(), whose
 * outcome either adopts a new session, schedules a retry or forgets the session. The coroutines
 * give up control at each co_await, so the session may change while a request is under way; a
 * generation number taken before the request tells whether the answer still belongs to the current
 * session. Listeners learn of changes through authStateChanged.
 */
#include "AccountClient.h"

#include "AccountConfig.h"
#include "RestCall.h"
#include "SessionVault.h"
#include "tasks/Tasks.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QUrl>

#include <algorithm>
#include <chrono>

using namespace Qt::StringLiterals;
using kivo::within;

namespace kivo::auth {

namespace {

Q_LOGGING_CATEGORY(lcAccount, "kivo.auth.client")

constexpr auto requestTimeout = std::chrono::seconds(20);
constexpr qint64 firstRetrySeconds = 5;
constexpr qint64 lastRetrySeconds = 300;

// Renew ahead of the expiry by a minute, or by half the lifetime when that is shorter.
qint64 renewalMargin(const AuthSession &session)
{
    // A lifetime of 3600 seconds gives a margin of 60, one of 40 gives 20; without a known
    // lifetime it is 60.
    return session.expiresIn > 0 ? std::min<qint64>(60, session.expiresIn / 2) : 60;
}

// Encodes each segment by itself so that the slashes between them survive: "a b/c" becomes
// "a%20b/c".
QString encodedPath(const QString &path)
{
    QStringList segments = path.split(u'/');
    for (QString &segment : segments)
        segment = QString::fromLatin1(QUrl::toPercentEncoding(segment));
    return segments.join(u'/');
}

} // namespace

AuthError::AuthError(const QString &message, int status) : std::runtime_error(message.toStdString()), m_status(status)
{ }

// The service URL loses its trailing slashes here because every request path is appended with a
// leading one. The clock is the system's until setClock() replaces it.
AccountClient::AccountClient(QString serviceUrl, QString anonKey, SessionVault &vault, QObject *parent)
    : QObject(parent),
      m_serviceUrl(withoutTrailingSlashes(std::move(serviceUrl))),
      m_anonKey(std::move(anonKey)),
      m_vault(vault),
      m_clock([] { return QDateTime::currentSecsSinceEpoch(); })
{
    // Single shot, because each renewal decides from its outcome when the next one is due.
    m_renewTimer.setSingleShot(true);
    connect(
        &m_renewTimer, &QTimer::timeout, this, [this] { kivo::launch(renew(), lcAccount(), "renewing the session"); });
}

AccountClient::~AccountClient() = default;

QList<std::pair<QByteArray, QByteArray>> AccountClient::headers(bool withUserToken) const
{
    // Without a session the bearer falls back to the anon key, even when the user's token was
    // asked for.
    const QString bearer = withUserToken && m_session ? m_session->accessToken : m_anonKey;
    return {
        {"apikey", m_anonKey.toUtf8()},
        {"authorization", "Bearer " + bearer.toUtf8()},
        {"content-type", "application/json"},
    };
}

QCoro::Task<> AccountClient::initialize()
{
    const std::optional<QByteArray> stored = co_await within(this, m_vault.load());
    // Nothing stored means nobody was signed in: no event is sent and no timer started.
    if (!stored)
        co_return;
    std::optional<AuthSession> session = AuthSession::fromJson(QJsonDocument::fromJson(*stored).object(), now());
    if (!session) {
        qCWarning(lcAccount) << "the stored session is unreadable; signed out";
        // Clearing the vault keeps the next start from meeting the same unreadable entry.
        co_await within(this, m_vault.clear());
        co_return;
    }
    ++m_generation;
    m_session = std::move(session);
    Q_EMIT authStateChanged(AuthEvent::sessionRestored);
    // A session that has already expired gets a delay of zero here, so its renewal starts as soon
    // as the event loop runs.
    scheduleRenewal();
}

std::optional<qint64> AccountClient::secondsUntilRefresh() const
{
    if (!m_renewTimer.isActive())
        return std::nullopt;
    // Whole seconds, rounded down: 59,999 ms left reads as 59.
    return m_renewTimer.remainingTime() / 1000;
}

void AccountClient::scheduleRenewal()
{
    m_renewTimer.stop();
    // A session without an expiry time gets no timer and is not renewed by itself.
    if (!m_session || m_session->expiresAt <= 0)
        return;
    // With an expiry at 10000, a margin of 60 and the clock at 9000, the timer runs 940 seconds. A
    // due time in the past is raised to zero.
    const qint64 due = std::max<qint64>(0, m_session->expiresAt - renewalMargin(*m_session) - now());
    m_renewTimer.start(std::chrono::seconds(due));
}

void AccountClient::scheduleRetry()
{
    // The wait doubles with each failure in a row: 5, 10, 20, 40, 80, 160, then 300 seconds, as 5
    // << 6 is 320 and gets capped. Limiting the shift to 6 keeps it from overflowing however long
    // the service is away.
    const qint64 wait = std::min(lastRetrySeconds, firstRetrySeconds << std::min(m_failedRenewals, 6));
    ++m_failedRenewals;
    m_renewTimer.start(std::chrono::seconds(wait));
}

// Only performs the exchange and leaves the client's own session alone; callers pass the result to
// adopt(). An error status throws AuthError with that status, while a success without a usable
// session throws a plain runtime_error, which renew() treats as a failure worth retrying.
QCoro::Task<AuthSession> AccountClient::requestSession(QString refreshToken)
{
    const QJsonObject body {{u"refresh_token"_s, refreshToken}};
    RestRequest request {
        .method = "POST",
        .url = QUrl(m_serviceUrl + u"/auth/v1/token?grant_type=refresh_token"_s),
        .headers = headers(false),
        .body = QJsonDocument(body).toJson(QJsonDocument::Compact),
        .connectTimeout = requestTimeout,
    };
    const RestResponse response = co_await within(this, sendRest(std::move(request)));
    if (!response.isSuccess())
        throw AuthError(serviceErrorText(response.body, response.status), response.status);
    std::optional<AuthSession> session = AuthSession::fromJson(jsonObjectOf(response.body), now());
    if (!session)
        throw std::runtime_error("Sign-in failed: no session was returned.");
    co_return *session;
}

// Memory, generation and timer are updated before the first co_await, so code running during the
// vault write already sees the new session. The event follows the write, so its listeners find the
// session stored.
QCoro::Task<> AccountClient::adopt(AuthSession session, AuthEvent event)
{
    ++m_generation;
    m_failedRenewals = 0;
    m_session = std::move(session);
    scheduleRenewal();
    const QByteArray secret = QJsonDocument(m_session->toJson()).toJson(QJsonDocument::Compact);
    co_await within(this, m_vault.store(secret));
    Q_EMIT authStateChanged(event);
}

QCoro::Task<> AccountClient::setSession(QString refreshToken)
{
    AuthSession session = co_await requestSession(refreshToken);
    co_await adopt(std::move(session), AuthEvent::signedIn);
}

QCoro::Task<> AccountClient::renew()
{
    // One renewal at a time: a second exchange would send the same refresh token again.
    if (m_renewing || !m_session)
        co_return;
    m_renewing = true;
    // Resets the flag on every way out, including the early return and an exception; otherwise no
    // later renewal could start.
    const auto release = qScopeGuard([this] { m_renewing = false; });
    const quint64 generation = m_generation;
    std::optional<AuthSession> renewed;
    bool refused = false;
    try {
        renewed = co_await requestSession(m_session->refreshToken);
    } catch (const AuthError &error) {
        // A refusal (4xx) means the service no longer knows this session; a server error may pass.
        refused = error.status() >= 400 && error.status() < 500;
        qCInfo(lcAccount) << "renewing the session failed (HTTP" << error.status() << ")";
    } catch (const std::exception &failure) {
        qCInfo(lcAccount) << "renewing the session failed:" << failure.what();
    }
    // The session was replaced or forgotten during the request, so this result, good or bad, must
    // not touch the current one.
    if (generation != m_generation)
        co_return;
    if (renewed) {
        co_await adopt(std::move(*renewed), AuthEvent::tokenRefreshed);
    } else if (refused) {
        // Signed out, and everything on this device stays.
        co_await forget();
        Q_EMIT authStateChanged(AuthEvent::signedOut);
    } else {
        // No answer, a server error or an unusable reply: the session stays and the timer tries
        // again.
        scheduleRetry();
    }
}

// Bumping the generation first makes answers still under way stale. The session and timer are gone
// before the vault is awaited, so nothing can renew in between.
QCoro::Task<> AccountClient::forget()
{
    ++m_generation;
    m_session.reset();
    m_renewTimer.stop();
    co_await within(this, m_vault.clear());
}

QCoro::Task<> AccountClient::signOut()
{
    if (m_session) {
        // The request is built while the session still exists, as its headers carry the access
        // token.
        RestRequest request {
            .method = "POST",
            .url = QUrl(m_serviceUrl + u"/auth/v1/logout"_s),
            .headers = headers(true),
            .body = "{}",
            .connectTimeout = requestTimeout,
        };
        try {
            // The response is not examined: whatever status comes back, the local sign-out
            // follows.
            co_await within(this, sendRest(std::move(request)));
        } catch (const std::exception &failure) {
            // The session ends here even when the service cannot be told.
            qCInfo(lcAccount) << "the service was not told of the sign-out:" << failure.what();
        }
    }
    co_await forget();
    Q_EMIT authStateChanged(AuthEvent::signedOut);
}

QCoro::Task<QJsonObject> AccountClient::fetchUser()
{
    if (!m_session)
        throw AuthError(u"Not signed in."_s, 401);
    RestRequest request {
        .url = QUrl(m_serviceUrl + u"/auth/v1/user"_s), .headers = headers(true), .connectTimeout = requestTimeout};
    const quint64 generation = m_generation;
    const RestResponse response = co_await within(this, sendRest(std::move(request)));
    if (!response.isSuccess())
        throw AuthError(serviceErrorText(response.body, response.status), response.status);
    QJsonObject user = jsonObjectOf(response.body);
    // The user is kept only if the session is still the one the request was made with. This
    // changes memory alone: no vault write and no event, unlike updateUserData().
    if (generation == m_generation && m_session)
        m_session->user = user;
    co_return user;
}

QCoro::Task<QJsonObject> AccountClient::updateUserData(QJsonObject data)
{
    if (!m_session)
        throw AuthError(u"Not signed in."_s, 401);
    RestRequest request {
        .method = "PUT",
        .url = QUrl(m_serviceUrl + u"/auth/v1/user"_s),
        .headers = headers(true),
        .body = QJsonDocument(QJsonObject {{u"data"_s, data}}).toJson(QJsonDocument::Compact),
        .connectTimeout = requestTimeout,
    };
    const quint64 generation = m_generation;
    const RestResponse response = co_await within(this, sendRest(std::move(request)));
    if (!response.isSuccess())
        throw AuthError(serviceErrorText(response.body, response.status), response.status);
    QJsonObject user = jsonObjectOf(response.body);
    if (generation == m_generation && m_session) {
        m_session->user = user;
        // The whole session is written again, as the vault holds the user as part of it.
        co_await within(this, m_vault.store(QJsonDocument(m_session->toJson()).toJson(QJsonDocument::Compact)));
        Q_EMIT authStateChanged(AuthEvent::userUpdated);
    }
    co_return user;
}

QCoro::Task<> AccountClient::uploadObject(
    QString bucket, QString path, QByteArray content, QString contentType, QString cacheControl)
{
    if (!m_session)
        throw AuthError(u"Not signed in."_s, 401);
    QList<std::pair<QByteArray, QByteArray>> uploadHeaders = headers(true);
    // headers() always names JSON as the content type; it is taken out so that the object's own
    // type is the only one sent.
    uploadHeaders.removeIf([](const auto &header) { return header.first == "content-type"; });
    uploadHeaders.append({QByteArrayLiteral("content-type"), contentType.toUtf8()});
    uploadHeaders.append({QByteArrayLiteral("cache-control"), cacheControl.toUtf8()});
    uploadHeaders.append({QByteArrayLiteral("x-upsert"), QByteArrayLiteral("true")});
    RestRequest request {
        .method = "POST",
        .url = QUrl(m_serviceUrl + u"/storage/v1/object/"_s + encodedPath(bucket + u'/' + path)),
        .headers = std::move(uploadHeaders),
        .body = std::move(content),
        .connectTimeout = requestTimeout,
    };
    const RestResponse response = co_await within(this, sendRest(std::move(request)));
    if (!response.isSuccess())
        throw AuthError(serviceErrorText(response.body, response.status), response.status);
}

// Only builds the address, with the same encoding as uploadObject(), and needs neither a session
// nor a request.
QString AccountClient::publicObjectUrl(const QString &bucket, const QString &path) const
{
    return m_serviceUrl + u"/storage/v1/object/public/"_s + encodedPath(bucket + u'/' + path);
}

} // namespace kivo::auth
