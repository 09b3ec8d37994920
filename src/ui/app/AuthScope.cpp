/*
 * Puts sign-in, account deletion, update and announcement operations behind plain calls and
 * signals. Getters read straight from the auth controller, while longer operations start a
 * coroutine through launch and mostly answer with a signal. These coroutines await through
 * within(this, ...), so none of them resumes once the scope is destroyed. Two pieces of state
 * outlast a call: the announcement queue with its generation counter, and the update offer with
 * its download phase and byte counts.
 */
#include "AuthScope.h"

#include "auth/AuthController.h"
#include "l10n/AppL10n.h"
#include "platform/WindowPlatform.h"
#include "tasks/Tasks.h"
#include "update/ReleaseUpdater.h"

#include <QLoggingCategory>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace kivo::ui {

namespace {

Q_LOGGING_CATEGORY(lcAuthScope, "kivo.ui.auth")

} // namespace

AuthScope::AuthScope(auth::AuthController &auth, const l10n::AppL10n &l10n, QObject *parent)
    : QObject(parent), m_auth(auth), m_l10n(l10n)
{
    connect(&m_auth, &auth::AuthController::changed, this, &AuthScope::changed);
}

bool AuthScope::signedIn() const { return m_auth.isSignedIn(); }
bool AuthScope::busy() const { return m_auth.busy(); }
QString AuthScope::email() const { return m_auth.email().trimmed(); }
bool AuthScope::mustForceUpdate() const { return m_auth.mustForceUpdate(); }
QString AuthScope::latestVersion() const { return m_auth.latestVersion(); }

// The head of the queue is the announcement on show; an empty queue gives a default-constructed
// value.
AnnouncementInfo AuthScope::announcement() const
{
    if (m_announcements.isEmpty())
        return {};
    const auth::Announcement &shown = m_announcements.constFirst();
    return {shown.id, shown.title, shown.body, shown.level, shown.url, shown.dismissible};
}

QString AuthScope::normalizedPhone(const QString &entered) const { return auth::normalizedPhone(entered); }

void AuthScope::sendCode(const QString &enteredPhone)
{
    kivo::launch(requestCode(auth::normalizedPhone(enteredPhone)), lcAuthScope(), "asking for a sign-in code");
}

void AuthScope::verify(const QString &enteredPhone, const QString &code)
{
    kivo::launch(verifyCode(auth::normalizedPhone(enteredPhone), code), lcAuthScope(), "verifying a sign-in code");
}

// The phone is taken by value because the caller passes a temporary, which is gone once this
// coroutine suspends and control returns.
QCoro::Task<> AuthScope::requestCode(QString phone)
{
    const auth::AuthResult result = co_await kivo::within(this, m_auth.sendPhoneOtp(phone));
    // An absent error or message goes out as an empty string, so listeners test for emptiness.
    Q_EMIT codeRequestFinished(result.error.value_or(QString()), result.message.value_or(QString()));
}

QCoro::Task<> AuthScope::verifyCode(QString phone, QString code)
{
    const auth::AuthResult result = co_await kivo::within(this, m_auth.verifyPhoneOtp(phone, code));
    Q_EMIT verifyFinished(result.error.value_or(QString()), result.message.value_or(QString()));
}

void AuthScope::signOut()
{
    // Comes before the sign-out starts, so that an announcement fetch still in flight finds a
    // newer generation and queues nothing.
    forgetAnnouncements();
    kivo::launch(m_auth.signOut(), lcAuthScope(), "signing out");
}

void AuthScope::deleteAccount() { kivo::launch(requestDeletion(), lcAuthScope(), "deleting the account"); }

QCoro::Task<> AuthScope::requestDeletion()
{
    const std::optional<QString> error = co_await kivo::within(this, m_auth.deleteAccount());
    Q_EMIT deleteAccountFinished(error.value_or(QString()));
}

void AuthScope::updateNow()
{
    // The release updater offers a verified installer where there is one; without it the browser takes over.
    const QString address
        = m_auth.updateDownloadUrl().isEmpty() ? m_auth.config().downloadPageUrl : m_auth.updateDownloadUrl();
    platform::openExternalUrl(address);
}

void AuthScope::checkForUpdate() { kivo::launch(findUpdate(), lcAuthScope(), "checking for an update"); }

QCoro::Task<> AuthScope::findUpdate()
{
    const std::optional<update::UpdateOffer> offer = co_await kivo::within(this,
        update::ReleaseUpdater::checkForUpdate({.restBase = m_auth.config().restBase(),
            .appKey = m_auth.config().appKey,
            .runningVersion = QString::fromLatin1(auth::runningVersion),
            .channel = QString::fromLatin1(auth::releaseChannel)}));
    // Stays empty when no offer was found; the signal below is sent in both cases, so listeners
    // learn that the check has ended.
    QVariantMap shown;
    if (offer) {
        // A download under way keeps the offer it started with, so that its dialog and its result agree.
        if (!m_offer || !isDownloading())
            m_offer = offer;
        shown = {{u"version"_s, offer->version}, {u"downloadUrl"_s, offer->downloadUrl}, {u"notes"_s, offer->notes},
            {u"forceUpdate"_s, offer->forceUpdate}};
    }
    Q_EMIT updateOffer(shown);
}

