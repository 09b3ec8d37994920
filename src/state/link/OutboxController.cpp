/*
 * Delivers texts, files and channel announcements to paired devices from a queue kept in the
 * database, one item at a time per device. The enqueue methods store one row per device and wake
 * its lane; run holds the lane, while deliverQueued takes rows in turn, marks each in flight,
 * sends it and records the outcome. An item that fails for its own reasons is marked failed and
 * the lane goes on, but a failure of the device stops the lane and starts a timer with growing
 * waits. Discovery and pairing changes wake lanes too. Lane state, cancel marks and prepared
 * offers live in memory; the rows outlive a restart.
 */
#include "OutboxController.h"

#include "data/Records.h"
#include "state/link/DiscoveryController.h"
#include "state/link/PairedDevices.h"
#include "state/link/TransferMonitor.h"
#include "state/store/ChatStore.h"
#include "tasks/Tasks.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>

using namespace Qt::StringLiterals;

namespace kivo::state {

Q_LOGGING_CATEGORY(lcOutbox, "kivo.link.outbox")

using data::Delivery;
using data::DeliveryKind;
using data::DeliveryMethod;
using data::DeliveryState;
using data::NewDelivery;

namespace {

// 16 random bytes as hex: the same id goes with every device and attempt of one item.
QString newItemId()
{
    quint32 words[4];
    // Four 32-bit words make 16 bytes, or 32 hex characters. They come from the operating system's
    // generator, so ids made on different devices do not collide in practice.
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex());
}

const QString cancelledError = u"cancelled"_s;

} // namespace

OutboxController::OutboxController(data::AppDatabase &db, ChatStore &store, PairedDevices &devices,
    DiscoveryController &discovery, LanLink &link, TransferMonitor &transfers, data::Clock clock, QObject *parent)
    : QObject(parent),
      m_db(db),
      m_store(store),
      m_devices(devices),
      m_discovery(discovery),
      m_link(link),
      m_transfers(transfers),
      m_now(std::move(clock))
{
    // The process that had these in flight ended before it knew how they went: they go again, and the receiver
    // drops what it already has.
    if (const int requeued = m_db.deliveries().requeueInFlight(); requeued > 0)
        qCInfo(lcOutbox, "%d deliveries left in flight by the last run go again", requeued);
    connect(&m_discovery, &DiscoveryController::changed, this, &OutboxController::wakeAll);
    // A device that paired again may take what waited for it.
    connect(&m_devices, &PairedDevices::changed, this, &OutboxController::wakeAll);
    // Covers devices that discovery already knows, for which no change signal may follow. It comes
    // after the requeue above so that those rows are picked up as well.
    wakeAll();
}

OutboxController::~OutboxController() = default;

// An offer is reused for six sevenths of its lifetime, so a device that receives it late still has
// at least a seventh left to fetch the file. A lifetime of 7 days gives 6 days of reuse; one of 70
// seconds gives 60.
std::int64_t OutboxController::offerReuseMs() const
{
    const std::int64_t lifetime = m_link.offerLifetime().count();
    return lifetime - lifetime / 7;
}

std::optional<int> OutboxController::retryInMs(const QString &device) const
{
    const auto lane = m_lanes.find(device);
    if (lane == m_lanes.end() || !lane->second.retry || !lane->second.retry->isActive())
        return std::nullopt;
    // The full length of the current wait, not what is left of it.
    return lane->second.retry->interval();
}

int OutboxController::pendingCount() { return m_db.deliveries().pendingCount(); }

QList<Delivery> OutboxController::deliveries(std::int64_t messageId) { return m_db.deliveries().forMessage(messageId); }

// Text is a push whether or not the device is in reach. For a device that is away the row simply
// stays queued, and wakeAll finds it when discovery reports a change.
void OutboxController::enqueueText(std::int64_t messageId, const QString &channelName, const QStringList &devices)
{
    const QString item = newItemId();
    QList<NewDelivery> deliveries;
    for (const QString &device : data::distinctTargets(devices))
        deliveries.append(
            {messageId, std::nullopt, device, item, DeliveryKind::text, DeliveryMethod::push, channelName});
    add(deliveries);
}

void OutboxController::enqueueFile(
    std::int64_t messageId, const QString &channelName, const QStringList &devices, const QSet<QString> &inReach)
{
    const auto attachment = m_store.attachmentForMessage(messageId);
    const bool pushed = attachment && data::isAutoPushFileName(attachment->fileName);
    const QString item = newItemId();
    QList<NewDelivery> deliveries;
    for (const QString &device : data::distinctTargets(devices)) {
        // The method is chosen per device. A document sent to one device in reach and one that is
        // away becomes a push for the first and an offer for the second, whereas a picture is a
        // push for both. A message without an attachment record is judged by reach alone.
        const DeliveryMethod method = pushed || inReach.contains(device) ? DeliveryMethod::push : DeliveryMethod::offer;
        deliveries.append({messageId, std::nullopt, device, item, DeliveryKind::file, method, channelName});
    }
    add(deliveries);
}

