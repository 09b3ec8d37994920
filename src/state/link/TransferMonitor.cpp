/*
 * Keeps a table of running transfers, by message and then by key, and turns their raw reports into
 * change signals at a bearable rate. begin() and end() emit at once, while progress() only updates
 * its entry and queues the message for the single-shot timer, whose timeout announces each queued
 * message once. The signal carries just the message id, so listeners come back through info() for
 * the figures. A report for a transfer that is not in the table, such as one arriving after end(),
 * is dropped.
 */
#include "TransferMonitor.h"

namespace kivo::state {

namespace {

// Speed over roughly this window, so that one slow chunk does not make the figure jump.
constexpr std::int64_t speedWindowMs = 1000;

} // namespace

TransferMonitor::TransferMonitor(QObject *parent) : QObject(parent)
{
    m_clock.start();
    m_tick.setSingleShot(true);
    m_tick.setInterval(updateIntervalMs);
    connect(&m_tick, &QTimer::timeout, this, &TransferMonitor::flush);
}

std::shared_ptr<TransferCancel> TransferMonitor::begin(
    std::int64_t messageId, const QString &key, bool outgoing, std::uint64_t total)
{
    auto cancel = std::make_shared<TransferCancel>();
    // The same message and key given twice replaces the entry, so its figures start again from
    // zero.
    m_running[messageId].insert(key, {outgoing, 0, total, 0, nowMs(), 0, cancel});
    Q_EMIT transferChanged(messageId);
    return cancel;
}

void TransferMonitor::progress(std::int64_t messageId, const QString &key, std::uint64_t moved, std::uint64_t total)
{
    const auto message = m_running.find(messageId);
    if (message == m_running.end())
        return;
    const auto transfer = message->find(key);
    if (transfer == message->end())
        return;
    transfer->moved = moved;
    // A total of 0 keeps the figure already known.
    if (total > 0)
        transfer->total = total;
    const std::int64_t now = nowMs();
    // Samples lie at least 250 ms apart. A count below the last sample is skipped, since the
    // unsigned difference would wrap to a huge speed.
    if (now - transfer->sampledAtMs >= speedWindowMs / 4 && moved >= transfer->sampledMoved) {
        const double instant = double(moved - transfer->sampledMoved) * 1000.0 / double(now - transfer->sampledAtMs);
        // A moving average: a quarter-second sample weighs a quarter of the window.
        const double weight = double(now - transfer->sampledAtMs) / double(speedWindowMs);
        // The first sample is taken as it is: 500,000 bytes in 250 ms give 2,000,000 per second.
        // If the next 250 ms bring 250,000 bytes, the 1,000,000 measured weighs 0.25 and the
        // average falls to 1,750,000.
        transfer->bytesPerSecond = transfer->bytesPerSecond == 0
            ? instant
            : transfer->bytesPerSecond + std::min(1.0, weight) * (instant - transfer->bytesPerSecond);
        transfer->sampledAtMs = now;
        transfer->sampledMoved = moved;
    }
    schedule(messageId);
}

void TransferMonitor::end(std::int64_t messageId, const QString &key)
{
    const auto message = m_running.find(messageId);
    if (message == m_running.end() || !message->remove(key))
        return;
    // info() and cancel() take a message's presence for a running transfer, so an empty inner
    // table must not stay.
    if (message->isEmpty())
        m_running.erase(message);
    m_due.removeAll(messageId);
    Q_EMIT transferChanged(messageId);
}

bool TransferMonitor::cancel(std::int64_t messageId)
{
    const auto message = m_running.constFind(messageId);
    if (message == m_running.cend())
        return false;
    // Cancelling ends a transfer, whose owner then calls end(): the switches are taken first.
    QList<std::shared_ptr<TransferCancel>> switches;
    for (const Running &transfer : *message)
        switches.append(transfer.cancel);
    for (const auto &stop : switches)
        stop->cancel();
    return true;
}

std::optional<TransferInfo> TransferMonitor::info(std::int64_t messageId) const
{
    const auto message = m_running.constFind(messageId);
    if (message == m_running.cend())
        return std::nullopt;
    TransferInfo sum;
    for (const Running &transfer : *message) {
        sum.outgoing = transfer.outgoing;
        sum.moved += transfer.moved;
        sum.total += transfer.total;
        sum.bytesPerSecond += transfer.bytesPerSecond;
    }
    return sum;
}

void TransferMonitor::schedule(std::int64_t messageId)
{
    if (!m_due.contains(messageId))
        m_due.append(messageId);
    // Restarting an active timer would push its timeout back with each report, and steady progress
    // would never be shown.
    if (!m_tick.isActive())
        m_tick.start();
}

void TransferMonitor::flush()
{
    // Emptied before the signals go out: a listener that leads back to schedule() fills a new
    // list, not the one being walked.
    const QList<std::int64_t> due = std::exchange(m_due, {});
    for (const std::int64_t messageId : due)
        Q_EMIT transferChanged(messageId);
}

} // namespace kivo::state
