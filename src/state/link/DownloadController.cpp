#include "DownloadController.h"

#include "state/link/DiscoveryController.h"
#include "state/link/PairedDevices.h"
#include "state/link/SaveNames.h"
#include "state/link/TransferMonitor.h"
#include "state/store/ChatStore.h"
#include "tasks/Tasks.h"

#include <QFileInfo>
#include <QScopeGuard>

using namespace Qt::StringLiterals;

namespace kivo::state {

Q_LOGGING_CATEGORY(lcDownload, "kivo.link.download")

DownloadController::DownloadController(ChatStore &store, PairedDevices &devices, DiscoveryController &discovery,
    LanLink &link, QString folder, TransferMonitor &transfers, QObject *parent)
    : QObject(parent),
      m_store(store),
      m_devices(devices),
      m_discovery(discovery),
      m_link(link),
      m_folder(std::move(folder)),
      m_transfers(transfers)
{
    connect(&m_discovery, &DiscoveryController::changed, this, &DownloadController::onDiscoveryChanged);
}

std::optional<LanDevice> DownloadController::onlineDevice(const std::optional<QString> &fingerprint) const
{
    if (!fingerprint)
        return std::nullopt;
    for (const LanDevice &device : m_discovery.devices()) {
        if (device.fingerprint == *fingerprint)
            return device;
    }
    return std::nullopt;
}

void DownloadController::startOffer(std::int64_t messageId)
{
    if (const auto message = m_store.message(messageId))
        launch(start(*message), lcDownload(), "download");
}

void DownloadController::resumePending()
{
    for (const std::int64_t id : m_store.pendingOfferIds())
        startOffer(id);
}

void DownloadController::fetchNow(std::int64_t messageId)
{
    cancelRetry(messageId);
    m_retries.remove(messageId);
    startOffer(messageId);
}

std::optional<int> DownloadController::retryInMs(std::int64_t messageId) const
{
    const auto it = m_retries.constFind(messageId);
    if (it == m_retries.cend() || !it->timer || !it->timer->isActive())
        return std::nullopt;
    return it->timer->interval();
}

void DownloadController::retryLater(std::int64_t messageId)
{
    Retry &retry = m_retries[messageId];
    if (!retry.timer) {
        // Deleted later: the entry may go while its own timeout is being delivered.
        retry.timer = std::shared_ptr<QTimer>(new QTimer, [](QTimer *timer) { timer->deleteLater(); });
        retry.timer->setSingleShot(true);
        connect(retry.timer.get(), &QTimer::timeout, this, [this, messageId] { startOffer(messageId); });
    }
    retry.timer->start(retry.nextDelayMs);
    retry.nextDelayMs = std::min(retry.nextDelayMs * 2, longestRetryMs);
}

void DownloadController::cancelRetry(std::int64_t messageId)
{
    if (const auto it = m_retries.find(messageId); it != m_retries.end() && it->timer)
        it->timer->stop();
}

QString DownloadController::savePathFor(std::int64_t messageId, const data::Attachment &attachment)
{
    if (const auto it = m_savePaths.constFind(messageId); it != m_savePaths.cend())
        return *it;
    // The path an earlier run chose holds its partial file, which the link resumes.
    QString path = attachment.downloadPath.value_or(QString());
    if (path.isEmpty() || QFileInfo::exists(path)
        || QFileInfo(path).absolutePath() != QFileInfo(m_folder).absoluteFilePath()) {
        // Another download may have been handed a name whose file it has not created yet.
        path = uniqueSavePath(m_folder, attachment.fileName, QSet<QString>(m_savePaths.cbegin(), m_savePaths.cend()));
        m_store.rememberDownloadPath(messageId, path);
    }
    m_savePaths.insert(messageId, path);
    return path;
}

QCoro::Task<> DownloadController::start(data::Message message)
{
    const std::int64_t id = message.id;
    if (m_active.contains(id))
        co_return;
    const auto attachment = m_store.attachmentForMessage(id);
    if (!attachment || !attachment->isPendingOffer())
        co_return;
    const auto device = onlineDevice(message.peerFingerprint);
    if (!device) {
        m_parked.insert(id, message);
        Q_EMIT changed();
        co_return;
    }
    m_parked.remove(id);
    cancelRetry(id);
    m_active.insert(id);
    // Whatever ends the download, a database error included, it is no longer active after.
    const auto release = qScopeGuard([this, id] {
        m_active.remove(id);
        Q_EMIT changed();
    });
    Q_EMIT changed();
    // An earlier run may have finished this very file and been stopped before recording it: the
    // link renames a download to its final name only once every byte (and the digest) checked out.
    const QString previous = attachment->downloadPath.value_or(QString());
    if (!m_savePaths.contains(id) && !previous.isEmpty() && QFileInfo(previous).isFile()
        && QFileInfo(previous).size() == attachment->sizeBytes && !QFileInfo::exists(previous + u".part"_s)) {
        m_store.markOfferDownloaded(id, previous);
        m_retries.remove(id);
        co_return;
    }
    const QString savePath = savePathFor(id, *attachment);

    std::optional<QString> error;
    std::optional<QString> savedPath;
    bool cancelled = false;
    // Without an offer to fetch, trying again cannot help.
    bool offerGone = !attachment->remoteId || !attachment->remoteToken;
    if (offerGone) {
        error = QStringLiteral("the offer has no id or token");
    } else {
        const std::uint64_t size = std::uint64_t(std::max<std::int64_t>(0, attachment->sizeBytes));
        const QString sha256 = attachment->sha256.value_or(QString());
        const QString pin = m_devices.pinnedCertificate(*message.peerFingerprint);
        const QString key = QStringLiteral("download");
        const std::shared_ptr<TransferCancel> cancel = m_transfers.begin(id, key, false, size);
        // Progress keeps arriving from the link after this object may be gone.
        const TransferProgress onProgress
            = [monitor = QPointer(&m_transfers), id, key](std::uint64_t received, std::uint64_t total) {
                  if (monitor)
                      monitor->progress(id, key, received, total);
              };
        const QString &remoteId = *attachment->remoteId;
        const QString &token = *attachment->remoteToken;
        const DownloadResult result = co_await m_link
                                          .downloadFile(device->ip, device->port, remoteId, token, size, sha256,
                                              savePath, onProgress, pin, cancel)
                                          .within(this);
        m_transfers.end(id, key);
        error = result.error;
        savedPath = result.savedPath;
        offerGone = result.offerGone;
        cancelled = cancel->cancelled();
    }

    if (!error && savedPath) {
        m_store.markOfferDownloaded(id, *savedPath);
        m_savePaths.remove(id);
        m_retries.remove(id);
        Q_EMIT downloaded(id);
    } else if (cancelled) {
        // The user stopped it: it waits, with its partial file, until they open the message again.
        m_retries.remove(id);
    } else {
        qCWarning(lcDownload, "download of %s failed: %s", qUtf8Printable(attachment->fileName),
            qUtf8Printable(error.value_or(QStringLiteral("no file was saved"))));
        // An offer its device no longer has stays pending; the next start, or the user opening it, asks again.
        if (offerGone)
            m_retries.remove(id);
        else
            reparkIfPeerOffline(message);
    }
}

// A device that is still in reach gets the download again after a delay (a time-out, a full disk or a
// name taken meanwhile may pass); one that left gets it when it is back.
void DownloadController::reparkIfPeerOffline(const data::Message &message)
{
    if (!onlineDevice(message.peerFingerprint)) {
        m_parked.insert(message.id, message);
        m_retries.remove(message.id);
    } else {
        retryLater(message.id);
    }
}

void DownloadController::onDiscoveryChanged()
{
    if (m_parked.isEmpty())
        return;
    QSet<QString> online;
    for (const LanDevice &device : m_discovery.devices())
        online.insert(device.fingerprint);
    const auto parked = m_parked;
    for (const data::Message &message : parked) {
        if (message.peerFingerprint && online.contains(*message.peerFingerprint)) {
            m_parked.remove(message.id);
            launch(start(message), lcDownload(), "download");
        }
    }
}

} // namespace kivo::state
