#pragma once

#include "AuthSession.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>
#include <stdexcept>

namespace kivo::auth {

class SessionVault;

enum class AuthEvent { sessionRestored, signedIn, signedOut, tokenRefreshed, userUpdated };

// The account service refused a request; its message is one line for the user.
class AuthError : public std::runtime_error {
public:
    AuthError(const QString &message, int status);
    int status() const { return m_status; }

private:
    int m_status;
};

// The client of the account service's REST interface (the auth and storage servers): it owns the session, restores
// it from the vault at start, renews it before the access token expires, and reports every change as an event.
class AccountClient : public QObject {
    Q_OBJECT

public:
    using Clock = std::function<qint64()>; // seconds since the epoch

    AccountClient(QString serviceUrl, QString anonKey, SessionVault &vault, QObject *parent = nullptr);
    ~AccountClient() override;

    void setClock(Clock clock) { m_clock = std::move(clock); }

    // Reads the stored session back. An expired one is kept and renewed in the background: a start without the
    // network still opens signed in, and a refresh token the service refuses signs out cleanly.
    QCoro::Task<> initialize();

    const std::optional<AuthSession> &session() const { return m_session; }
    QJsonObject user() const { return m_session ? m_session->user : QJsonObject {}; }

    // Exchanges a refresh token for a session, keeps it and reports the sign-in. Throws AuthError when refused.
    QCoro::Task<> setSession(QString refreshToken);
    // Ends the session with the service (best effort) and forgets it here.
    QCoro::Task<> signOut();

    // The current user, asked afresh; the session keeps it. Throws AuthError when refused.
    QCoro::Task<QJsonObject> fetchUser();
    // Merges `data` into the user's metadata. Throws AuthError when refused.
    QCoro::Task<QJsonObject> updateUserData(QJsonObject data);
    // Stores an object in a storage bucket, replacing one at the same path. Throws AuthError when refused.
    QCoro::Task<> uploadObject(
        QString bucket, QString path, QByteArray content, QString contentType, QString cacheControl);
    QString publicObjectUrl(const QString &bucket, const QString &path) const;

    // When the next renewal is due, in seconds from now; for tests.
    std::optional<qint64> secondsUntilRefresh() const;

Q_SIGNALS:
    void authStateChanged(kivo::auth::AuthEvent event);

private:
    // Exchanges a refresh token for a new session (the service rotates the refresh token).
    QCoro::Task<AuthSession> requestSession(QString refreshToken);
    QCoro::Task<> adopt(AuthSession session, AuthEvent event);
    QCoro::Task<> renew();
    void scheduleRenewal();
    void scheduleRetry();
    QCoro::Task<> forget();
    QList<std::pair<QByteArray, QByteArray>> headers(bool withUserToken) const;
    qint64 now() const { return m_clock(); }

    QString m_serviceUrl;
    QString m_anonKey;
    SessionVault &m_vault;
    Clock m_clock;
    std::optional<AuthSession> m_session;
    // Bumped whenever the session is replaced or forgotten, so a renewal that was under way cannot bring back an
    // older one.
    quint64 m_generation = 0;
    bool m_renewing = false;
    int m_failedRenewals = 0;
    QTimer m_renewTimer;
};

} // namespace kivo::auth
