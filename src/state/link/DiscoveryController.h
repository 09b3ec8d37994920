#pragma once

// The list of devices reachable on the local network right now: the system's one notion of
// "online". Devices come from the discovery stream, from subnet scans and from pairing payloads,
// and leave 30 to 35 seconds after they were last heard.

#include "data/AppDatabase.h"
#include "state/link/LanLink.h"
#include "state/link/LinkTypes.h"

#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QTimer>

#include <QCoroTask>

#include <optional>
#include <vector>

namespace kivo::state {

// Where this module logs; a caller that starts one of its tasks unawaited launches it under this too.
Q_DECLARE_LOGGING_CATEGORY(lcDiscovery)

class DiscoveryController : public QObject {
    Q_OBJECT

public:
    static constexpr int sweepIntervalMs = 5000;
    static constexpr std::int64_t expiryMs = 30'000;

    DiscoveryController(
        LanLink &link, LanIdentity identity, data::Clock clock = data::systemClock(), QObject *parent = nullptr);

    const LanIdentity &identity() const { return m_identity; }
    bool running() const { return m_running; }
    // Most recently seen first; equal times by alias, ignoring letter case.
    QList<LanDevice> devices() const;

    void start();
    QCoro::Task<> refresh();
    QCoro::Task<> updateIdentity(LanIdentity identity);
    void mergeKnownPeer(const QString &alias, const QString &fingerprint, const QString &ip, std::uint16_t port);

    // One round of expiry, announcement and (every second round) scanning; run by the timer.
    void sweep();

Q_SIGNALS:
    void changed();

private:
    struct DiscoveredPeer {
        LanDevice device;
        std::int64_t lastSeenMs = 0;
        bool fromScan = false;
    };

    void scan();
    void onDevice(const LanDevice &device, bool fromScan);
    void announce();
    QCoro::Task<> announceOnce();

    LanLink &m_link;
    LanIdentity m_identity;
    data::Clock m_now;
    std::vector<std::pair<QString, DiscoveredPeer>> m_peers; // insertion-ordered, keyed by fingerprint
    LinkSubscription m_discovery;
    LinkSubscription m_scan;
    QTimer m_sweepTimer;
    int m_sweepCount = 0;
    bool m_running = false;
};

} // namespace kivo::state
