/*
 * Saves a profile draft in a fixed order: upload the picture, store the record, then start the
 * sends to the server and the paired devices. The upload is awaited because the address it returns
 * goes into both the stored record and the server's copy. The two sends are launched without
 * waiting for them, so the result tells nothing about how they end.
 */
#include "ProfileActions.h"

#include "auth/AuthController.h"
#include "state/link/DeviceIdentity.h"
#include "state/link/PairingController.h"
#include "state/store/AppSettingsStore.h"
#include "tasks/Tasks.h"

#include <QLoggingCategory>

namespace kivo::profile {

using state::AppSettingsStore;
using state::PairingController;

namespace {

Q_LOGGING_CATEGORY(lcProfile, "kivo.profile")

} // namespace

ProfileActions::ProfileActions(
    AppSettingsStore &settings, PairingController *pairing, auth::AuthController *account, QObject *parent)
    : QObject(parent), m_settings(settings), m_pairing(pairing), m_account(account)
{ }

QCoro::Task<ProfileSaved> ProfileActions::save(ProfileDraft draft)
{
    ProfileSaved saved;
    saved.avatarUrl = draft.avatarUrl;
    if (m_account && !draft.avatarPath.trimmed().isEmpty()) {
        const std::optional<QString> uploaded = co_await within(this, m_account->uploadAvatar(draft.avatarPath));
        // Without an uploaded address the draft's own one stays in place, and the rest of the
        // profile is still saved.
        if (uploaded)
            saved.avatarUrl = *uploaded;
        else
            saved.avatarUploadFailed = m_account->isSignedIn();
    }
    // Normalized before the save, so the settings and the caller receive the same device name.
    saved.deviceName = state::normalizeDeviceDisplayName(draft.deviceName);
    const QString displayName = draft.displayName.trimmed();
    const QString birthday = draft.birthday.trimmed();

    if (const auto error = m_settings.save(m_settings.settings().copyWith({.displayName = displayName,
            .birthday = birthday,
            .avatarPath = draft.avatarPath,
            .avatarUrl = saved.avatarUrl,
            .deviceName = saved.deviceName})))
        qCWarning(lcProfile) << "cannot save the profile:" << *error;

    // The server keeps the profile on a best-effort basis: its answer changes nothing here.
    if (m_account)
        launch(m_account->syncProfileToServer(saved.avatarUrl, birthday, displayName), lcProfile(),
            "sending the profile to the server");
    if (m_pairing)
        launch(m_pairing->broadcastProfile(), lcProfile(), "announcing the profile to the paired devices");
    co_return saved;
}

} // namespace kivo::profile