void OutboxController::announceChannel(std::int64_t channelId, const QString &channelName, const QStringList &devices)
{
    const QString item = newItemId();
    QList<NewDelivery> deliveries;
    // These rows carry a channel id and no message id, so notify emits only the general signal for
    // them.
    for (const QString &device : data::distinctTargets(devices))
        deliveries.append(
            {std::nullopt, channelId, device, item, DeliveryKind::channel, DeliveryMethod::push, channelName});
    add(deliveries);
}

void OutboxController::add(const QList<NewDelivery> &deliveries)
{
    if (deliveries.isEmpty())
        return;
    // Stored before any lane is woken, because a lane reads its work from the database and would
    // otherwise find nothing and stop.
    m_db.deliveries().add(deliveries);
    // The rows of one call belong to the same message, so the first one speaks for all of them.
    notify(deliveries.front().messageId);
    for (const NewDelivery &delivery : deliveries)
        wake(delivery.device);
}

void OutboxController::notify(const std::optional<std::int64_t> &messageId)
{
    if (messageId)
        Q_EMIT deliveryChanged(*messageId);
    Q_EMIT changed();
}

bool OutboxController::retry(std::int64_t deliveryId)
{
    const auto delivery = m_db.deliveries().find(deliveryId);
    if (!delivery || !m_db.deliveries().retry(deliveryId))
        return false;
    notify(delivery->messageId);
    // Someone asked for this attempt, so if it fails as well the waits start again from the
    // shortest instead of going on from where they had grown to.
    m_lanes[delivery->device].nextRetryMs = firstRetryMs;
    wake(delivery->device);
    return true;
}

bool OutboxController::cancel(std::int64_t messageId)
{
    bool cancelled = false;
    for (const Delivery &delivery : m_db.deliveries().forMessage(messageId)) {
        if (delivery.state == DeliveryState::inFlight) {
            // Marked before the transfer is stopped: stopping completes its result and can resume
            // the delivering coroutine within the same call, and record must already find the mark
            // or it would put the item back in the queue.
            m_cancelled.insert(delivery.id);
            cancelled = true;
        }
    }
    return m_transfers.cancel(messageId) && cancelled;
}

// Devices are identified in the queue by their fingerprint. The record is returned by value
// because the discovery list can change while a delivery is suspended.
std::optional<LanDevice> OutboxController::online(const QString &device) const
{
    for (const LanDevice &candidate : m_discovery.devices()) {
        if (candidate.fingerprint == device)
            return candidate;
    }
    return std::nullopt;
}

void OutboxController::wakeAll()
{
    for (const QString &device : m_db.deliveries().devicesWithQueued())
        wake(device);
}

void OutboxController::wake(const QString &device)
{
    // Nothing is lost by returning here: the rows stay queued, and the next discovery change wakes
    // the device again.
    if (!online(device))
        return;
    Lane &lane = m_lanes[device];
    if (lane.running) {
        // The running lane may be past the point where it looks for what is new.
        lane.wakeAgain = true;
        return;
    }
    // A QCoro task runs at once up to its first suspension, so the lane is already marked as
    // running when this returns. A pending retry timer does not hold this back, so a device that
    // reappears is tried without waiting for it.
    launch(run(device), lcOutbox(), "delivering to a device");
}

void OutboxController::scheduleRetry(const QString &device)
{
    Lane &lane = m_lanes[device];
    // Each lane creates its timer once and reuses it; starting it again while it is active
    // restarts the wait.
    if (!lane.retry) {
        lane.retry = std::make_unique<QTimer>();
        lane.retry->setSingleShot(true);
        connect(lane.retry.get(), &QTimer::timeout, this, [this, device] { wake(device); });
    }
    lane.retry->start(lane.nextRetryMs);
    // The wait doubles after each failure up to longestRetryMs, so with a first wait of w they are
    // w, 2w, 4w and so on. It goes back to the shortest when the queue has been emptied or the
    // user retries an item.
    lane.nextRetryMs = std::min(lane.nextRetryMs * 2, longestRetryMs);
}

