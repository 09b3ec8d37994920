#pragma once

// What the thread shows of a message on its way: the delivery mark of an outgoing message (read once, kept until its
// deliveries change) and the progress of its file while it moves, in either direction.

#include "state/actions/MessageActions.h"
#include "state/link/TransferMonitor.h"

#include <QHash>
#include <QObject>

#include <cstdint>
#include <optional>

namespace kivo::state {
class OutboxController;
}

namespace kivo::ui {

class DeliveryStatus : public QObject {
    Q_OBJECT

public:
    // All three must outlive this object.
    DeliveryStatus(state::MessageActions &actions, state::OutboxController &outbox, state::TransferMonitor &transfers,
        QObject *parent = nullptr);

    state::DeliveryMark mark(std::int64_t messageId) const;
    std::optional<state::TransferInfo> transfer(std::int64_t messageId) const { return m_transfers.info(messageId); }

Q_SIGNALS:
    void markChanged(std::int64_t messageId);
    void transferChanged(std::int64_t messageId);

private:
    state::MessageActions &m_actions;
    state::TransferMonitor &m_transfers;
    // Filled as rows are shown.
    mutable QHash<std::int64_t, state::DeliveryMark> m_marks;
};

} // namespace kivo::ui
