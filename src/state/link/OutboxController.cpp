#include "OutboxController.h"

#include "data/Records.h"
#include "state/link/DiscoveryController.h"
#include "state/link/PeerPayload.h"
#include "state/link/SentinelTransport.h"

#include <QFileInfo>
#include <QHash>

namespace kivo::state {

namespace {

// Keeps every target once, in the caller's order.
QStringList distinctTargets(const QStringList &targets)
{
    QStringList out;
    for (const QString &target : targets) {
        if (!target.isEmpty() && !out.contains(target))
            out.append(target);
    }
    return out;
}

} // namespace

OutboxController::OutboxController(DiscoveryController &discovery, LanLink &link, PinLookup pinFor, QObject *parent)
    : QObject(parent), m_discovery(discovery), m_link(link), m_pinFor(std::move(pinFor))
{
    connect(&m_discovery, &DiscoveryController::changed, this, [this] { flush(); });
}

void OutboxController::enqueueText(const QString &channelName, const QStringList &targets, const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || targets.isEmpty())
        return;
    queue(payload::text(channelName, m_discovery.identity(), trimmed), targets);
}

void OutboxController::announceChannel(const QString &channelName, const QStringList &targets)
{
    if (targets.isEmpty())
        return;
    queue(payload::channel(channelName, m_discovery.identity()), targets);
}

void OutboxController::queue(QByteArray payload, const QStringList &targets)
{
    m_items.append(std::make_shared<Item>(Item {std::move(payload), distinctTargets(targets), {}}));
    Q_EMIT changed();
    flush();
}

void OutboxController::enqueueFile(
    bool burnAfterRead, const QString &channelName, const QString &filePath, const QStringList &targets)
{
    if (targets.isEmpty() || !QFileInfo(filePath).isFile())
        return;
    m_fileItems.append(std::make_shared<FileItem>(
        FileItem {filePath, channelName, distinctTargets(targets), burnAfterRead, {}, std::nullopt}));
    Q_EMIT changed();
    flush();
}

QCoro::Task<> OutboxController::flush()
{
    if (m_flushing)
        co_return;
    const QList<LanDevice> devices = m_discovery.devices();
    if (devices.isEmpty())
        co_return;
    m_flushing = true;
    const LanIdentity identity = m_discovery.identity();
    QHash<QString, LanDevice> online;
    for (const LanDevice &device : devices)
        online.insert(device.fingerprint, device);
    bool removed = false;

    for (const std::shared_ptr<Item> &item : QList(m_items)) {
        for (const QString &target : item->targets) {
            if (item->delivered.contains(target) || !online.contains(target))
                continue;
            const LanDevice device = online.value(target);
            const QString pin = m_pinFor(target);
            if (co_await sendSentinelPayload(m_link, item->payload, identity, device.ip, device.port, pin))
                item->delivered.insert(target);
        }
        if (item->delivered.size() == item->targets.size()) {
            m_items.removeOne(item);
            removed = true;
        }
    }

    for (const std::shared_ptr<FileItem> &item : QList(m_fileItems)) {
        if (!QFileInfo(item->path).isFile()) {
            m_fileItems.removeOne(item);
            removed = true;
            continue;
        }
        for (const QString &target : item->targets) {
            if (item->delivered.contains(target) || !online.contains(target))
                continue;
            const LanDevice device = online.value(target);
            if (co_await deliverFile(item, device, identity))
                item->delivered.insert(target);
        }
        if (item->delivered.size() == item->targets.size()) {
            m_fileItems.removeOne(item);
            removed = true;
        }
    }

    m_flushing = false;
    if (removed)
        Q_EMIT changed();
}

QCoro::Task<bool> OutboxController::deliverFile(std::shared_ptr<FileItem> item, LanDevice device, LanIdentity identity)
{
    const QFileInfo info(item->path);
    const QString name = info.fileName();
    const std::int64_t size = info.size();
    const QString pin = m_pinFor(device.fingerprint);
    if (!data::isAutoPushFileName(name)) {
        // Hashing may read the whole file, so one offer serves every target and attempt.
        if (!item->offer) {
            item->offer = co_await m_link.prepareOffer(item->path);
            if (!item->offer)
                co_return false;
        }
        co_return co_await sendFileOffer(m_link, item->burnAfterRead, item->channelName, item->offer->id, identity,
            device.ip, name, device.port, item->offer->sha256, size, item->offer->token, pin);
    }
    co_await sendFileAnnounce(
        m_link, item->burnAfterRead, item->channelName, identity, device.ip, name, device.port, size, pin);
    const SendResult sent = co_await m_link.sendFile(device.ip, device.port, identity, item->path, pin);
    co_return sent.ok();
}

} // namespace kivo::state
