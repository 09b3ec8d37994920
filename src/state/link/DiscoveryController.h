#pragma once

// The list of devices reachable on the local network right now: the system's one notion of
// "online". Devices come from the discovery stream, from subnet scans and from pairing payloads,
// and leave 30 to 35 seconds after they were last heard at their address.
//
// Anyone on the network can announce anything, so the list holds its own: it is bounded and keeps
// room for paired devices, a paired device with a pinned certificate is listed at an address only
// once a probe of that address proved that certificate, and hearing a device again costs nothing
// and tells no one.

#include "data/AppDatabase.h"
#include "state/link/LanLink.h"
#include "state/link/LinkTypes.h"

#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace kivo::state {

// Where this module logs; a caller that starts one of its tasks unawaited launches it under this too.
Q_DECLARE_LOGGING_CATEGORY(lcDiscovery)

class DiscoveryController : public QObject {
    Q_OBJECT

public:
    static constexpr int sweepIntervalMs = 5000;
    static constexpr std::int64_t expiryMs = 30'000;
    static constexpr int maxDevices = 256;
    // After a probe failed to prove a paired device at an address, that address is not probed again for this long.
    static constexpr std::int64_t failedProbeHoldMs = 30'000;

    // How this device knows a peer: nothing for a stranger, "" for a paired device with no pinned certificate, else
    // the pinned certificate's digest.
    using PairingLookup = std::function<std::optional<QString>(const QString &fingerprint)>;

    DiscoveryController(LanLink &link, LanIdentity identity, data::Clock clock = data::systemClock(),
        PairingLookup pairing = {}, QObject *parent = nullptr);

    const LanIdentity &identity() const { return m_identity; }
    bool running() const { return m_running; }
    // Most recently seen first; equal times by alias, ignoring letter case.
    QList<LanDevice> devices() const;

    void start();
    QCoro::Task<> refresh();
    QCoro::Task<> updateIdentity(LanIdentity identity);
    void mergeKnownPeer(const QString &alias, const QString &fingerprint, const QString &ip, std::uint16_t port);
    // Asks one address for its device record, as a scan does, for networks that drop announcements; the device
    // answering is listed like a scanned one. "host" or "host:port" (the transfer port when none is given).
    // Nothing, or why no device was added.
    QCoro::Task<std::optional<QString>> addByAddress(QString address);

    // One round of expiry, announcement and (every second round) scanning; run by the timer.
    void sweep();

Q_SIGNALS:
    void changed();

private:
    struct DiscoveredPeer {
        LanDevice device;
        std::int64_t lastSeenMs = 0;
        bool fromScan = false;
        bool paired = false;
    };
    enum class Source { stream, scan, verified };

    void scan();
    void onDevice(const LanDevice &device, Source source);
    void take(const QString &fingerprint, const LanDevice &device, Source source, bool paired);
    bool makeRoom(bool forPaired);
    QCoro::Task<> verify(LanDevice device, QString pin);
    void announce();
    QCoro::Task<> announceOnce();

    LanLink &m_link;
    LanIdentity m_identity;
    data::Clock m_now;
    PairingLookup m_pairing;
    QHash<QString, DiscoveredPeer> m_peers; // by fingerprint
    // "fingerprint|ip:port" of probes running, and of those that failed with the time they failed.
    QSet<QString> m_probing;
    QHash<QString, std::int64_t> m_failedProbes;
    LinkSubscription m_discovery;
    LinkSubscription m_scan;
    QTimer m_sweepTimer;
    int m_sweepCount = 0;
    bool m_running = false;
};

} // namespace kivo::state
