#include "OutboxController.h"

#include "data/Records.h"
#include "state/Tasks.h"
#include "state/link/DiscoveryController.h"
#include "state/link/PeerPayload.h"
#include "state/link/SentinelTransport.h"

#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>

namespace kivo::state {

Q_LOGGING_CATEGORY(lcOutbox, "kivo.link.outbox")

using data::distinctTargets;

OutboxController::OutboxController(
    DiscoveryController &discovery, LanLink &link, PinLookup pinFor, data::Clock clock, QObject *parent)
    : QObject(parent), m_discovery(discovery), m_link(link), m_pinFor(std::move(pinFor)), m_now(std::move(clock))
{
    connect(&m_discovery, &DiscoveryController::changed, this, &OutboxController::startFlush);
}

void OutboxController::startFlush() { launch(flush(), lcOutbox(), "outbox flush"); }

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
    startFlush();
}

void OutboxController::enqueueFile(
    bool burnAfterRead, const QString &channelName, const QString &filePath, const QStringList &targets)
{
    if (targets.isEmpty() || !QFileInfo(filePath).isFile())
        return;
    m_fileItems.append(std::make_shared<FileItem>(
        FileItem {filePath, channelName, distinctTargets(targets), burnAfterRead, {}, std::nullopt}));
    Q_EMIT changed();
    startFlush();
}

QCoro::Task<> OutboxController::flush()
{
    if (m_flushing)
        co_return;
    const QList<LanDevice> devices = m_discovery.devices();
    if (devices.isEmpty())
        co_return;
    bool removed = false;
    {
        m_flushing = true;
        // A failed database read must not stop delivery until the next start.
        const auto release = qScopeGuard([this] { m_flushing = false; });
        removed = co_await deliverQueued(devices);
    }
    if (removed)
        Q_EMIT changed();
}

// True when an item was delivered to all its targets (or vanished) and left the queue.
QCoro::Task<bool> OutboxController::deliverQueued(QList<LanDevice> devices)
{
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
            const SendResult sent = co_await within(
                this, sendSentinelPayload(m_link, item->payload, identity, device.ip, device.port, pin));
            if (sent.ok())
                item->delivered.insert(target);
            else
                qCWarning(lcOutbox, "cannot deliver a queued payload to %s: %s", qUtf8Printable(target),
                    qUtf8Printable(*sent.error));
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
            const SendResult sent = co_await deliverFile(item, device, identity);
            if (sent.ok())
                item->delivered.insert(target);
            else
                qCWarning(lcOutbox, "cannot deliver %s to %s: %s", qUtf8Printable(QFileInfo(item->path).fileName()),
                    qUtf8Printable(target), qUtf8Printable(*sent.error));
        }
        if (item->delivered.size() == item->targets.size()) {
            m_fileItems.removeOne(item);
            removed = true;
        }
    }
    co_return removed;
}

QCoro::Task<SendResult> OutboxController::deliverFile(
    std::shared_ptr<FileItem> item, LanDevice device, LanIdentity identity)
{
    const QFileInfo info(item->path);
    const QString name = info.fileName();
    const std::int64_t size = info.size();
    const QString pin = m_pinFor(device.fingerprint);
    if (!data::isAutoPushFileName(name)) {
        // Hashing may read the whole file, so one offer serves every target and attempt while it is fresh.
        if (!item->offer || m_now() - item->offerPreparedAtMs > offerReuseMs) {
            const OfferResult prepared = co_await m_link.prepareOffer(item->path).within(this);
            if (!prepared.offer)
                co_return SendResult {prepared.error, {}};
            item->offer = prepared.offer;
            item->offerPreparedAtMs = m_now();
        }
        co_return co_await within(this,
            sendFileOffer(m_link, item->burnAfterRead, item->channelName, item->offer->id, identity, device.ip, name,
                device.port, item->offer->sha256, size, item->offer->token, pin));
    }
    co_await within(this,
        sendFileAnnounce(
            m_link, item->burnAfterRead, item->channelName, identity, device.ip, name, device.port, size, pin));
    co_return co_await m_link.sendFile(device.ip, device.port, identity, item->path, pin).within(this);
}

} // namespace kivo::state