QCoro::Task<> OutboxController::run(QString device)
{
    {
        Lane &lane = m_lanes[device];
        // Leaves before the guard below exists, so a second call does not release the lane held by
        // the first.
        if (lane.running)
            co_return;
        lane.running = true;
        lane.wakeAgain = false;
    }
    // A failed database read must not leave the lane closed until the next start.
    const auto release = qScopeGuard([this, device] {
        Lane &lane = m_lanes[device];
        // Cleared before waking, or wake would take the lane for a running one and merely set the
        // flag again.
        lane.running = false;
        // A wake that came during the run is honoured now, unless a retry is already scheduled.
        // Without that condition, discovery changes arriving during a failed attempt would restart
        // it at once and defeat the growing waits.
        if (std::exchange(lane.wakeAgain, false) && !(lane.retry && lane.retry->isActive()))
            wake(device);
    });
    try {
        co_await within(this, deliverQueued(device));
    } catch (const std::exception &failure) {
        // A failure of this device's records, not of the device: it is tried again like a failed send.
        qCWarning(lcOutbox, "delivering to a device failed: %s", failure.what());
        // Runs before the guard is released, which therefore sees the active timer and leaves the
        // next attempt to it.
        scheduleRetry(device);
    }
}

QCoro::Task<> OutboxController::deliverQueued(QString device)
{
    for (;;) {
        // Looked up afresh for every item, since the device may have left or changed its address
        // while the previous one was being sent.
        const std::optional<LanDevice> reachable = online(device);
        if (!reachable)
            co_return;
        const std::optional<Delivery> next = m_db.deliveries().nextQueued(device);
        if (!next) {
            m_lanes[device].nextRetryMs = firstRetryMs;
            co_return;
        }
        const std::optional<QString> pin = m_devices.pairingPin(device);
        if (!pin) {
            // Fails this item and goes on, so the whole queue of an unpaired device is cleared
            // with a visible reason rather than waiting for good.
            record(*next, {Outcome::itemFailed, u"the device is no longer paired"_s});
            continue;
        }
        if (pin->isEmpty()) {
            // Paired before certificates were pinned: nothing goes to it until it pairs again.
            qCInfo(lcOutbox, "%s must pair again before it gets anything", qUtf8Printable(device));
            co_return;
        }
        // Written before anything is sent. If the process ends during the attempt, the constructor
        // finds the row in this state at the next start and queues it again.
        m_db.deliveries().markInFlight(next->id);
        notify(next->messageId);
        const Attempt attempt = co_await within(this, deliver(*next, *reachable, *pin));
        // Comes before the failure handling, so that this item's row is back out of the in-flight
        // state when the queued documents are looked through.
        record(*next, attempt);
        if (attempt.outcome == Outcome::deviceFailed) {
            // Nothing more for this device now: a later item must never arrive before an earlier one.
            offerQueuedDocuments(device);
            scheduleRetry(device);
            co_return;
        }
    }
}

void OutboxController::record(const Delivery &delivery, const Attempt &attempt)
{
    data::Deliveries records = m_db.deliveries();
    // Removed whatever the outcome, so that a mark does not outlive its attempt and spoil a later
    // retry of the same row.
    const bool cancelled = m_cancelled.remove(delivery.id);
    // Checked before the cancel mark: if the item arrived before the cancel took effect, it counts
    // as delivered. A cancel in turn comes before the other failures, so the item is not queued
    // again.
    if (attempt.outcome == Outcome::delivered) {
        records.markDelivered(delivery.id);
    } else if (cancelled) {
        records.markFailed(delivery.id, cancelledError);
    } else if (attempt.outcome == Outcome::itemFailed) {
        qCWarning(lcOutbox, "cannot deliver an item to %s: %s", qUtf8Printable(delivery.device),
            qUtf8Printable(attempt.error));
        records.markFailed(delivery.id, attempt.error);
    } else {
        qCInfo(lcOutbox, "delivery to %s failed, to be tried again: %s", qUtf8Printable(delivery.device),
            qUtf8Printable(attempt.error));
        records.markWaiting(delivery.id, attempt.error);
    }
    notify(delivery.messageId);
}

void OutboxController::offerQueuedDocuments(const QString &device)
{
    // The device is away after all: what it gets when it is back comes as to a device that was away, a document as an
    // offer it can resume rather than a push that starts over.
    data::Deliveries records = m_db.deliveries();
    for (const Delivery &delivery : records.pending()) {
        // The list covers all devices and kinds, so only this device's queued file pushes are
        // kept. Rows in other states are left alone.
        if (delivery.device != device || delivery.kind != DeliveryKind::file || delivery.method != DeliveryMethod::push
            || delivery.state != DeliveryState::queued)
            continue;
        const auto attachment = m_store.attachmentForMessage(delivery.messageId.value_or(0));
        // Pictures and voice clips stay pushes, the same rule as in enqueueFile.
        if (attachment && !data::isAutoPushFileName(attachment->fileName))
            records.setMethod(delivery.id, DeliveryMethod::offer);
    }
}

