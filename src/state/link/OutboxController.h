#pragma once

// Delivers the content of synced channels to the user's other devices: each item waits in memory
// until every one of its targets has been online and confirmed receipt. Pictures and voice clips
// are pushed; every other file is offered and downloaded by the receiver.

#include "data/AppDatabase.h"
#include "state/link/LanLink.h"

#include <QLoggingCategory>
#include <QObject>
#include <QSet>
#include <QStringList>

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

    // The link keeps an offer for a week; one older than this is prepared again before it is handed to a device, so
    // that no device that comes back late receives an offer that expires before it has fetched the file.
    static constexpr std::int64_t offerReuseMs = 6LL * 24 * 3600 * 1000;

    void enqueueText(const QString &channelName, const QStringList &targets, const QString &text);
    void enqueueFile(
        bool burnAfterRead, const QString &channelName, const QString &filePath, const QStringList &targets);
    void announceChannel(const QString &channelName, const QStringList &targets);

    int pendingCount() const { return int(m_items.size() + m_fileItems.size()); }
    bool flushing() const { return m_flushing; }
    QCoro::Task<> flush();

Q_SIGNALS:
    void changed();

private:
    struct Item {
        QByteArray payload;
        QStringList targets;
        QSet<QString> delivered;
    };
    struct FileItem {
        QString path;
        QString channelName;
        QStringList targets;
        bool burnAfterRead = false;
        QSet<QString> delivered;
        std::optional<OfferInfo> offer;
        std::int64_t offerPreparedAtMs = 0;
    };

    void queue(QByteArray payload, const QStringList &targets);
    void startFlush();
    QCoro::Task<bool> deliverQueued(QList<LanDevice> devices);
    QCoro::Task<SendResult> deliverFile(std::shared_ptr<FileItem> item, LanDevice device, LanIdentity identity);

    DiscoveryController &m_discovery;
    LanLink &m_link;
    PinLookup m_pinFor;
    data::Clock m_now;
    // Shared so that a flush keeps working on an item the next enqueue cannot disturb.
    QList<std::shared_ptr<Item>> m_items;
    QList<std::shared_ptr<FileItem>> m_fileItems;
    bool m_flushing = false;
};

} // namespace kivo::state
