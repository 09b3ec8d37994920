/*
 * Pairs this device with others and pins the certificate each side showed. An outgoing request
 * leaves an entry in m_outgoing with the certificate it reached, and onPairAccept() takes an
 * answer only against that entry. An incoming request goes from onPairRequest() into the queue and
 * on to accept() or decline(), unless the device is already authentic or requests are accepted
 * automatically. Both sides compute the same six-digit code from the two certificates. Once
 * paired, names and pictures are exchanged as profiles, taken only over the pinned certificate.
 */
#include "PairingController.h"

#include "platform/LocalAddress.h"
#include "state/link/DeviceIdentity.h"
#include "state/link/DiscoveryController.h"
#include "state/link/PairedDevices.h"
#include "state/link/PeerPayload.h"
#include "state/link/PeerSender.h"
#include "state/store/AppSettingsStore.h"
#include "tasks/Tasks.h"

#include <QCoroTimer>
#include <QCryptographicHash>

using namespace Qt::StringLiterals;

namespace kivo::state {

Q_LOGGING_CATEGORY(lcPairing, "kivo.link.pairing")

namespace {

// Pairing payloads go without the device id on the connection: a device that lost its identity files pairs
// again under its old id, and a receiver refuses every other push under that id over the new certificate.
// The payload itself says who is asking.
LanIdentity unnamed(LanIdentity identity)
{
    // The parameter is a copy, so the caller's identity keeps its fingerprint for building the
    // payload.
    identity.fingerprint.clear();
    return identity;
}

} // namespace

PairingController::PairingController(PairedDevices &devices, DiscoveryController &discovery, AppSettingsStore &settings,
    LanLink &link, QString supportFolder, Delay delay, data::Clock clock, QObject *parent)
    : QObject(parent),
      m_devices(devices),
      m_discovery(discovery),
      m_settings(settings),
      m_link(link),
      m_supportFolder(std::move(supportFolder)),
      m_delay(std::move(delay)),
      m_now(std::move(clock))
{
    // The default waits on a timer without blocking the thread. The lambda is a coroutine, so it
    // takes its wait by value and captures nothing: captures would live in the lambda object, not
    // in the suspended coroutine.
    if (!m_delay)
        m_delay = [](std::chrono::milliseconds wait) -> QCoro::Task<> { co_await QCoro::sleepFor(wait); };
}

std::optional<PairRequest> PairingController::current() const
{
    return m_requests.isEmpty() ? std::nullopt : std::optional(m_requests.front());
}

QString PairingController::verificationCode(const QString &certA, const QString &certB)
{
    QString a = certA.trimmed().toLower();
    QString b = certB.trimmed().toLower();
    // Putting the smaller digest first gives both devices the same code, although each passes its
    // own certificate first. Trimming and lower case come before it, or the spelling could change
    // the order and the hash.
    if (b < a)
        std::swap(a, b);
    const QByteArray digest = QCryptographicHash::hash((a + u':' + b).toLatin1(), QCryptographicHash::Sha256);
    // Takes the first four bytes as a big-endian number. Each goes through uint8_t because char
    // may be signed, and a byte above 0x7f would otherwise spread its sign over the higher bits.
    // Bytes 00 01 E2 40 give 123456, shown as "123 456"; 00 00 00 2A give 42, padded to "000 042".
    const std::uint32_t value = (std::uint32_t(std::uint8_t(digest[0])) << 24)
        | (std::uint32_t(std::uint8_t(digest[1])) << 16) | (std::uint32_t(std::uint8_t(digest[2])) << 8)
        | std::uint32_t(std::uint8_t(digest[3]));
    const QString digits = u"%1"_s.arg(uint(value % 1'000'000), 6, 10, QChar(u'0'));
    return digits.left(3) + u' ' + digits.mid(3);
}

std::optional<OutgoingPairRequest> PairingController::outgoing(const QString &fingerprint) const
{
    const auto it = m_outgoing.constFind(fingerprint);
    // An entry exactly outgoingLifetimeMs old still counts. An older one is treated as absent but
    // stays in the hash until a new request to that device replaces it.
    if (it == m_outgoing.cend() || m_now() - it->sentAtMs > outgoingLifetimeMs)
        return std::nullopt;
    return *it;
}

bool PairingController::needsPairingAgain(const QString &fingerprint)
{
    const std::optional<QString> pin = m_devices.pairingPin(fingerprint);
    // An unpaired device gives no pin at all and so false: it needs a first pairing, not another
    // one. A paired one gives true with an empty pin, or with a pin once a mismatch was noted.
    return pin && (pin->isEmpty() || m_certificateMismatch.contains(fingerprint));
}

void PairingController::noteCertificateMismatch(const QString &fingerprint)
{
    // Each mismatch is noted once, so a device that keeps coming back neither repeats the warning
    // nor emits changed() again, until a completed pairing clears the note.
    if (fingerprint.isEmpty() || m_certificateMismatch.contains(fingerprint) || !m_devices.isPaired(fingerprint))
        return;
    qCWarning(lcPairing, "paired device %s came back with another certificate; it must pair again",
        qUtf8Printable(fingerprint));
    m_certificateMismatch.insert(fingerprint);
    Q_EMIT changed();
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

// Only the request the user answered: a newer one from the same device, which took its place while the prompt
// was open, is asked next.
void PairingController::removeRequest(const PairRequest &answered) { m_requests.removeOne(answered); }

QCoro::Task<PairRequestOutcome> PairingController::requestPair(LanDevice device)
{
    const QString fingerprint = device.fingerprint.trimmed();
    if (isOwnOrEmpty(fingerprint))
        co_return PairRequestOutcome {u"this device cannot pair with itself"_s, {}};
    // A paired device passes this check when it has no pin or came back with another certificate;
    // otherwise it could not be paired anew.
    if (m_devices.isPaired(fingerprint) && !needsPairingAgain(fingerprint))
        co_return PairRequestOutcome {u"already paired"_s, {}};
    const LanIdentity identity = m_discovery.identity();
    const QByteArray request = payload::pairRequest(identity, localAvatar(), platform::localIpv4(), selfPort());
    // No pin is given, even for a device paired before, since its certificate may be what changed.
    // The one it presents comes back in the result.
    const PeerSender sender(m_link, unnamed(identity), device, {});
    const SendResult sent = co_await within(this, sender.sendPayload(request));
    if (!sent.ok()) {
        qCWarning(lcPairing, "pair request to %s failed: %s", qUtf8Printable(fingerprint), qUtf8Printable(*sent.error));
        co_return PairRequestOutcome {sent.error, {}};
    }
    // The answer counts only over the certificate this request reached.
    const QString code = verificationCode(m_link.certificateSha256(), sent.peerCertSha256);
    // A second request to the same device replaces the first, so only the latest certificate and
    // code count. The lifetime starts once the request has been sent, not when the user asked.
    m_outgoing.insert(fingerprint, {fingerprint, device.alias, sent.peerCertSha256.toLower(), code, m_now()});
    Q_EMIT changed();
    co_return PairRequestOutcome {std::nullopt, code};
}

void PairingController::onPairRequest(const QString &alias, const std::optional<QString> &avatar, const QString &from,
    const std::optional<QString> &ip, std::optional<int> port, const QString &certSha256)
{
    if (isOwnOrEmpty(from))
        return;
    const QString trimmed = alias.trimmed();
    const QString name = trimmed.isEmpty() ? u"Unknown device"_s : trimmed;
    const bool validPort = port && *port > 0 && *port <= 65535;
    // An authentic device is also a paired one, which leaves three cases: authentic is answered at
    // once, paired but not authentic is noted as a mismatch and then treated like a new device,
    // and unpaired is simply new.
    const bool authentic = m_devices.isAuthenticPeer(from, certSha256);
    const bool paired = m_devices.isPaired(from);
    if (paired && !authentic)
        noteCertificateMismatch(from);
    // Anyone can send a request naming a paired device: only the device itself may move its address.
    if (ip && !ip->trimmed().isEmpty() && validPort && (authentic || !paired))
        m_discovery.mergeKnownPeer(name, from, *ip, std::uint16_t(*port));
    // A paired device asking again (after a reinstall of ours, say) is answered at once, but only
    // when it proves the certificate pinned for it; anyone else claiming its id must be allowed
    // by the user like any new device.
    if (authentic) {
        launch(cachePeerAvatar(from, alias, avatar), lcPairing(), "saving a peer's profile");
        launch(sendAccept(from, ip, port, certSha256), lcPairing(), "pair answer");
        return;
    }
    // An avatar too large for a real one is not held while the request waits.
    const std::optional<QString> kept
        = avatar && avatar->size() <= maxRequestAvatarBytes ? avatar : std::optional<QString>();
    // The code uses the certificate this request came over, so it agrees with the requester's when
    // each side saw the other's real certificate.
    PairRequest request {
        from, name, kept, ip, port, certSha256, verificationCode(m_link.certificateSha256(), certSha256)};
    // The request skips the queue here, so requestArrived() is not emitted for it.
    if (m_autoAccept) {
        launch(accept(request), lcPairing(), "pair accept");
        return;
    }
    queue(std::move(request));
}

// One request per device, in arrival order; a newer one from the same device takes the older one's place.
void PairingController::queue(PairRequest request)
{
    const auto it = std::find_if(
        m_requests.begin(), m_requests.end(), [&request](const PairRequest &r) { return r.from == request.from; });
    // The newer request keeps the older one's position, so asking repeatedly neither moves a
    // device back nor fills the queue.
    if (it != m_requests.end()) {
        *it = request;
    } else {
        // Only a device not yet waiting can push out the oldest request. That one gets no answer,
        // and current() moves on to the next.
        if (m_requests.size() >= maxPendingRequests)
            m_requests.removeFirst();
        m_requests.append(request);
    }
    Q_EMIT changed();
    // The signal carries the local copy, not the queue's element, so a slot may accept or decline
    // at once without invalidating it.
    Q_EMIT requestArrived(request);
}

QCoro::Task<> PairingController::accept(PairRequest request)
{
    if (isOwnOrEmpty(request.from)) {
        removeRequest(request);
        Q_EMIT changed();
        co_return;
    }
    // Row and pin are stored before the answer goes out, so whatever the peer sends on receiving
    // it already passes isAuthenticPeer().
    m_devices.upsert(request.from, request.name);
    m_devices.pinCertificate(request.from, request.certSha256);
    m_certificateMismatch.remove(request.from);
    co_await cachePeerAvatar(request.from, request.name, request.avatar);
    removeRequest(request);
    Q_EMIT changed();
    // The answer is not awaited: the pairing stands on this side even if the peer cannot be
    // reached, and a failed answer is only logged.
    launch(sendAccept(request.from, request.ip, request.port, request.certSha256), lcPairing(), "pair answer");
}

void PairingController::decline(const PairRequest &request)
{
    // Nothing is sent to the requester, whose own entry simply expires. A noted certificate
    // mismatch also stays.
    removeRequest(request);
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
        // Every attempt starts again from the address in the request and prefers the one discovery
        // lists now. A device that moved is thus found after a refresh, and one no longer listed
        // falls back to the request's address.
        std::optional<QString> host = ip;
        std::optional<int> targetPort = port;
        for (const LanDevice &device : m_discovery.devices()) {
            if (device.fingerprint == fingerprint) {
                host = device.ip;
                targetPort = device.port;
                break;
            }
        }
        // Without a usable address the attempt passes without sending, but still refreshes and
        // waits, as discovery may find the device meanwhile.
        if (host && !host->isEmpty() && targetPort && *targetPort > 0 && *targetPort <= 65535) {
            const PeerSender sender(
                m_link, unnamed(identity), LanDevice {.ip = *host, .port = std::uint16_t(*targetPort)}, pin);
            const SendResult sent = co_await within(this, sender.sendPayload(answer));
            if (sent.ok())
                co_return;
            lastError = *sent.error;
        }
        // The last attempt is followed by no wait: three attempts would mean two refreshes and two
        // delays. The refresh is not awaited and runs during the delay.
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
    if (isOwnOrEmpty(from))
        return;
    // Only the device the request reached may answer it: an accept over any other certificate is
    // someone else's, whatever id it names.
    const std::optional<OutgoingPairRequest> sent = outgoing(from);
    // An answer nobody asked for, or one that came after the request expired, is dropped silently;
    // one over another certificate is logged. The entry is kept in that case, so the real device
    // can still answer.
    if (!sent || sent->certSha256.isEmpty() || sent->certSha256.compare(certSha256, Qt::CaseInsensitive) != 0) {
        if (sent)
            qCWarning(lcPairing, "ignored an answer for %s over another certificate", qUtf8Printable(from));
        return;
    }
    // Each request is answered once: a repeated accept finds no entry and changes nothing.
    m_outgoing.remove(from);
    m_certificateMismatch.remove(from);
    const QString trimmed = alias.trimmed();
    m_devices.upsert(from, trimmed.isEmpty() ? u"Paired device"_s : trimmed);
    m_devices.pinCertificate(from, certSha256);
    if (ip && !ip->trimmed().isEmpty() && port && *port > 0 && *port <= 65535)
        m_discovery.mergeKnownPeer(alias, from, *ip, std::uint16_t(*port));
    launch(m_discovery.refresh(), lcDiscovery(), "discovery refresh");
    launch(cachePeerAvatar(from, alias, avatar), lcPairing(), "saving a peer's profile");
    Q_EMIT changed();
}

void PairingController::onProfile(
    const QString &alias, const std::optional<QString> &avatar, const QString &from, const QString &certSha256)
{
    // A paired device without a pin is refused here too, so its name and picture stay as they are
    // until it pairs again.
    if (isOwnOrEmpty(from) || !m_devices.isAuthenticPeer(from, certSha256))
        return;
    launch(cachePeerAvatar(from, alias, avatar), lcPairing(), "saving a peer's profile");
}

QCoro::Task<> PairingController::cachePeerAvatar(QString fingerprint, QString alias, std::optional<QString> avatar)
{
    std::optional<QString> stored;
    // Without a picture, stored stays empty and recordProfile() keeps the current one while still
    // taking the name. Nothing in this coroutine suspends, so the profile is recorded by the time
    // the call returns.
    if (avatar)
        stored = savePeerAvatar(m_supportFolder, fingerprint, *avatar);
    m_devices.recordProfile(alias, stored, fingerprint);
    co_return;
}

QCoro::Task<> PairingController::broadcastProfile()
{
    const LanIdentity identity = m_discovery.identity();
    const QByteArray profile = payload::profile(identity, localAvatar());
    for (const LanDevice &device : m_discovery.devices()) {
        if (device.fingerprint == identity.fingerprint || !m_devices.isPaired(device.fingerprint))
            continue;
        // The identity keeps its fingerprint here, unlike in pairing payloads, which must also get
        // through when this device's certificate is new to the receiver.
        const PeerSender sender(m_link, identity, device, m_devices.pinnedCertificate(device.fingerprint));
        // Devices are served one after another, so a slow one delays those behind it. A failure is
        // logged and the loop goes on; this update is not sent to that device again.
        const SendResult sent = co_await within(this, sender.sendPayload(profile));
        if (!sent.ok())
            qCWarning(lcPairing, "profile update to %s failed: %s", qUtf8Printable(device.fingerprint),
                qUtf8Printable(*sent.error));
    }
}

} // namespace kivo::state
