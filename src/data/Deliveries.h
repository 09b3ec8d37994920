#pragma once

// The delivery records of outgoing items, and the ids of items received from other devices: the two halves of
// "everything sent arrives once". Operations are synchronous on the application's one connection.

#include "Records.h"
#include "Sqlite.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

namespace kivo::data {

// One item to one device, about to be recorded.
struct NewDelivery {
    std::optional<std::int64_t> messageId;
    std::optional<std::int64_t> channelId;
    QString device;
    QString itemId;
    DeliveryKind kind = DeliveryKind::text;
    DeliveryMethod method = DeliveryMethod::push;
    QString channelName;
};

class Deliveries {
public:
    Deliveries(Connection &db, std::function<std::int64_t()> clock) : m_db(db), m_now(std::move(clock)) { }

    // All or none; their ids in the given order.
    QList<std::int64_t> add(const QList<NewDelivery> &deliveries);
    std::optional<Delivery> find(std::int64_t id);
    // Queued or in flight, in sending order.
    QList<Delivery> pending();
    int pendingCount();
    // The device's oldest queued delivery: what it must get next.
    std::optional<Delivery> nextQueued(const QString &device);
    // Every device with a queued delivery.
    QStringList devicesWithQueued();
    QList<Delivery> forMessage(std::int64_t messageId);

    void markInFlight(std::int64_t id);
    void markDelivered(std::int64_t id);
    // An attempt failed; the delivery waits for the next one.
    void markWaiting(std::int64_t id, const QString &error);
    // An attempt failed in a way that retrying cannot mend: it waits for the user.
    void markFailed(std::int64_t id, const QString &error);
    void setMethod(std::int64_t id, DeliveryMethod method);
    // A failed delivery is queued again; false when it was not failed.
    bool retry(std::int64_t id);
    // What a crash or a quit left in flight is queued again; run once at start.
    int requeueInFlight();

    bool isReceived(const QString &sender, const QString &itemId);
    void markReceived(const QString &sender, const QString &itemId, std::optional<std::int64_t> messageId);

private:
    Connection &m_db;
    std::function<std::int64_t()> m_now;
};

} // namespace kivo::data