// The parameters are taken by value because the coroutine outlives the call expression; a
// reference could dangle after the first suspension.
QCoro::Task<OutboxController::Attempt> OutboxController::deliver(Delivery delivery, LanDevice device, QString pin)
{
    const PeerSender sender(m_link, m_discovery.identity(), device, pin);
    SendResult sent;
    switch (delivery.kind) {
    case DeliveryKind::channel:
        sent = co_await within(this, sender.announceChannel(delivery.channelName));
        break;
    case DeliveryKind::text: {
        const std::optional<data::Message> message
            = delivery.messageId ? m_store.message(*delivery.messageId) : std::nullopt;
        // The body is read when it is sent, not when it was queued, so the message may have been
        // deleted meanwhile. That is the item's failure, and the device's next item still goes.
        if (!message)
            co_return Attempt {Outcome::itemFailed, u"the message is gone"_s};
        sent = co_await within(this, sender.sendText(delivery.channelName, message->body, delivery.itemId));
        break;
    }
    case DeliveryKind::file:
        co_return co_await within(this, deliverFile(delivery, sender));
    }
    if (sent.ok())
        co_return Attempt {};
    // Any failed send counts against the device: the item waits and the lane pauses, which keeps
    // later items from overtaking it.
    co_return Attempt {Outcome::deviceFailed, *sent.error};
}

QCoro::Task<OutboxController::Attempt> OutboxController::deliverFile(Delivery delivery, PeerSender sender)
{
    const std::int64_t messageId = delivery.messageId.value_or(0);
    const std::optional<data::Message> message = m_store.message(messageId);
    const std::optional<QString> path = m_store.localPathForMessage(messageId);
    const QFileInfo info(path.value_or(QString()));
    // An absent path gives an empty QFileInfo, for which isFile is false, as it is for a directory
    // or a file removed since it was queued.
    if (!message || !path || !info.isFile())
        co_return Attempt {Outcome::itemFailed, u"the file is gone"_s};
    const QString name = info.fileName();

    if (delivery.method == DeliveryMethod::offer) {
        const OfferResult prepared = co_await within(this, offerFor(delivery.itemId, *path));
        if (!prepared.offer)
            co_return Attempt {Outcome::itemFailed, prepared.error.value_or(u"the file cannot be offered"_s)};
        const SendResult sent = co_await within(this,
            sender.offerFile(
                delivery.channelName, name, info.size(), *prepared.offer, message->burnAfterRead, delivery.itemId));
        co_return sent.ok() ? Attempt {} : Attempt {Outcome::deviceFailed, *sent.error};
    }

    const QString key = delivery.device;
    PushOptions options;
    options.itemId = delivery.itemId;
    options.cancel = m_transfers.begin(messageId, key, true, std::uint64_t(info.size()));
    // Progress callbacks are not covered by the binding of the awaited result, so this one checks
    // through a QPointer that the monitor still exists. Message and device together name the
    // transfer, since one message can be going to several devices at once.
    options.onProgress = [monitor = QPointer(&m_transfers), messageId, key](std::uint64_t sent, std::uint64_t total) {
        if (monitor)
            monitor->progress(messageId, key, sent, total);
    };
    const SendResult sent = co_await within(
        this, sender.pushAnnouncedFile(*path, delivery.channelName, message->burnAfterRead, std::move(options)));
    // Done before the outcome is examined, so a failed or cancelled push does not stay listed as
    // running.
    m_transfers.end(messageId, key);
    if (sent.ok())
        co_return Attempt {};
    // A push that did not go through (the device left mid-way) becomes what a device that was away gets: an offer
    // for any file that is not a picture or a voice clip, which the device can resume instead of starting over.
    if (!data::isAutoPushFileName(name) && !m_cancelled.contains(delivery.id))
        m_db.deliveries().setMethod(delivery.id, DeliveryMethod::offer);
    // The cancel mark was only read above, not removed, because record still needs it. Without
    // one, the row goes back to waiting and the next attempt reads the method just stored.
    co_return Attempt {Outcome::deviceFailed, *sent.error};
}

QCoro::Task<OfferResult> OutboxController::offerFor(QString itemId, QString path)
{
    // Hashing may read the whole file, so one offer serves every device and attempt while it is fresh.
    if (const auto cached = m_offers.constFind(itemId);
        cached != m_offers.cend() && m_now() - cached->preparedAtMs <= offerReuseMs())
        co_return OfferResult {cached->offer, std::nullopt};
    // A failure is the file's, not the device's: the device's other items still go.
    const OfferResult prepared = co_await m_link.prepareOffer(path).within(this);
    // Only successes are kept, so a file that could not be prepared is tried afresh next time. The
    // time is taken after hashing, when the offer exists. The key is the item id shared by all
    // target devices, which is what lets their lanes use the same offer.
    if (prepared.offer)
        m_offers.insert(itemId, {*prepared.offer, m_now()});
    co_return prepared;
}

} // namespace kivo::state
