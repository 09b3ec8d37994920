#pragma once

// Delivers what this device sends (texts, files, channel announcements) to each device it is meant for, and keeps
// a record of every delivery in the database: queued, in flight, delivered (with the time) or failed (with the
// attempts and the last error). The records are the outbox: they survive a restart or a crash, and what was in
// flight when the process ended goes again (the receiver stores each item once, by its id).
//
// Each device gets its deliveries in the order they were made, one at a time, independently of the others. A
// device that fails gets nothing more until its retry, after a delay that grows while it keeps failing, or as
// soon as the list of devices in reach changes. A delivery fails for good only when retrying cannot help (the file
// is gone, the device is no longer paired, the user cancelled it); the user can retry it then.
//
// Files go two ways: pushed whole (to a device in reach when the file was sent, and pictures and voice clips
// always), or offered for the device to download (every other file sent to a device out of reach, or whose push
// failed). One offer serves every device and attempt while it is fresh.

#include "data/AppDatabase.h"
#include "state/link/LanLink.h"
#include "state/link/PeerSender.h"

#include <QHash>
#include <QLoggingCategory>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <QCoroTask>

#include <map>
#include <memory>
#include <optional>

namespace kivo::state {

// Where this module logs; a caller that starts one of its tasks unawaited launches it under this too.
Q_DECLARE_LOGGING_CATEGORY(lcOutbox)

class ChatStore;
class DiscoveryController;
class PairedDevices;
class TransferMonitor;

class OutboxController : public QObject {
    Q_OBJECT

public:
    // Requeues what an earlier run left in flight, then starts delivering to the devices in reach.
    OutboxController(data::AppDatabase &db, ChatStore &store, PairedDevices &devices, DiscoveryController &discovery,
        LanLink &link, TransferMonitor &transfers, data::Clock clock = data::systemClock(), QObject *parent = nullptr);
    ~OutboxController() override;

    // The link keeps an offer for a week; one older than six days of it is prepared again before it is handed to a
    // device, so that no device that comes back late receives an offer that expires before it has fetched the file.
    std::int64_t offerReuseMs() const;
    // A device that was just announced may not listen yet, and one that just left is still listed: the
    // first retries come quickly, later ones no more often than this.
    static constexpr int firstRetryMs = 250;
    static constexpr int longestRetryMs = 30'000;

    // Each queues one delivery per device (in the given order, each once) and starts those in reach.
    void enqueueText(std::int64_t messageId, const QString &channelName, const QStringList &devices);
    // Devices in `inReach` get the file pushed; the others get it as pictures and voice clips are sent to a device
    // that was away: pushed, or else offered.
    void enqueueFile(
        std::int64_t messageId, const QString &channelName, const QStringList &devices, const QSet<QString> &inReach);
    void announceChannel(std::int64_t channelId, const QString &channelName, const QStringList &devices);

    // Every delivery of a message, in the order they were made.
    QList<data::Delivery> deliveries(std::int64_t messageId);
    // Queues a failed delivery again; false when there is no failed delivery of that id.
    bool retry(std::int64_t deliveryId);
    // Stops the message's pushes under way; each is marked failed ("cancelled") and can be retried.
    bool cancel(std::int64_t messageId);
    // Tries the device's queue now rather than at its next retry (it is in reach, the user asks).
    void retryNow(const QString &device) { wake(device); }
    // Deliveries not delivered yet and not failed.
    int pendingCount();
    // The delay before the device's next retry, while one is due.
    std::optional<int> retryInMs(const QString &device) const;

Q_SIGNALS:
    void changed();
    // A delivery of the message changed its state.
    void deliveryChanged(std::int64_t messageId);

private:
    enum class Outcome { delivered, deviceFailed, itemFailed };
    struct Attempt {
        Outcome outcome = Outcome::delivered;
        QString error;
    };
    struct Lane {
        bool running = false;
        bool wakeAgain = false;
        std::unique_ptr<QTimer> retry;
        int nextRetryMs = firstRetryMs;
    };
    struct PreparedOffer {
        OfferInfo offer;
        std::int64_t preparedAtMs = 0;
    };

    void add(const QList<data::NewDelivery> &deliveries);
    void notify(const std::optional<std::int64_t> &messageId);
    void wakeAll();
    void wake(const QString &device);
    QCoro::Task<> run(QString device);
    // The device's queued deliveries in order, until one fails or none is left.
    QCoro::Task<> deliverQueued(QString device);
    std::optional<LanDevice> online(const QString &device) const;
    void scheduleRetry(const QString &device);
    void offerQueuedDocuments(const QString &device);
    QCoro::Task<Attempt> deliver(data::Delivery delivery, LanDevice device, QString pin);
    QCoro::Task<Attempt> deliverFile(data::Delivery delivery, PeerSender sender);
    QCoro::Task<OfferResult> offerFor(QString itemId, QString path);
    void record(const data::Delivery &delivery, const Attempt &attempt);

    data::AppDatabase &m_db;
    ChatStore &m_store;
    PairedDevices &m_devices;
    DiscoveryController &m_discovery;
    LanLink &m_link;
    TransferMonitor &m_transfers;
    data::Clock m_now;
    std::map<QString, Lane> m_lanes;
    QHash<QString, PreparedOffer> m_offers; // by item id
    // Deliveries cancelled by the user while in flight: they end failed, not waiting.
    QSet<std::int64_t> m_cancelled;
};

} // namespace kivo::state
