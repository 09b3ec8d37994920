#pragma once

// Fetches files that paired devices offered into the receive folder, under a safe unique name.
// A download needs its device online; otherwise it is parked and starts when the device returns.
// Nothing offered is given up: offers still pending at start are taken up again, a download that
// fails while its device is online is tried again after a growing delay, and a restarted download
// resumes the partial file of the one before, even across restarts.

#include "data/Records.h"
#include "state/link/LanLink.h"

#include <QHash>
#include <QLoggingCategory>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <QCoroTask>

#include <functional>

namespace kivo::state {

// Where this module logs; a caller that starts one of its tasks unawaited launches it under this too.
Q_DECLARE_LOGGING_CATEGORY(lcDownload)

class ChatStore;
class DiscoveryController;
class PairedDevices;
class TransferMonitor;

class DownloadController : public QObject {
    Q_OBJECT

public:
    // Running downloads report their progress to `transfers`, through which the user can also stop them.
    DownloadController(ChatStore &store, PairedDevices &devices, DiscoveryController &discovery, LanLink &link,
        QString folder, TransferMonitor &transfers, QObject *parent = nullptr);

    static constexpr int firstRetryMs = 2000;
    static constexpr int longestRetryMs = 60'000;

    QCoro::Task<> start(data::Message message);
    // Starts the download of a just-recorded offer, looked up by its message id.
    void startOffer(std::int64_t messageId);
    // Starts (or parks) every offer still pending in the store; run once at start-up.
    void resumePending();
    // The user asked for the file: it starts now rather than after its retry delay.
    void fetchNow(std::int64_t messageId);

    bool isActive(std::int64_t messageId) const { return m_active.contains(messageId); }
    bool isParked(std::int64_t messageId) const { return m_parked.contains(messageId); }
    // The delay before a failed download is tried again, while one is due.
    std::optional<int> retryInMs(std::int64_t messageId) const;

Q_SIGNALS:
    void changed();
    // A download finished and its file is in place.
    void downloaded(qint64 messageId);

private:
    void onDiscoveryChanged();
    void reparkIfPeerOffline(const data::Message &message);
    void retryLater(std::int64_t messageId);
    void cancelRetry(std::int64_t messageId);
    QString savePathFor(std::int64_t messageId, const data::Attachment &attachment);
    std::optional<LanDevice> onlineDevice(const std::optional<QString> &fingerprint) const;

    ChatStore &m_store;
    PairedDevices &m_devices;
    DiscoveryController &m_discovery;
    LanLink &m_link;
    QString m_folder;
    TransferMonitor &m_transfers;
    QSet<std::int64_t> m_active;
    // Kept until the download is recorded: a resumed download reuses its file, and no other takes the name.
    QHash<std::int64_t, QString> m_savePaths;
    QHash<std::int64_t, data::Message> m_parked;
    struct Retry {
        std::shared_ptr<QTimer> timer;
        int nextDelayMs = firstRetryMs;
    };
    QHash<std::int64_t, Retry> m_retries;
};

} // namespace kivo::state
