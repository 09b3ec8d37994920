#include "PairingController.h"

#include "platform/LocalAddress.h"
#include "state/Tasks.h"
#include "state/link/DiscoveryController.h"
#include "state/link/PeerPayload.h"
#include "state/link/SentinelTransport.h"
#include "state/store/AppSettingsStore.h"
#include "state/store/ChatStore.h"
#include "state/store/DeviceIdentity.h"

#include <QCoroTimer>

using namespace Qt::StringLiterals;

namespace kivo::state {

Q_LOGGING_CATEGORY(lcPairing, "kivo.link.pairing")

PairingController::PairingController(ChatStore &store, DiscoveryController &discovery, AppSettingsStore &settings,
    LanLink &link, QString supportFolder, Delay delay, QObject *parent)
    : QObject(parent),
      m_store(store),
      m_discovery(discovery),
      m_settings(settings),
      m_link(link),
      m_supportFolder(std::move(supportFolder)),
      m_delay(std::move(delay))
{
    if (!m_delay)
        m_delay = [](std::chrono::milliseconds wait) -> QCoro::Task<> { co_await QCoro::sleepFor(wait); };
}

std::optional<PairRequest> PairingController::current() const
{
    return m_requests.isEmpty() ? std::nullopt : std::optional(m_requests.front());
}

bool PairingController::isOwnOrEmpty(const QString &fingerprint) const
{
    return fingerprint.isEmpty() || fingerprint == m_discovery.identity().fingerprint;
}

std::optional<QString> PairingController::localAvatar() const
{
    return encodeAvatarForBroadcast(m_settings.settings().avatarPath);
}

std::uint16_t PairingController::selfPort() const
{
    const std::uint16_t port = m_discovery.identity().port;
    return port != 0 ? port : LanLink::defaultTransferPort();
}

void PairingController::removeRequest(const QString &from)
{
    m_requests.removeIf([&from](const PairRequest &r) { return r.from == from; });
}

QCoro::Task<> PairingController::requestPair(LanDevice device)
{
    const QString fingerprint = device.fingerprint.trimmed();
    if (isOwnOrEmpty(fingerprint) || m_store.isDevicePaired(fingerprint))
        co_return;
    m_awaitingAccept.insert(fingerprint);
    const LanIdentity identity = m_discovery.identity();
    const QByteArray request = payload::pairRequest(identity, localAvatar(), platform::localIpv4(), selfPort());
    const SendResult sent
        = co_await within(this, sendSentinelPayload(m_link, request, identity, device.ip, device.port));
    if (!sent.ok())
        qCWarning(lcPairing, "pair request to %s failed: %s", qUtf8Printable(fingerprint), qUtf8Printable(*sent.error));
}

void PairingController::onPairRequest(const QString &alias, const std::optional<QString> &avatar, const QString &from,
    const std::optional<QString> &ip, std::optional<int> port, const QString &certSha256)
{
    if (isOwnOrEmpty(from))
        return;
    const QString trimmed = alias.trimmed();
    const QString name = trimmed.isEmpty() ? u"Unknown device"_s : trimmed;
    const bool validPort = port && *port > 0 && *port <= 65535;
    if (ip && !ip->trimmed().isEmpty() && validPort)
        m_discovery.mergeKnownPeer(name, from, *ip, std::uint16_t(*port));
    // A paired device asking again (after a reinstall of ours, say) is answered at once, but only
    // when it proves the certificate pinned for it; anyone else claiming its id must be allowed
    // by the user like any new device.
    if (m_store.isAuthenticPeer(from, certSha256)) {
        launch(cachePeerAvatar(from, alias, avatar), lcPairing(), "saving a peer's profile");
        launch(sendAccept(from, ip, port, certSha256), lcPairing(), "pair answer");
        return;
    }
    PairRequest request {from, name, avatar, ip, port, certSha256};
    if (m_autoAccept) {
        launch(accept(request), lcPairing(), "pair accept");
        return;
    }
    const auto it
        = std::find_if(m_requests.begin(), m_requests.end(), [&from](const PairRequest &r) { return r.from == from; });
    if (it != m_requests.end())
        *it = request;
    else
        m_requests.append(request);
    Q_EMIT changed();
}

QCoro::Task<> PairingController::accept(PairRequest request)
{
    if (isOwnOrEmpty(request.from)) {
        removeRequest(request.from);
        Q_EMIT changed();
        co_return;
    }
    m_store.upsertPairedDevice(request.from, request.name);
    m_store.pinCertificate(request.from, request.certSha256);
    co_await cachePeerAvatar(request.from, request.name, request.avatar);
    removeRequest(request.from);
    Q_EMIT changed();
    launch(sendAccept(request.from, request.ip, request.port, request.certSha256), lcPairing(), "pair answer");
}

void PairingController::decline(const PairRequest &request)
{
    removeRequest(request.from);
    Q_EMIT changed();
}

QCoro::Task<> PairingController::sendAccept(
    QString fingerprint, std::optional<QString> ip, std::optional<int> port, QString pin)
{
    if (isOwnOrEmpty(fingerprint))
        co_return;
    const LanIdentity identity = m_discovery.identity();
    const QByteArray answer = payload::pairAccept(identity, localAvatar(), platform::localIpv4(), selfPort());
    QString lastError = u"no address is known"_s;
    for (int attempt = 0; attempt < acceptAttempts; ++attempt) {
        std::optional<QString> host = ip;
        std::optional<int> targetPort = port;
        for (const LanDevice &device : m_discovery.devices()) {
            if (device.fingerprint == fingerprint) {
                host = device.ip;
                targetPort = device.port;
                break;
            }
        }
        if (host && !host->isEmpty() && targetPort && *targetPort > 0 && *targetPort <= 65535) {
            const SendResult sent = co_await within(
                this, sendSentinelPayload(m_link, answer, identity, *host, std::uint16_t(*targetPort), pin));
            if (sent.ok())
                co_return;
            lastError = *sent.error;
        }
        if (attempt + 1 < acceptAttempts) {
            launch(m_discovery.refresh(), lcDiscovery(), "discovery refresh");
            co_await within(this, m_delay(acceptRetryDelay));
        }
    }
    qCWarning(lcPairing, "pair answer to %s failed after %d attempts: %s", qUtf8Printable(fingerprint), acceptAttempts,
        qUtf8Printable(lastError));
}

void PairingController::onPairAccept(const QString &alias, const std::optional<QString> &avatar, const QString &from,
    const std::optional<QString> &ip, std::optional<int> port, const QString &certSha256)
{
    if (isOwnOrEmpty(from) || !m_awaitingAccept.contains(from))
        return;
    m_awaitingAccept.remove(from);
    const QString trimmed = alias.trimmed();
    m_store.upsertPairedDevice(from, trimmed.isEmpty() ? u"Paired device"_s : trimmed);
    m_store.pinCertificate(from, certSha256);
    if (ip && !ip->trimmed().isEmpty() && port && *port > 0 && *port <= 65535)
        m_discovery.mergeKnownPeer(alias, from, *ip, std::uint16_t(*port));
    launch(m_discovery.refresh(), lcDiscovery(), "discovery refresh");
    launch(cachePeerAvatar(from, alias, avatar), lcPairing(), "saving a peer's profile");
    Q_EMIT changed();
}

void PairingController::onProfile(
    const QString &alias, const std::optional<QString> &avatar, const QString &from, const QString &certSha256)
{
    if (isOwnOrEmpty(from) || !m_store.isAuthenticPeer(from, certSha256))
        return;
    launch(cachePeerAvatar(from, alias, avatar), lcPairing(), "saving a peer's profile");
}

QCoro::Task<> PairingController::cachePeerAvatar(QString fingerprint, QString alias, std::optional<QString> avatar)
{
    std::optional<QString> stored;
    if (avatar)
        stored = savePeerAvatar(m_supportFolder, fingerprint, *avatar);
    m_store.recordPeerProfile(alias, stored, fingerprint);
    co_return;
}

QCoro::Task<> PairingController::broadcastProfile()
{
    const LanIdentity identity = m_discovery.identity();
    const QByteArray profile = payload::profile(identity, localAvatar());
    for (const LanDevice &device : m_discovery.devices()) {
        if (device.fingerprint == identity.fingerprint || !m_store.isDevicePaired(device.fingerprint))
            continue;
        const QString pin = m_store.pinnedCertificate(device.fingerprint);
        const SendResult sent
            = co_await within(this, sendSentinelPayload(m_link, profile, identity, device.ip, device.port, pin));
        if (!sent.ok())
            qCWarning(lcPairing, "profile update to %s failed: %s", qUtf8Printable(device.fingerprint),
                qUtf8Printable(*sent.error));
    }
}

} // namespace kivo::state
