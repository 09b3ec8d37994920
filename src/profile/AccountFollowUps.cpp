/*
 * Handles two signals from the account. A new sign-in, seen through SignInEdge, starts a profile
 * merge and arms the timer for the version check. A change of the account goes through follow(),
 * which stops that timer when signed out and otherwise compares the server's avatar address with
 * the stored one. Both paths save through the same settings store, by copying the current settings
 * and replacing only profile fields. A failed save is logged and goes no further.
 */
#include "AccountFollowUps.h"

#include "auth/AuthController.h"
#include "state/store/AppSettingsStore.h"
#include "tasks/Tasks.h"

#include <QLoggingCategory>

using namespace Qt::StringLiterals;

namespace kivo::profile {

using auth::AuthController;
using auth::ServerProfileSnapshot;

namespace {

Q_LOGGING_CATEGORY(lcFollowUps, "kivo.profile.followups")

} // namespace

AccountFollowUps::AccountFollowUps(AuthController &auth, state::AppSettingsStore &settings,
    std::chrono::milliseconds versionCheckDelay, QObject *parent)
    : QObject(parent), m_auth(auth), m_settings(settings)
{
    m_versionCheck.setSingleShot(true);
    m_versionCheck.setInterval(versionCheckDelay);
    connect(&m_versionCheck, &QTimer::timeout, this,
        [this] { kivo::launch(m_auth.checkAppVersion(), lcFollowUps(), "the version check"); });
    // Made first, so that a sign-in's follow-ups start before what every change brings.
    m_signIns = std::make_unique<auth::SignInEdge>(m_auth, [this] { signedIn(); });
    connect(&m_auth, &AuthController::changed, this, &AccountFollowUps::follow);
    // The signal reports only later changes, so a session that already exists at construction is
    // handled by this direct call.
    follow();
}

void AccountFollowUps::signedIn()
{
    kivo::launch(hydrateProfile(), lcFollowUps(), "taking the server profile");
    // Starting a running timer begins its delay again, so two sign-ins in quick succession lead to
    // one check.
    m_versionCheck.start();
}

void AccountFollowUps::follow()
{
    if (!m_auth.isSignedIn()) {
        m_versionCheck.stop();
        return;
    }
    restoreAvatarUrl();
}

QCoro::Task<> AccountFollowUps::hydrateProfile()
{
    if (!m_auth.isSignedIn())
        co_return;
    const state::AppSettings before = m_settings.settings();
    const ServerProfileSnapshot server = co_await kivo::within(this, m_auth.fetchServerProfile());
    // Local name and birthday win when they say anything; the server's avatar wins when it has one.
    const state::AppSettings current = m_settings.settings();
    // A local "Ann" stays when the server says "Anna"; a local name of blanks only gives way to
    // the server's.
    const QString name = !before.displayName.trimmed().isEmpty() ? before.displayName : server.displayName;
    const QString birthday = !before.birthday.trimmed().isEmpty() ? before.birthday : server.birthday;
    const QString avatarUrl = !server.avatarUrl.isEmpty() ? server.avatarUrl : before.avatarUrl;
    if (name == before.displayName && birthday == before.birthday && avatarUrl == before.avatarUrl)
        co_return;
    // Built on the settings read after the wait, so changes made meanwhile to fields other than
    // these three are kept.
    if (auto error
        = m_settings.save(current.copyWith({.displayName = name, .birthday = birthday, .avatarUrl = avatarUrl})))
        qCWarning(lcFollowUps).noquote() << "the server profile was not kept:" << *error;
}

void AccountFollowUps::restoreAvatarUrl()
{
    const QString serverAvatar = m_auth.serverAvatarUrl().value_or(QString());
    if (serverAvatar.isEmpty() || serverAvatar == m_settings.settings().avatarUrl)
        return;
    // After the current event, as the screens finish reacting to the change that brought it.
    QTimer::singleShot(0, this, [this, serverAvatar] {
        // Checked again because a sign-out or another save can come between queueing this and
        // running it.
        if (!m_auth.isSignedIn() || serverAvatar == m_settings.settings().avatarUrl)
            return;
        if (auto error = m_settings.save(m_settings.settings().copyWith({.avatarUrl = serverAvatar})))
            qCWarning(lcFollowUps).noquote() << "the server avatar was not kept:" << *error;
    });
}

} // namespace kivo::profile
