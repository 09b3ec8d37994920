#pragma once

// Delivers the content of synced channels to the user's other devices: each item waits in memory
// until every one of its targets has been online and confirmed receipt. Pictures and voice clips
// are pushed; every other file is offered and downloaded by the receiver. Each device gets its
// items in the order they were queued; a failed delivery is tried again after a short delay that
// grows while it keeps failing, and whenever the list of devices in reach changes.

#include "data/AppDatabase.h"
#include "state/link/LanLink.h"

#include <QLoggingCategory>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace kivo::state {

// Where this module logs; a caller that starts one of its tasks unawaited launches it under this too.
Q_DECLARE_LOGGING_CATEGORY(lcOutbox)

class DiscoveryController;

class OutboxController : public QObject {
    Q_OBJECT

public:
    // The certificate digest pinned for a paired device, or "" when none is known.
    using PinLookup = std::function<QString(const QString &fingerprint)>;

    OutboxController(DiscoveryController &discovery, LanLink &link, PinLookup pinFor,
        data::Clock clock = data::systemClock(), QObject *parent = nullptr);

    // The link keeps an offer for a week; one older than six days of it is prepared again before it is handed to a
    // device, so that no device that comes back late receives an offer that expires before it has fetched the file.
    std::int64_t offerReuseMs() const;
    // A device that was just announced may not listen yet, and one that just left is still listed: the
    // first retries come quickly, later ones no more often than this.
    static constexpr int firstRetryMs = 250;
    static constexpr int longestRetryMs = 30'000;

    void enqueueText(const QString &channelName, const QStringList &targets, const QString &text);
    void enqueueFile(
        bool burnAfterRead, const QString &channelName, const QString &filePath, const QStringList &targets);
    void announceChannel(const QString &channelName, const QStringList &targets);

    int pendingCount() const { return int(m_items.size()); }
    bool flushing() const { return m_flushing; }
    // The delay before the next retry, while one is due.
    std::optional<int> retryInMs() const;
    QCoro::Task<> flush();

Q_SIGNALS:
    void changed();

private:
    // A payload (text, channel announcement) or, when `path` is set, a file.
    struct Item {
        QStringList targets;
        QSet<QString> delivered;
        QByteArray payload;
        QString path;
        QString channelName;
        bool burnAfterRead = false;
        std::optional<OfferInfo> offer;
        std::int64_t offerPreparedAtMs = 0;
        bool isFile() const { return !path.isEmpty(); }
    };
    enum class Delivery { Delivered, DeviceFailed, ItemFailed };
    struct FlushOutcome {
        bool removed = false;
        bool failed = false;
    };

    void append(Item item);
    void startFlush();
    void scheduleRetry(bool failed);
    QCoro::Task<FlushOutcome> deliverQueued(QList<LanDevice> devices);
    QCoro::Task<Delivery> deliver(std::shared_ptr<Item> item, LanDevice device, LanIdentity identity);
    QCoro::Task<Delivery> deliverFile(std::shared_ptr<Item> item, LanDevice device, LanIdentity identity);

    DiscoveryController &m_discovery;
    LanLink &m_link;
    PinLookup m_pinFor;
    data::Clock m_now;
    // In queueing order. Shared so that a flush keeps working on an item the next enqueue cannot disturb.
    QList<std::shared_ptr<Item>> m_items;
    bool m_flushing = false;
    // Asked for while a flush ran: that flush may have passed the new item or device by.
    bool m_flushAgain = false;
    QTimer m_retryTimer;
    int m_nextRetryMs = firstRetryMs;
};

} // namespace kivo::state
