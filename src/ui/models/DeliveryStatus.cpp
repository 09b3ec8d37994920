/*
 * Hands out delivery marks from a cache that fills on first request. An outbox change drops the
 * message's entry, so the next mark() reads it afresh.
 */
#include "DeliveryStatus.h"

#include "state/link/OutboxController.h"

namespace kivo::ui {

DeliveryStatus::DeliveryStatus(
    state::MessageActions &actions, state::OutboxController &outbox, state::TransferMonitor &transfers, QObject *parent)
    : QObject(parent), m_actions(actions), m_transfers(transfers)
{
    connect(&outbox, &state::OutboxController::deliveryChanged, this, [this](std::int64_t messageId) {
        // A message with no cached mark has given out nothing that could be stale, so it sends no
        // signal.
        if (m_marks.remove(messageId) > 0)
            Q_EMIT markChanged(messageId);
    });
    connect(&m_transfers, &state::TransferMonitor::transferChanged, this, &DeliveryStatus::transferChanged);
}

state::DeliveryMark DeliveryStatus::mark(std::int64_t messageId) const
{
    auto cached = m_marks.constFind(messageId);
    if (cached == m_marks.cend())
        cached = m_marks.insert(messageId, m_actions.deliveryMark(messageId));
    return *cached;
}

} // namespace kivo::ui
