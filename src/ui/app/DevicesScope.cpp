/*
 * Connects the devices panel to discovery, pairing, settings and the LAN link, and feeds the two
 * list models it owns. Network requests from QML start a coroutine and return at once; the outcome
 * arrives later as a signal. A device is looked up by fingerprint in the nearby list when the
 * coroutine starts, so one that has left the list ends in an error signal, not a network call. A
 * successful pair request also leaves a fingerprint and alias behind, which a later change of the
 * paired devices turns into the confirmation.
 */
#include "DevicesScope.h"

#include "l10n/AppL10n.h"
#include "models/NearbyDeviceModel.h"
#include "models/PairedDeviceModel.h"
#include "state/actions/DeviceActions.h"
#include "state/link/DeviceIdentity.h"
#include "state/link/DiscoveryController.h"
#include "state/link/LanLink.h"
#include "state/link/PairedDevices.h"
#include "state/link/PairingController.h"
#include "state/store/AppSettingsStore.h"
#include "tasks/Tasks.h"

#include <QFileInfo>
#include <QLoggingCategory>

#include <utility>

using namespace Qt::StringLiterals;

namespace kivo::ui {

namespace {

Q_LOGGING_CATEGORY(lcDevicesPanel, "kivo.ui.devices")

} // namespace

DevicesScope::DevicesScope(state::DiscoveryController &discovery, state::PairingController &pairing,
    state::PairedDevices &devices, state::DeviceActions &actions, state::AppSettingsStore &settings,
    state::LanLink &link, const l10n::AppL10n &l10n, QString downloadPageUrl, QObject *parent)
    : QObject(parent),
      m_discovery(discovery),
      m_pairing(pairing),
      m_devices(devices),
      m_actions(actions),
      m_settings(settings),
      m_link(link),
      m_l10n(l10n),
      m_downloadPageUrl(std::move(downloadPageUrl)),
      m_nearby(std::make_unique<NearbyDeviceModel>(discovery, devices, pairing)),
      m_paired(std::make_unique<PairedDeviceModel>(devices, discovery, pairing)),
      m_alias(discovery.identity().alias)
{
    // Needs both models to exist, as it writes the names into them; the connection below repeats
    // it when the language changes.
    followLanguage();
    connect(&m_l10n, &l10n::AppL10n::changed, this, &DevicesScope::followLanguage);
    // Forwarded for any settings change, so QML may reread the device name and find it the same.
    connect(&m_settings, &state::AppSettingsStore::changed, this, &DevicesScope::deviceNameChanged);
    // The request and the confirmation are separate events: a request that went through only
    // records whom to wait for, and this handler checks the awaited device on each change of the
    // paired list. Being listed is not enough; until a certificate fingerprint is stored, the wait
    // goes on.
    connect(&m_devices, &state::PairedDevices::changed, this, [this] {
        if (m_awaitedFingerprint.isEmpty())
            return;
        const auto paired = m_devices.find(m_awaitedFingerprint);
        if (!paired || paired->certSha256.value_or(QString()).isEmpty())
            return;
        // Both awaited fields are emptied before the signal's receivers run, so a receiver that
        // starts another pair request does not have its new wait wiped, and later changes do not
        // confirm the same device twice.
        m_awaitedFingerprint.clear();
        Q_EMIT pairingConfirmed(std::exchange(m_awaitedAlias, QString()));
    });
    // A new name reaches discovery a moment after the settings: the identity refresh runs after the save.
    connect(&m_discovery, &state::DiscoveryController::changed, this, [this] {
        // Discovery also reports changes that leave the name alone. Comparing with the last alias
        // seen keeps those from making QML reread the identity.
        if (m_discovery.identity().alias == m_alias)
            return;
        m_alias = m_discovery.identity().alias;
        Q_EMIT identityChanged();
    });
}

DevicesScope::~DevicesScope() = default;

void DevicesScope::followLanguage()
{
    const GenericDeviceNames names {
        .mobile = m_l10n.mobileDevice(),
        .desktop = m_l10n.desktopDevice(),
        .server = m_l10n.serverDevice(),
        .other = m_l10n.kivoDevice(),
        .paired = m_l10n.pairedDeviceName(),
    };
    m_nearby->setGenericNames(names);
    m_paired->setGenericNames(names);
}

QString DevicesScope::thisDeviceAlias() const { return m_discovery.identity().alias; }

QString DevicesScope::deviceName() const { return m_settings.settings().deviceName; }

QString DevicesScope::downloadPageUrl() const { return m_downloadPageUrl; }

bool DevicesScope::saveRecognitionName(const QString &text)
{
    // The saved text is the normalized one, which can differ from what was typed. A failure's
    // reason goes to the log only; the caller just gets false.
    const QString name = state::normalizeDeviceDisplayName(text);
    if (const auto error = m_settings.save(m_settings.settings().copyWith({.deviceName = name}))) {
        qCWarning(lcDevicesPanel, "saving the device name failed: %s", qUtf8Printable(*error));
        return false;
    }
    return true;
}

void DevicesScope::refresh() { kivo::launch(m_discovery.refresh(), state::lcDiscovery(), "discovery refresh"); }

void DevicesScope::sendFile(const QString &fingerprint, const QString &path)
{
    kivo::launch(push(fingerprint, path), lcDevicesPanel(), "sending a file from the devices panel");
}

// The strings are taken by value because a coroutine outlives the call that launched it, and
// references to the caller's strings could dangle after the first suspension. The other two
// coroutines here do the same.
QCoro::Task<> DevicesScope::push(QString fingerprint, QString path)
{
    const QString fileName = QFileInfo(path).fileName();
    const std::optional<state::LanDevice> device = m_nearby->device(fingerprint);
    if (!device) {
        // The file name is still reported so the screen can say which file was not sent; the alias
        // is empty because no device was found to name.
        Q_EMIT fileSendFinished(fileName, QString(), m_l10n.deviceGone());
        co_return;
    }
    state::PushOptions options;
    // The pin is looked up by fingerprint and travels with the options, so it must be set before
    // the transfer starts.
    options.pin = m_devices.pinnedCertificate(fingerprint);
    const state::SendResult sent
        = co_await m_link.sendFile(device->ip, device->port, m_discovery.identity(), path, options).within(this);
    Q_EMIT fileSendFinished(fileName, device->alias, sent.error.value_or(QString()));
}

void DevicesScope::requestPair(const QString &fingerprint)
{
    kivo::launch(askToPair(fingerprint), lcDevicesPanel(), "pair request");
}

QCoro::Task<> DevicesScope::askToPair(QString fingerprint)
{
    const std::optional<state::LanDevice> device = m_nearby->device(fingerprint);
    if (!device) {
        Q_EMIT pairRequestFinished(QString(), QString(), m_l10n.deviceGone());
        co_return;
    }
    const state::PairRequestOutcome outcome = co_await kivo::within(this, m_pairing.requestPair(*device));
    if (!outcome.error) {
        // Only a request without an error replaces the awaited device, so a failed one leaves an
        // earlier wait in place. There is room for one: after asking A and then B successfully,
        // only B's confirmation is signalled.
        m_awaitedFingerprint = device->fingerprint;
        m_awaitedAlias = device->alias;
    }
    Q_EMIT pairRequestFinished(device->alias, outcome.verificationCode, outcome.error.value_or(QString()));
}

void DevicesScope::addByAddress(const QString &text)
{
    kivo::launch(probeAddress(text), lcDevicesPanel(), "adding a device by address");
}

QCoro::Task<> DevicesScope::probeAddress(QString text)
{
    const std::optional<QString> error = co_await kivo::within(this, m_discovery.addByAddress(text));
    Q_EMIT addByAddressFinished(error.value_or(QString()));
}

void DevicesScope::renameDevice(double deviceId, const QString &name)
{
    // Ids cross QML as doubles, which hold whole numbers exactly up to 2^53; the cast restores the
    // integer the actions take. Unpairing and the sync switch do likewise.
    m_actions.rename(std::int64_t(deviceId), name);
}

void DevicesScope::unpair(double deviceId) { m_actions.revoke(std::int64_t(deviceId)); }

void DevicesScope::setSyncEnabled(double deviceId, bool enabled)
{
    m_actions.setSyncEnabled(std::int64_t(deviceId), enabled);
}

} // namespace kivo::ui
