#include "DiscoveryController.h"

#include "state/Tasks.h"

#include <algorithm>

namespace kivo::state {

Q_LOGGING_CATEGORY(lcDiscovery, "kivo.link.discovery")

DiscoveryController::DiscoveryController(LanLink &link, LanIdentity identity, data::Clock clock, QObject *parent)
    : QObject(parent), m_link(link), m_identity(std::move(identity)), m_now(std::move(clock))
{
    m_sweepTimer.setInterval(sweepIntervalMs);
    connect(&m_sweepTimer, &QTimer::timeout, this, &DiscoveryController::sweep);
}

QList<LanDevice> DiscoveryController::devices() const
{
    std::vector<const DiscoveredPeer *> peers;
    for (const auto &entry : m_peers)
        peers.push_back(&entry.second);
    std::stable_sort(peers.begin(), peers.end(), [](const DiscoveredPeer *a, const DiscoveredPeer *b) {
        if (a->lastSeenMs != b->lastSeenMs)
            return a->lastSeenMs > b->lastSeenMs;
        return a->device.alias.compare(b->device.alias, Qt::CaseInsensitive) < 0;
    });
    QList<LanDevice> list;
    for (const DiscoveredPeer *peer : peers)
        list.append(peer->device);
    return list;
}

void DiscoveryController::start()
{
    if (m_running)
        return;
    // Desktop systems need no permission before multicast can be received.
    m_discovery = m_link.startDiscovery(
        m_identity, [this](const LanDevice &device) { onDevice(device, false); },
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
    const std::size_t before = m_peers.size();
    const std::int64_t now = m_now();
    std::erase_if(m_peers, [now](const auto &entry) { return now - entry.second.lastSeenMs > expiryMs; });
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
    m_scan.cancel();
    m_scan = m_link.scanSubnet(
        m_identity, [this](const LanDevice &device) { onDevice(device, true); },
        [](std::optional<QString> error) {
            if (error)
                qCWarning(lcDiscovery, "subnet scan failed: %s", qUtf8Printable(*error));
        });
}

void DiscoveryController::onDevice(const LanDevice &device, bool fromScan)
{
    const QString fingerprint = device.fingerprint.trimmed();
    if (fingerprint.isEmpty() || fingerprint == m_identity.fingerprint)
        return;
    const std::int64_t now = m_now();
    auto it = std::find_if(
        m_peers.begin(), m_peers.end(), [&fingerprint](const auto &entry) { return entry.first == fingerprint; });
    const DiscoveredPeer fresh {device, now, fromScan};
    if (it == m_peers.end()) {
        m_peers.emplace_back(fingerprint, fresh);
    } else if (fromScan || !it->second.fromScan || it->second.device.ip == device.ip) {
        it->second = fresh;
    } else {
        // A scanned or merged address is never replaced by one heard on the discovery stream.
        it->second.lastSeenMs = now;
    }
    Q_EMIT changed();
}

void DiscoveryController::mergeKnownPeer(
    const QString &alias, const QString &fingerprint, const QString &ip, std::uint16_t port)
{
    const QString fp = fingerprint.trimmed();
    const QString address = ip.trimmed();
    if (fp.isEmpty() || fp == m_identity.fingerprint || address.isEmpty())
        return;
    onDevice(LanDevice {.ip = address, .alias = alias.trimmed(), .version = {}, .port = port, .fingerprint = fp}, true);
}

QCoro::Task<> DiscoveryController::updateIdentity(LanIdentity identity)
{
    if (identity == m_identity)
        co_return;
    m_identity = std::move(identity);
    std::erase_if(
        m_peers, [this](const auto &entry) { return entry.first.isEmpty() || entry.first == m_identity.fingerprint; });
    co_await announceOnce();
    scan();
    Q_EMIT changed();
}

QCoro::Task<> DiscoveryController::refresh()
{
    scan();
    co_await announceOnce();
}

} // namespace kivo::state
