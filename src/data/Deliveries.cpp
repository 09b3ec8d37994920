/*
 * Keeps the sending queue and the list of received items as table rows, with no copy in memory, so
 * each query sees the latest update. A delivery starts queued, goes in flight, then ends delivered
 * or failed, or returns to the queue. Updates by id overwrite whatever state is there; only retry
 * and requeueInFlight test the old one, so the order of the mark calls is up to the caller. Each
 * update also stamps updated_at from the clock passed in.
 */
#include "Deliveries.h"

namespace kivo::data {

namespace {

// Enums are stored by position, so reordering DeliveryState would change the meaning of rows
// already written.
std::int64_t index(auto value) { return static_cast<std::int64_t>(value); }

// Steps the statement to its end, so parameters must be bound before the call. One row that
// Delivery::fromRow rejects fails the whole list.
QList<Delivery> rows(Statement &statement)
{
    QList<Delivery> found;
    while (statement.step())
        found.append(Delivery::fromRow(statement.row()));
    return found;
}

} // namespace

QList<std::int64_t> Deliveries::add(const QList<NewDelivery> &deliveries)
{
    // Read once, so the whole batch shares one creation time.
    const std::int64_t now = m_now();
    QList<std::int64_t> ids;
    Transaction tx(m_db);
    for (const NewDelivery &d : deliveries) {
        m_db.execute("INSERT INTO deliveries(message_id, channel_id, device, item_id, kind, method, channel_name, "
                     "state, attempts, created_at, updated_at) VALUES(?,?,?,?,?,?,?,?,?,?,?)",
            d.messageId, d.channelId, d.device, d.itemId, index(d.kind), index(d.method), d.channelName,
            index(DeliveryState::queued), 0, now, now);
        // Must directly follow its own insert: another insert on this connection would replace the
        // value.
        ids.append(m_db.lastInsertRowId());
    }
    tx.commit();
    return ids;
}

std::optional<Delivery> Deliveries::find(std::int64_t id)
{
    Statement statement = m_db.prepare("SELECT * FROM deliveries WHERE id = ?");
    statement.bindAll(id);
    const QList<Delivery> found = rows(statement);
    return found.isEmpty() ? std::nullopt : std::optional(found.front());
}

QList<Delivery> Deliveries::pending()
{
    // The literal 2 relies on the enum order: queued is 0 and inFlight is 1, while delivered (2)
    // and failed (3) are left out.
    Statement statement = m_db.prepare("SELECT * FROM deliveries WHERE state < 2 ORDER BY id");
    return rows(statement);
}

int Deliveries::pendingCount()
{
    Statement statement = m_db.prepare("SELECT count(*) AS n FROM deliveries WHERE state < 2");
    return statement.step() ? int(statement.row().integer("n")) : 0;
}

std::optional<Delivery> Deliveries::nextQueued(const QString &device)
{
    // A delivery put back in the queue keeps its id, so it goes before newer ones: if 4 fails for
    // now while 5 is queued, 4 is returned again.
    Statement statement = m_db.prepare("SELECT * FROM deliveries WHERE device = ? AND state = ? ORDER BY id LIMIT 1");
    statement.bindAll(device, index(DeliveryState::queued));
    const QList<Delivery> found = rows(statement);
    return found.isEmpty() ? std::nullopt : std::optional(found.front());
}

QStringList Deliveries::devicesWithQueued()
{
    Statement statement = m_db.prepare("SELECT DISTINCT device FROM deliveries WHERE state = ?");
    statement.bindAll(index(DeliveryState::queued));
    QStringList devices;
    while (statement.step())
        devices.append(statement.row().text("device"));
    return devices;
}

QList<Delivery> Deliveries::forMessage(std::int64_t messageId)
{
    // Finished and failed deliveries are included, unlike in pending().
    Statement statement = m_db.prepare("SELECT * FROM deliveries WHERE message_id = ? ORDER BY id");
    statement.bindAll(messageId);
    return rows(statement);
}

void Deliveries::markInFlight(std::int64_t id)
{
    // Attempts stay as they are here; they are counted when the outcome is recorded.
    m_db.execute(
        "UPDATE deliveries SET state = ?, updated_at = ? WHERE id = ?", index(DeliveryState::inFlight), m_now(), id);
}

void Deliveries::markDelivered(std::int64_t id)
{
    const std::int64_t now = m_now();
    m_db.execute("UPDATE deliveries SET state = ?, attempts = attempts + 1, last_error = NULL, updated_at = ?, "
                 "delivered_at = ? WHERE id = ?",
        index(DeliveryState::delivered), now, now, id);
}

void Deliveries::markWaiting(std::int64_t id, const QString &error)
{
    m_db.execute(
        "UPDATE deliveries SET state = ?, attempts = attempts + 1, last_error = ?, updated_at = ? WHERE id = ?",
        index(DeliveryState::queued), error, m_now(), id);
}

void Deliveries::markFailed(std::int64_t id, const QString &error)
{
    // Failed is outside both the pending range and nextQueued, so the row rests until retry()
    // moves it.
    m_db.execute(
        "UPDATE deliveries SET state = ?, attempts = attempts + 1, last_error = ?, updated_at = ? WHERE id = ?",
        index(DeliveryState::failed), error, m_now(), id);
}

void Deliveries::setMethod(std::int64_t id, DeliveryMethod method)
{
    m_db.execute("UPDATE deliveries SET method = ?, updated_at = ? WHERE id = ?", index(method), m_now(), id);
}

bool Deliveries::retry(std::int64_t id)
{
    // Testing the state inside the UPDATE makes check and change one step. The last error stays
    // until the next outcome replaces it.
    m_db.execute("UPDATE deliveries SET state = ?, attempts = 0, updated_at = ? WHERE id = ? AND state = ?",
        index(DeliveryState::queued), m_now(), id, index(DeliveryState::failed));
    return m_db.changes() > 0;
}

int Deliveries::requeueInFlight()
{
    // An interrupted attempt is not counted: a row with 2 attempts returns to the queue with 2.
    m_db.execute("UPDATE deliveries SET state = ?, updated_at = ? WHERE state = ?", index(DeliveryState::queued),
        m_now(), index(DeliveryState::inFlight));
    return m_db.changes();
}

bool Deliveries::isReceived(const QString &sender, const QString &itemId)
{
    Statement statement = m_db.prepare("SELECT 1 AS found FROM received_items WHERE sender = ? AND item_id = ?");
    statement.bindAll(sender, itemId);
    return statement.step();
}

void Deliveries::markReceived(const QString &sender, const QString &itemId, std::optional<std::int64_t> messageId)
{
    // The primary key is sender and item id, so a repeated call keeps the first message id and
    // time.
    m_db.execute("INSERT OR IGNORE INTO received_items(sender, item_id, message_id, received_at) VALUES(?,?,?,?)",
        sender, itemId, messageId, m_now());
}

} // namespace kivo::data
