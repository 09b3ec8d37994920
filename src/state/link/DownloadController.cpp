#include "DownloadController.h"

#include "state/store/ChatStore.h"
#include "state/link/DiscoveryController.h"
#include "state/link/SaveNames.h"

namespace kivo::state {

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
        start(*message);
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
    m_progress.insert(id, 0);
    Q_EMIT changed();
    if (!m_savePaths.contains(id))
        m_savePaths.insert(id, uniqueSavePath(m_folder, attachment->fileName));

    std::optional<QString> error;
    std::optional<QString> savedPath;
    if (!attachment->remoteId || !attachment->remoteToken) {
        error = QStringLiteral("the offer has no id or token");
    } else {
        const std::uint64_t size = std::uint64_t(std::max<std::int64_t>(0, attachment->sizeBytes));
        const QString sha256 = attachment->sha256.value_or(QString());
        const QString savePath = m_savePaths.value(id);
        const QString pin = m_store.pinnedCertificate(*message.peerFingerprint);
        const std::function<void(std::uint64_t)> onProgress = [this, id](std::uint64_t received) {
            m_progress.insert(id, received);
            Q_EMIT changed();
        };
        const DownloadResult result = co_await m_link.downloadFile(device->ip, device->port, *attachment->remoteId,
            *attachment->remoteToken, size, sha256, savePath, onProgress, pin);
        error = result.error;
        savedPath = result.savedPath;
    }

    if (!error && savedPath) {
        m_store.markOfferDownloaded(id, *savedPath);
        m_progress.remove(id);
        m_savePaths.remove(id);
    } else {
        reparkIfPeerOffline(message);
    }
    m_active.remove(id);
    Q_EMIT changed();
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
            start(message);
        }
    }
}

} // namespace kivo::state