bool AuthScope::isDownloading() const
{
    // Other phases, such as ready and failed, let startDownload begin again.
    return m_updatePhase == u"connecting"_s || m_updatePhase == u"downloading"_s || m_updatePhase == u"verifying"_s;
}

void AuthScope::startDownload()
{
    if (!m_offer || isDownloading())
        return;
    // The coroutine gets its own copy of the offer and runs at once up to its first suspension, so
    // the phase is already "connecting" when this returns and a second call is turned away above.
    kivo::launch(downloadUpdate(*m_offer), lcAuthScope(), "downloading the update");
}

void AuthScope::setUpdatePhase(const QString &phase, const QString &error)
{
    m_updatePhase = phase;
    m_updateError = error;
    Q_EMIT updateDownloadChanged();
}

QCoro::Task<> AuthScope::downloadUpdate(update::UpdateOffer offer)
{
    // The counts are reset before the phase is set, because setUpdatePhase sends the signal on
    // which listeners read all of them.
    m_updateReceived = 0;
    m_updateTotal = -1;
    setUpdatePhase(u"connecting"_s);
    // The download runs to its end even if this scope is destroyed, and within() guards only the
    // awaiting coroutine, so the progress callback needs its own check.
    const QPointer<AuthScope> self(this);
    auto onProgress = [self](qint64 received, std::optional<qint64> total) {
        if (!self)
            return;
        self->m_updateReceived = received;
        // -1 stands for an unannounced length. With 1000 bytes announced, 400 received gives
        // "downloading" and 1000 gives "verifying"; with no length the phase stays "downloading"
        // until the task ends.
        self->m_updateTotal = total.value_or(-1);
        // The whole body is on disk once the count reaches the announced length: what remains is the checksum.
        self->setUpdatePhase(total && received == *total ? u"verifying"_s : u"downloading"_s);
    };
    // A failed download ends here as the "failed" phase instead of reaching launch's log; leaving
    // the busy phases is what permits another try.
    try {
        co_await kivo::within(this, update::ReleaseUpdater::download(std::move(offer), std::move(onProgress)));
        setUpdatePhase(u"ready"_s);
    } catch (const update::UpdateException &refused) {
        setUpdatePhase(u"failed"_s, refused.message());
    } catch (...) {
        setUpdatePhase(u"failed"_s, m_l10n.updateUnexpectedFailure());
    }
}

void AuthScope::openHomepage() { platform::openExternalUrl(m_auth.config().downloadPageUrl); }

void AuthScope::showAnnouncements() { kivo::launch(queueAnnouncements(), lcAuthScope(), "showing the announcements"); }

QCoro::Task<> AuthScope::queueAnnouncements()
{
    // Remembered before the wait: if it was 3 and forgetAnnouncements made it 4 meanwhile, the
    // fetched list is dropped.
    const int generation = m_shellGeneration;
    const QList<auth::Announcement> announcements = co_await kivo::within(this, m_auth.fetchAnnouncements());
    if (announcements.isEmpty() || generation != m_shellGeneration)
        co_return;
    // Read after the wait, so that an announcement closed during the fetch already counts as seen.
    const QSet<QString> seen = m_auth.seenAnnouncementIds();
    const bool wasEmpty = m_announcements.isEmpty();
    for (const auth::Announcement &announcement : announcements)
        if (!seen.contains(announcement.id))
            m_announcements.append(announcement);
    // Appending to a queue that had entries leaves its head, the one on show, unchanged, so no
    // signal is due.
    if (wasEmpty && !m_announcements.isEmpty())
        Q_EMIT announcementChanged();
}

void AuthScope::closeAnnouncement()
{
    if (m_announcements.isEmpty())
        return;
    // The entry leaves the queue before the signal, so a listener calling announcement() gets the
    // next one, or an empty value after the last.
    m_auth.markAnnouncementSeen(m_announcements.takeFirst().id);
    Q_EMIT announcementChanged();
}

void AuthScope::openAnnouncementLink()
{
    if (!m_announcements.isEmpty() && !m_announcements.constFirst().url.isEmpty())
        platform::openExternalUrl(m_announcements.constFirst().url);
}

void AuthScope::forgetAnnouncements()
{
    // Raised even when the queue is empty, since a fetch may still be waiting to fill it.
    ++m_shellGeneration;
    if (m_announcements.isEmpty())
        return;
    m_announcements.clear();
    Q_EMIT announcementChanged();
}

} // namespace kivo::ui
