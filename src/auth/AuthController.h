#pragma once

#include "AccountConfig.h"
#include "AccountRecords.h"
#include "AuthSession.h"
#include "SeenAnnouncements.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>

#include <functional>
#include <optional>

namespace kivo::auth {

class AccountClient;

// The application's one view of the user's account: the session, the two-step SMS sign-in, sign-out, the profile
// kept at the account service, the maker's announcements, the version policy and account deletion. A change
// notifier: `changed()` follows every event of the client's session stream and every change of its own state.
class AuthController : public QObject {
    Q_OBJECT

public:
    AuthController(
        AccountClient &client, AccountConfig config, const QString &supportFolder, QObject *parent = nullptr);

    const std::optional<AuthSession> &session() const;
    bool isSignedIn() const { return session().has_value(); }
    QJsonObject user() const;
    QString email() const;
    bool busy() const { return m_busy > 0; }
    const AccountConfig &config() const { return m_config; }

    // The phone comes normalised (see normalizedPhone); it is only trimmed here.
    QCoro::Task<AuthResult> sendPhoneOtp(QString phone);
    QCoro::Task<AuthResult> verifyPhoneOtp(QString phone, QString code);
    QCoro::Task<> signOut();

    std::optional<QString> serverDisplayName() const { return metadataText("display_name"); }
    std::optional<QString> serverBirthday() const { return metadataText("birthday"); }
    std::optional<QString> serverAvatarUrl() const { return metadataText("avatar_url"); }
    QCoro::Task<ServerProfileSnapshot> fetchServerProfile();
    QCoro::Task<> syncProfileToServer(QString avatarUrl, QString birthday, QString displayName);
    QCoro::Task<std::optional<QString>> uploadAvatar(QString path);

    QCoro::Task<QList<Announcement>> fetchAnnouncements();
    QSet<QString> seenAnnouncementIds() const;
    void markAnnouncementSeen(const QString &id) const;

    QCoro::Task<> checkAppVersion();
    bool mustForceUpdate() const { return m_forceUpdate; }
    QString latestVersion() const { return m_latestVersion; }
    QString updateDownloadUrl() const { return m_updateDownloadUrl; }

    // Nothing on success, otherwise the text to show.
    QCoro::Task<std::optional<QString>> deleteAccount();

    // The access token sent as the bearer credential of account calls; nothing without a session.
    std::optional<QString> token() const;

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<AuthResult> guard(QCoro::Task<AuthResult> action);
    QCoro::Task<AuthResult> requestCode(QString phone);
    QCoro::Task<AuthResult> verifyCode(QString phone, QString code);
    std::optional<QString> metadataText(const char *key) const;
    QList<std::pair<QByteArray, QByteArray>> smsHeaders() const;

    AccountClient &m_client;
    AccountConfig m_config;
    SeenAnnouncements m_seen;
    // Counts the sign-in steps under way: each sets and clears the flag for itself.
    int m_busy = 0;
    bool m_forceUpdate = false;
    QString m_latestVersion;
    QString m_updateDownloadUrl;
};

// The number every request uses: blanks and hyphens removed, and an 11-digit mainland-China mobile number (1 and ten
// more digits) given the +86 prefix; anything else unchanged.
QString normalizedPhone(const QString &entered);

} // namespace kivo::auth
