#pragma once

#include "ProvidedSingleton.h"
#include "auth/AccountRecords.h"
#include "update/UpdateTypes.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kivo::auth {
class AuthController;
}

namespace kivo::l10n {
class AppL10n;
}

namespace kivo::ui {

// The announcement on screen, for the dialog.
struct AnnouncementInfo {
    Q_GADGET
    QML_VALUE_TYPE(announcementInfo)
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString body MEMBER body)
    Q_PROPERTY(QString level MEMBER level)
    Q_PROPERTY(QString url MEMBER url)
    Q_PROPERTY(bool dismissible MEMBER dismissible)

public:
    QString id;
    QString title;
    QString body;
    QString level;
    QString url;
    bool dismissible = true;
};

// The account for the screens: whether a session exists, the sign-in steps, the version policy, the maker's
// announcements one at a time, and sign-out. Results of the steps arrive as signals.
class AuthScope : public QObject, public ProvidedSingleton<AuthScope> {
    Q_OBJECT
    QML_NAMED_ELEMENT(Auth)
    QML_SINGLETON

    Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString email READ email NOTIFY changed)
    Q_PROPERTY(bool mustForceUpdate READ mustForceUpdate NOTIFY changed)
    Q_PROPERTY(QString latestVersion READ latestVersion NOTIFY changed)
    // The announcement to show now; hasAnnouncement is false when none waits.
    Q_PROPERTY(bool hasAnnouncement READ hasAnnouncement NOTIFY announcementChanged)
    Q_PROPERTY(kivo::ui::AnnouncementInfo announcement READ announcement NOTIFY announcementChanged)
    // The installer download of the last offer: "" before any, then "connecting", "downloading", "verifying",
    // "ready" or "failed" (with the text to show unchanged). The total is -1 while the server has not said it.
    Q_PROPERTY(QString updatePhase READ updatePhase NOTIFY updateDownloadChanged)
    Q_PROPERTY(double updateReceived READ updateReceived NOTIFY updateDownloadChanged)
    Q_PROPERTY(double updateTotal READ updateTotal NOTIFY updateDownloadChanged)
    Q_PROPERTY(QString updateError READ updateError NOTIFY updateDownloadChanged)

public:
    // `l10n` words the failures the scope itself reports.
    AuthScope(auth::AuthController &auth, const l10n::AppL10n &l10n, QObject *parent = nullptr);

    bool signedIn() const;
    bool busy() const;
    QString email() const;
    bool mustForceUpdate() const;
    QString latestVersion() const;
    bool hasAnnouncement() const { return !m_announcements.isEmpty(); }
    AnnouncementInfo announcement() const;
    QString updatePhase() const { return m_updatePhase; }
    double updateReceived() const { return static_cast<double>(m_updateReceived); }
    double updateTotal() const { return static_cast<double>(m_updateTotal); }
    QString updateError() const { return m_updateError; }

    // The number as every request sends it (blanks and hyphens removed, +86 before a mainland mobile number).
    Q_INVOKABLE QString normalizedPhone(const QString &entered) const;
    // Asks for a code for the normalised number; codeRequestFinished follows.
    Q_INVOKABLE void sendCode(const QString &enteredPhone);
    // Verifies the code; verifyFinished follows (a success also changes signedIn).
    Q_INVOKABLE void verify(const QString &enteredPhone, const QString &code);
    Q_INVOKABLE void signOut();
    // Asks the service to disable the account; deleteAccountFinished follows. Signing out is left to the caller,
    // which closes its screen first.
    Q_INVOKABLE void deleteAccount();

    // "Update now": the offer of the download address the version check gave, else the download page.
    Q_INVOKABLE void updateNow();
    Q_INVOKABLE void openHomepage();
    // Asks the maker's server for a newer release; updateOffer follows, with an empty map when there is none.
    Q_INVOKABLE void checkForUpdate();
    // Downloads the installer of the last offer; the update* properties follow it. While one download runs a second
    // call only shows it: two downloads of one release must not write the same partial file.
    Q_INVOKABLE void startDownload();

    // Once per shell: fetches the announcements and queues those this installation has not shown.
    Q_INVOKABLE void showAnnouncements();
    // The one on screen was closed: it is marked seen and the next one, if any, follows.
    Q_INVOKABLE void closeAnnouncement();
    Q_INVOKABLE void openAnnouncementLink();
    // The shell is gone (signed out, update forced): what is queued is not shown.
    Q_INVOKABLE void forgetAnnouncements();

Q_SIGNALS:
    void changed();
    void announcementChanged();
    void codeRequestFinished(const QString &error, const QString &message);
    void verifyFinished(const QString &error, const QString &message);
    // An empty error means the account is deleted.
    void deleteAccountFinished(const QString &error);
    // version, downloadUrl, notes and forceUpdate of the release on offer.
    void updateOffer(const QVariantMap &offer);
    void updateDownloadChanged();

private:
    QCoro::Task<> requestCode(QString phone);
    QCoro::Task<> verifyCode(QString phone, QString code);
    QCoro::Task<> queueAnnouncements();
    QCoro::Task<> requestDeletion();
    QCoro::Task<> findUpdate();
    QCoro::Task<> downloadUpdate(update::UpdateOffer offer);
    void setUpdatePhase(const QString &phase, const QString &error = {});
    bool isDownloading() const;

    auth::AuthController &m_auth;
    const l10n::AppL10n &m_l10n;
    QList<auth::Announcement> m_announcements;
    // Bumped by forgetAnnouncements, so that a fetch under way for a shell that is gone queues nothing.
    int m_shellGeneration = 0;
    std::optional<update::UpdateOffer> m_offer;
    QString m_updatePhase;
    qint64 m_updateReceived = 0;
    qint64 m_updateTotal = -1;
    QString m_updateError;
};

} // namespace kivo::ui
