/*
 * Keeps the list of devices seen on the LAN, keyed by trimmed fingerprint. Sightings come from the
 * discovery stream, subnet scans, manual addresses and pairing, and all pass through onDevice(),
 * which sends a pinned device at a new address to verify() first. take() then decides whether the
 * sighting may enter or change the list. Once started, a timer drives sweep(), which drops silent
 * devices, announces this one and scans on every second round. changed() tells listeners to read
 * devices() again.
 */
#include "DiscoveryController.h"

#include "tasks/Tasks.h"

#include <QHostAddress>

#include <algorithm>

namespace kivo::state {

Q_LOGGING_CATEGORY(lcDiscovery, "kivo.link.discovery")

DiscoveryController::DiscoveryController(
    LanLink &link, LanIdentity identity, data::Clock clock, PairingLookup pairing, QObject *parent)
    : QObject(parent),
      m_link(link),
      m_identity(std::move(identity)),
      m_now(std::move(clock)),
      m_pairing(std::move(pairing))
{
    m_sweepTimer.setInterval(sweepIntervalMs);
    connect(&m_sweepTimer, &QTimer::timeout, this, &DiscoveryController::sweep);
}

QList<LanDevice> DiscoveryController::devices() const
{
    // Pointers are sorted so that the device records are copied only once, into the result; they
    // stay valid because nothing changes m_peers in between.
    std::vector<const DiscoveredPeer *> peers;
    peers.reserve(std::size_t(m_peers.size()));
    for (const DiscoveredPeer &peer : m_peers)
        peers.push_back(&peer);
    // Newest first, then by alias in any case, then by fingerprint, which is unique per entry and
    // so leaves no ties to chance.
    std::sort(peers.begin(), peers.end(), [](const DiscoveredPeer *a, const DiscoveredPeer *b) {
        if (a->lastSeenMs != b->lastSeenMs)
            return a->lastSeenMs > b->lastSeenMs;
        if (const int byAlias = a->device.alias.compare(b->device.alias, Qt::CaseInsensitive))
            return byAlias < 0;
        return a->device.fingerprint < b->device.fingerprint;
    });
    QList<LanDevice> list;
    list.reserve(qsizetype(peers.size()));
    for (const DiscoveredPeer *peer : peers)
        list.append(peer->device);
    return list;
}

void DiscoveryController::start()
{
    // A second call while running does nothing. Once the stream has ended, its callback clears the
    // flag and start() may be called again.
    if (m_running)
        return;
    // Desktop systems need no permission before multicast can be received.
    m_discovery = m_link.startDiscovery(
        m_identity, [this](const LanDevice &device) { onDevice(device, Source::stream); },
        [this](std::optional<QString> error) {
            // The sweep keeps announcing and scanning without the stream.
            if (error)
                qCWarning(lcDiscovery, "discovery stopped: %s", qUtf8Printable(*error));
            m_running = false;
            Q_EMIT changed();
        });
    // Running only once the stream exists: a start that throws can be tried again.
    m_running = true;
    Q_EMIT changed();
    m_sweepTimer.start();
    scan();
}

void DiscoveryController::sweep()
{
    ++m_sweepCount;
    // Compared at the end so that listeners hear once about removals, however many entries
    // expired. Sightings emit changed() on their own in take().
    const qsizetype before = m_peers.size();
    const std::int64_t now = m_now();
    m_peers.removeIf([now](const auto &entry) { return now - entry.value().lastSeenMs > expiryMs; });
    // Forgetting a failed probe lets verify() try that address again when the device is next heard
    // there.
    m_failedProbes.removeIf([now](const auto &entry) { return now - entry.value() > failedProbeHoldMs; });
    announce();
    if (m_sweepCount % 2 == 0)
        scan();
    if (m_peers.size() != before)
        Q_EMIT changed();
}

void DiscoveryController::announce() { launch(announceOnce(), lcDiscovery(), "announcement"); }

// A failed announcement is only logged: the next sweep announces again.
QCoro::Task<> DiscoveryController::announceOnce()
{
    const std::optional<QString> error = co_await m_link.announcePresence(m_identity).within(this);
    if (error)
        qCWarning(lcDiscovery, "announcement failed: %s", qUtf8Printable(*error));
}

void DiscoveryController::scan()
{
    // Ends the scan before it, so that a slow one does not go on reporting beside the new one.
    m_scan.cancel();
    m_scan = m_link.scanSubnet(
        m_identity, [this](const LanDevice &device) { onDevice(device, Source::scan); },
        [](std::optional<QString> error) {
            if (error)
                qCWarning(lcDiscovery, "subnet scan failed: %s", qUtf8Printable(*error));
        });
}

void DiscoveryController::onDevice(const LanDevice &device, Source source)
{
    // The trimmed form is the key everywhere; a device without one cannot be tracked, and this
    // device's own announcements are dropped here.
    const QString fingerprint = device.fingerprint.trimmed();
    if (fingerprint.isEmpty() || fingerprint == m_identity.fingerprint)
        return;
    const auto it = m_peers.constFind(fingerprint);
    // Same address and port as already listed: the sighting only refreshes the entry and keeps its
    // paired mark, with no pairing lookup and no probe.
    if (it != m_peers.cend() && it->device.ip == device.ip && it->device.port == device.port) {
        take(fingerprint, device, source, it->paired);
        return;
    }
    // No value means a stranger; a value means paired, even when the pin in it is empty. Only a
    // non-empty pin can be probed for, so a paired device without one goes straight to take().
    const std::optional<QString> pairing = m_pairing ? m_pairing(fingerprint) : std::nullopt;
    const QString pin = pairing.value_or(QString());
    if (source != Source::verified && !pin.isEmpty()) {
        // Anyone can announce a paired device's id; only the device itself can prove its certificate.
        launch(verify(device, pin), lcDiscovery(), "probing a paired device's address");
        return;
    }
    take(fingerprint, device, source, pairing.has_value());
}

void DiscoveryController::take(const QString &fingerprint, const LanDevice &device, Source source, bool paired)
{
    const std::int64_t now = m_now();
    // True for verified sightings as well as scanned ones, so both outrank the stream.
    const bool fromScan = source != Source::stream;
    auto it = m_peers.find(fingerprint);
    if (it == m_peers.end()) {
        // Room is made before inserting. When there is none, the sighting is dropped without a
        // signal, and a later one may succeed.
        if (!makeRoom(paired))
            return;
        m_peers.insert(fingerprint, DiscoveredPeer {device, now, fromScan, paired});
        Q_EMIT changed();
        return;
    }
    const bool sameAddress = it->device.ip == device.ip;
    // The time is left as it was too, so a device heard only at the other address expires in the
    // end, and the stream can then list it afresh.
    if (!fromScan && it->fromScan && !sameAddress) {
        // A scanned or merged address is never replaced by one heard on the discovery stream.
        return;
    }
    // Heard again as it was: the list is the same, so nobody is told.
    const bool same = it->device == device;
    it->device = device;
    it->lastSeenMs = now;
    // A stream sighting at the same address does not weaken the entry: scanned first and then
    // heard on the stream, it still counts as scanned.
    it->fromScan = fromScan || (it->fromScan && sameAddress);
    it->paired = paired;
    if (!same)
        Q_EMIT changed();
}

// When the list is full, a paired device takes the place of the stranger heard longest ago; a stranger waits.
bool DiscoveryController::makeRoom(bool forPaired)
{
    if (m_peers.size() < maxDevices)
        return true;
    if (!forPaired)
        return false;
    auto oldest = m_peers.end();
    // Looks for the smallest lastSeenMs among unpaired entries; end() stands for none found yet.
    // If it is still end() afterwards, every entry is paired and even a paired newcomer is turned
    // away.
    for (auto it = m_peers.begin(); it != m_peers.end(); ++it) {
        if (!it->paired && (oldest == m_peers.end() || it->lastSeenMs < oldest->lastSeenMs))
            oldest = it;
    }
    if (oldest == m_peers.end())
        return false;
    m_peers.erase(oldest);
    return true;
}

// Takes its arguments by value because the coroutine outlives the sighting that launched it.
QCoro::Task<> DiscoveryController::verify(LanDevice device, QString pin)
{
    // The key includes address and port, so a failure at one address does not block a probe of the
    // same device at another.
    const QString key = device.fingerprint.trimmed() + u'|' + device.ip + u':' + QString::number(device.port);
    if (m_probing.contains(key) || m_failedProbes.contains(key))
        co_return;
    // Marked before the first suspension: the stream and a scan may report the same address while
    // the probe is under way, and the check above then ends the second attempt.
    m_probing.insert(key);
    const ProbeResult probe = co_await m_link.probePeer(device.ip, device.port, pin).within(this);
    m_probing.remove(key);
    // The certificate pinned at pairing is the device's identity: whoever proves it at the address is the device.
    if (!probe.device) {
        qCInfo(lcDiscovery, "%s did not prove to be paired device %s: %s", qUtf8Printable(device.ip),
            qUtf8Printable(device.fingerprint), qUtf8Printable(probe.error.value_or(QString())));
        m_failedProbes.insert(key, m_now());
        co_return;
    }
    // Re-enters with the verified source, which skips the pin branch; with any other source the
    // device would be sent here again.
    onDevice(device, Source::verified);
}

void DiscoveryController::mergeKnownPeer(
    const QString &alias, const QString &fingerprint, const QString &ip, std::uint16_t port)
{
    const QString fp = fingerprint.trimmed();
    const QString address = ip.trimmed();
    if (fp.isEmpty() || fp == m_identity.fingerprint || address.isEmpty())
        return;
    // Pairing learned this address over a connection that proved the device's certificate.
    onDevice(LanDevice {.ip = address, .alias = alias.trimmed(), .version = {}, .port = port, .fingerprint = fp},
        Source::verified);
}

QCoro::Task<std::optional<QString>> DiscoveryController::addByAddress(QString address)
{
    const QString text = address.trimmed();
    const QString host = text.section(u':', 0, 0);
    const QString portText = text.section(u':', 1);
    QHostAddress parsed;
    // The text is split at colons, so more than one is refused; the protocol check rules out
    // anything else that parses as an address but is not IPv4.
    if (!parsed.setAddress(host) || parsed.protocol() != QAbstractSocket::IPv4Protocol || text.count(u':') > 1)
        co_return QStringLiteral("not an IPv4 address: %1").arg(text);
    bool validPort = true;
    // Without a port it assumes the other device uses the same one as this device, or the link's
    // default when this identity has port 0.
    const int port = portText.isEmpty() ? int(m_identity.port != 0 ? m_identity.port : LanLink::defaultTransferPort())
                                        : portText.toInt(&validPort);
    // Checked as an int before narrowing to 16 bits, where 70000 would silently turn into 4464.
    if (!validPort || port <= 0 || port > 65535)
        co_return QStringLiteral("not a port: %1").arg(portText);
    // No pin is passed, as it is not yet known which device lives there; the answer's fingerprint
    // tells.
    const ProbeResult probe = co_await m_link.probePeer(parsed.toString(), std::uint16_t(port), {}).within(this);
    if (!probe.device)
        co_return QStringLiteral("no Kivo device answered at %1:%2 (%3)")
            .arg(parsed.toString())
            .arg(port)
            .arg(probe.error.value_or(QStringLiteral("no answer")));
    if (probe.device->fingerprint.trimmed() == m_identity.fingerprint)
        co_return QStringLiteral("%1 is this device").arg(parsed.toString());
    // Handed on as a scan, not as verified: a paired fingerprint with a pin at a new address must
    // still pass verify(). Success here can therefore come before the device is listed.
    onDevice(*probe.device, Source::scan);
    co_return std::nullopt;
}

QCoro::Task<> DiscoveryController::updateIdentity(LanIdentity identity)
{
    if (identity == m_identity)
        co_return;
    m_identity = std::move(identity);
    // The new fingerprint may have been listed as a peer; onDevice() ignores it from now on, but
    // the old entry has to go by hand.
    m_peers.remove(m_identity.fingerprint);
    co_await announceOnce();
    scan();
    Q_EMIT changed();
}

QCoro::Task<> DiscoveryController::refresh()
{
    // The scan is only started and reports through its callbacks; the task itself finishes with
    // the announcement.
    scan();
    co_await announceOnce();
}

} // namespace kivo::state
