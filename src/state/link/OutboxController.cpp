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
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &OutboxController::startFlush);
    connect(&m_discovery, &DiscoveryController::changed, this, &OutboxController::startFlush);
}

std::int64_t OutboxController::offerReuseMs() const
{
    const std::int64_t lifetime = m_link.offerLifetime().count();
    return lifetime - lifetime / 7;
}

std::optional<int> OutboxController::retryInMs() const
{
    return m_retryTimer.isActive() ? std::optional(m_retryTimer.interval()) : std::nullopt;
}

void OutboxController::startFlush()
{
    if (m_flushing) {
        m_flushAgain = true;
        return;
    }
    launch(flush(), lcOutbox(), "outbox flush");
}

void OutboxController::enqueueText(const QString &channelName, const QStringList &targets, const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || targets.isEmpty())
        return;
    append({.targets = targets, .payload = payload::text(channelName, m_discovery.identity(), trimmed)});
}

void OutboxController::announceChannel(const QString &channelName, const QStringList &targets)
{
    if (targets.isEmpty())
        return;
    append({.targets = targets, .payload = payload::channel(channelName, m_discovery.identity())});
}

void OutboxController::enqueueFile(
    bool burnAfterRead, const QString &channelName, const QString &filePath, const QStringList &targets)
{
    if (targets.isEmpty() || !QFileInfo(filePath).isFile())
        return;
    append({.targets = targets, .path = filePath, .channelName = channelName, .burnAfterRead = burnAfterRead});
}

void OutboxController::append(Item item)
{
    item.targets = distinctTargets(item.targets);
    m_items.append(std::make_shared<Item>(std::move(item)));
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
    FlushOutcome outcome;
    {
        m_flushing = true;
        // A failed database read must not stop delivery until the next start.
        const auto release = qScopeGuard([this] {
            m_flushing = false;
            if (std::exchange(m_flushAgain, false))
                startFlush();
        });
        outcome = co_await deliverQueued(devices);
        scheduleRetry(outcome.failed);
    }
    if (outcome.removed)
        Q_EMIT changed();
}

void OutboxController::scheduleRetry(bool failed)
{
    if (!failed) {
        m_nextRetryMs = firstRetryMs;
        m_retryTimer.stop();
        return;
    }
    m_retryTimer.start(m_nextRetryMs);
    m_nextRetryMs = std::min(m_nextRetryMs * 2, longestRetryMs);
}

QCoro::Task<OutboxController::FlushOutcome> OutboxController::deliverQueued(QList<LanDevice> devices)
{
    const LanIdentity identity = m_discovery.identity();
    QHash<QString, LanDevice> online;
    for (const LanDevice &device : devices)
        online.insert(device.fingerprint, device);
    // A device that failed gets nothing more in this flush, so that it never receives a later item
    // before an earlier one.
    QSet<QString> failedDevices;
    FlushOutcome outcome;

    for (const std::shared_ptr<Item> &item : QList(m_items)) {
        if (item->isFile() && !QFileInfo(item->path).isFile()) {
            m_items.removeOne(item);
            outcome.removed = true;
            continue;
        }
        for (const QString &target : item->targets) {
            if (item->delivered.contains(target) || !online.contains(target) || failedDevices.contains(target))
                continue;
            switch (co_await deliver(item, online.value(target), identity)) {
            case Delivery::Delivered:
                item->delivered.insert(target);
                break;
            case Delivery::DeviceFailed:
                failedDevices.insert(target);
                outcome.failed = true;
                break;
            case Delivery::ItemFailed:
                outcome.failed = true;
                break;
            }
        }
        if (item->delivered.size() == item->targets.size()) {
            m_items.removeOne(item);
            outcome.removed = true;
        }
    }
    co_return outcome;
}

QCoro::Task<OutboxController::Delivery> OutboxController::deliver(
    std::shared_ptr<Item> item, LanDevice device, LanIdentity identity)
{
    if (item->isFile())
        co_return co_await deliverFile(item, device, identity);
    const SendResult sent = co_await within(this,
        sendSentinelPayload(m_link, item->payload, identity, device.ip, device.port, m_pinFor(device.fingerprint)));
    if (sent.ok())
        co_return Delivery::Delivered;
    qCWarning(lcOutbox, "cannot deliver a queued payload to %s: %s", qUtf8Printable(device.fingerprint),
        qUtf8Printable(*sent.error));
    co_return Delivery::DeviceFailed;
}

QCoro::Task<OutboxController::Delivery> OutboxController::deliverFile(
    std::shared_ptr<Item> item, LanDevice device, LanIdentity identity)
{
    const QFileInfo info(item->path);
    const QString name = info.fileName();
    const std::int64_t size = info.size();
    const QString pin = m_pinFor(device.fingerprint);
    SendResult sent;
    if (!data::isAutoPushFileName(name)) {
        // Hashing may read the whole file, so one offer serves every target and attempt while it is fresh.
        if (!item->offer || m_now() - item->offerPreparedAtMs > offerReuseMs()) {
            const OfferResult prepared = co_await m_link.prepareOffer(item->path).within(this);
            if (!prepared.offer) {
                // The file, not the device, is at fault: the device's other items still go.
                qCWarning(lcOutbox, "cannot offer %s: %s", qUtf8Printable(name),
                    qUtf8Printable(prepared.error.value_or(QStringLiteral("no offer"))));
                co_return Delivery::ItemFailed;
            }
            item->offer = prepared.offer;
            item->offerPreparedAtMs = m_now();
        }
        sent = co_await within(this,
            sendFileOffer(m_link, item->burnAfterRead, item->channelName, item->offer->id, identity, device.ip, name,
                device.port, item->offer->sha256, size, item->offer->token, pin));
    } else {
        // Pushed only once announced: an unannounced file would be filed outside its channel.
        sent = co_await within(this,
            sendFileAnnounce(
                m_link, item->burnAfterRead, item->channelName, identity, device.ip, name, device.port, size, pin));
        if (sent.ok())
            sent = co_await m_link.sendFile(device.ip, device.port, identity, item->path, pin).within(this);
    }
    if (sent.ok())
        co_return Delivery::Delivered;
    qCWarning(lcOutbox, "cannot deliver %s to %s: %s", qUtf8Printable(name), qUtf8Printable(device.fingerprint),
        qUtf8Printable(*sent.error));
    co_return Delivery::DeviceFailed;
}

} // namespace kivo::state
