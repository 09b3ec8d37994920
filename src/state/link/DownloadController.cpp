#include "DownloadController.h"

#include "state/Tasks.h"
#include "state/link/DiscoveryController.h"
#include "state/link/SaveNames.h"
#include "state/store/ChatStore.h"

#include <QScopeGuard>

namespace kivo::state {

Q_LOGGING_CATEGORY(lcDownload, "kivo.link.download")

DownloadController::DownloadController(
    ChatStore &store, DiscoveryController &discovery, LanLink &link, QString folder, QObject *parent)
    : QObject(parent), m_store(store), m_discovery(discovery), m_link(link), m_folder(std::move(folder))
{
    connect(&m_discovery, &DiscoveryController::changed, this, &DownloadController::onDiscoveryChanged);
}

std::optional<std::uint64_t> DownloadController::progress(std::int64_t messageId) const
{
    const auto it = m_progress.constFind(messageId);
    return it == m_progress.cend() ? std::nullopt : std::optional(*it);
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
        m_progress.insert(id, m_progress.value(id, 0));
        Q_EMIT changed();
        co_return;
    }
    m_parked.remove(id);
    m_active.insert(id);
    // Whatever ends the download, a database error included, it is no longer active after.
    const auto release = qScopeGuard([this, id] {
        m_active.remove(id);
        Q_EMIT changed();
    });
    m_progress.insert(id, 0);
    Q_EMIT changed();
    // Another download may have been handed a name whose file it has not created yet.
    if (!m_savePaths.contains(id))
        m_savePaths.insert(id,
            uniqueSavePath(m_folder, attachment->fileName, QSet<QString>(m_savePaths.cbegin(), m_savePaths.cend())));

    std::optional<QString> error;
    std::optional<QString> savedPath;
    if (!attachment->remoteId || !attachment->remoteToken) {
        error = QStringLiteral("the offer has no id or token");
    } else {
        const std::uint64_t size = std::uint64_t(std::max<std::int64_t>(0, attachment->sizeBytes));
        const QString sha256 = attachment->sha256.value_or(QString());
        const QString savePath = m_savePaths.value(id);
        const QString pin = m_store.pinnedCertificate(*message.peerFingerprint);
        // Progress keeps arriving from the link after this object may be gone.
        const std::function<void(std::uint64_t)> onProgress = [self = QPointer(this), id](std::uint64_t received) {
            if (!self)
                return;
            self->m_progress.insert(id, received);
            Q_EMIT self->changed();
        };
        const QString &remoteId = *attachment->remoteId;
        const QString &token = *attachment->remoteToken;
        const DownloadResult result
            = co_await m_link
                  .downloadFile(device->ip, device->port, remoteId, token, size, sha256, savePath, onProgress, pin)
                  .within(this);
        error = result.error;
        savedPath = result.savedPath;
    }

    if (!error && savedPath) {
        m_store.markOfferDownloaded(id, *savedPath);
        m_progress.remove(id);
        m_savePaths.remove(id);
    } else {
        qCWarning(lcDownload, "download of %s failed: %s", qUtf8Printable(attachment->fileName),
            qUtf8Printable(error.value_or(QStringLiteral("no file was saved"))));
        reparkIfPeerOffline(message);
    }
}

void DownloadController::reparkIfPeerOffline(const data::Message &message)
{
    if (!onlineDevice(message.peerFingerprint))
        m_parked.insert(message.id, message);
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
