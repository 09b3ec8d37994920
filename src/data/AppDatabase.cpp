/*
 * Runs the SQL for channels, messages, attachments, paired devices, automation and retention over
 * one connection. Reads turn rows into records through a few shared helpers, while writes go
 * straight to execute with their values bound in placeholder order. Timestamps come from m_now, so
 * an injected clock decides ages and the order of rows. Where a write depends on an earlier read,
 * both sit in one Transaction, and leaving before commit undoes the work. Retention builds on this
 * by nesting the transaction of each channel in one for the whole sweep.
 */
#include "AppDatabase.h"

#include <QDateTime>

#include <limits>
#include <string>

namespace kivo::data {

namespace {

constexpr std::int64_t msPerDay = 86'400'000;
constexpr std::int64_t defaultMaxBytes = 52'428'800; // 50 MiB
constexpr std::int64_t defaultCooldownMs = 1500;

// Gives the number under which an enum value is stored. Renumbering an enum would therefore change
// the meaning of rows already in the file.
std::int64_t index(auto value) { return static_cast<std::int64_t>(value); }

} // namespace

// This is wall-clock time, so it can step backwards when the system clock is set, and created_at
// follows it.
Clock systemClock()
{
    return [] { return QDateTime::currentMSecsSinceEpoch(); };
}

// The constructor is private, so callers get their database here, after migrate has run. If
// migrate throws, the connection is dropped with db and the caller receives nothing.
AppDatabase AppDatabase::open(const QString &path, Clock clock)
{
    AppDatabase db(Connection::open(path), std::move(clock));
    db.migrate();
    return db;
}

// Record needs a static fromRow that accepts a row of this statement. The arguments fill the ?
// marks from left to right, and no match gives an empty list.
template <typename Record, typename... Args> QList<Record> AppDatabase::query(std::string_view sql, const Args &...args)
{
    Statement statement = m_db.prepare(sql);
    statement.bindAll(args...);
    QList<Record> records;
    while (statement.step())
        records.append(Record::fromRow(statement.row()));
    return records;
}

namespace {

// The clauses are pasted into the SQL as they are, so they must be fixed text with ? marks for
// values. Sharing one column list keeps the rows in the shape readMessages expects.
std::string selectMessages(std::string_view clauses)
{
    return std::string("SELECT ") + Message::columns + " FROM messages " + std::string(clauses);
}

} // namespace

QList<Message> AppDatabase::readMessages(Statement &statement, qsizetype expected)
{
    MessageReader reader;
    // Made at the expected size rather than reserved: Qt gives every later copy of a reserved list (the window's
    // search makes one) the whole reserved capacity again.
    QList<Message> messages(expected);
    // Counts the rows really read, since the list starts with default-made entries. With expected
    // 3 and 5 rows, three entries are overwritten and two appended. With expected 5 and 3 rows,
    // the resize below cuts the two unused ones. With expected 0 every row is appended.
    qsizetype read = 0;
    while (statement.step()) {
        if (read < messages.size())
            messages[read] = reader.read(statement.row());
        else
            messages.append(reader.read(statement.row()));
        ++read;
    }
    messages.resize(read);
    return messages;
}

template <typename... Args> QList<Message> AppDatabase::queryMessages(std::string_view clauses, const Args &...args)
{
    Statement statement = m_db.prepare(selectMessages(clauses));
    statement.bindAll(args...);
    return readMessages(statement);
}

// The column must be among those the SQL selects. A missing row gives nullopt, the same result as
// a row whose column holds no text, so callers cannot tell the two apart.
template <typename Key>
std::optional<QString> AppDatabase::firstText(std::string_view sql, std::string_view column, const Key &key)
{
    Statement statement = m_db.prepare(sql);
    statement.bindAll(key);
    if (!statement.step())
        return std::nullopt;
    return statement.row().optionalText(column);
}

// --- Channels ---

QList<Channel> AppDatabase::channels()
{
    return query<Channel>("SELECT * FROM channels ORDER BY sort_order, created_at");
}

std::int64_t AppDatabase::createChannel(const QString &name, const std::optional<QString> &avatarPath, bool publicApi,
    RetentionKind retention, std::optional<std::int64_t> retentionValue, const SyncTargets &syncTargets)
{
    // A new channel starts as a normal one with syncing off, even when targets are given;
    // setChannelSyncEnabled turns it on. sort_order is not set here and takes the default of the
    // table.
    m_db.execute("INSERT INTO channels(name, avatar_path, retention_kind, retention_value, kind, public_api, "
                 "sync_enabled, sync_targets, created_at) VALUES(?,?,?,?,?,?,?,?,?)",
        name, avatarPath, index(retention), retentionValue, index(ChannelKind::normal), publicApi, false,
        encodeTargets(syncTargets), m_now());
    // This is the id of the latest insert on the connection, so it must be read before another
    // insert runs.
    return m_db.lastInsertRowId();
}

void AppDatabase::updateChannel(std::int64_t id, const std::optional<QString> &avatarPath, const QString &name,
    bool publicApi, RetentionKind retention, std::optional<std::int64_t> retentionValue, const SyncTargets &syncTargets)
{
    Transaction tx(m_db);
    const QList<Channel> stored = query<Channel>("SELECT * FROM channels WHERE id = ?", id);
    // An unknown id ends here without an error, and the transaction closes with nothing written.
    if (stored.isEmpty())
        return;
    // Kind and sync switch are written back from the stored row, because callers cannot change
    // them here. A missing avatar path also keeps the stored one, so this call can replace an
    // avatar but not clear it. A missing retention value, in contrast, is written as it is.
    const Channel &current = stored.front();
    m_db.execute("UPDATE channels SET name=?, avatar_path=?, retention_kind=?, retention_value=?, kind=?, "
                 "public_api=?, sync_enabled=?, sync_targets=? WHERE id=?",
        name, avatarPath ? avatarPath : current.avatarPath, index(retention), retentionValue, index(current.kind),
        publicApi, current.syncEnabled, encodeTargets(syncTargets), id);
    tx.commit();
}

void AppDatabase::deleteChannel(std::int64_t id)
{
    // The foreign keys take its messages, attachments, rules and answers along. One statement is
    // atomic by itself; the transaction keeps it so when a step joins it.
    Transaction tx(m_db);
    m_db.execute("DELETE FROM channels WHERE id = ?", id);
    tx.commit();
}

void AppDatabase::setChannelSyncEnabled(std::int64_t id, bool enabled)
{
    m_db.execute("UPDATE channels SET sync_enabled=? WHERE id=?", enabled, id);
}

void AppDatabase::setChannelSyncTargets(std::int64_t id, const SyncTargets &targets)
{
    m_db.execute("UPDATE channels SET sync_targets=? WHERE id=?", encodeTargets(targets), id);
}

QSet<QString> AppDatabase::dismissedChannelNames()
{
    Statement statement = m_db.prepare("SELECT name FROM dismissed_channels");
    QSet<QString> names;
    while (statement.step())
        names.insert(statement.row().text("name"));
    return names;
}

void AppDatabase::dismissChannelName(const QString &name)
{
    // undismissChannelName trims in the same way, so " Ops " and "Ops" reach the same row in both
    // directions. Upper and lower case stay as given, and a blank name is ignored.
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return;
    m_db.execute("INSERT OR REPLACE INTO dismissed_channels(name, dismissed_at) VALUES(?,?)", trimmed, m_now());
}

void AppDatabase::undismissChannelName(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return;
    m_db.execute("DELETE FROM dismissed_channels WHERE name = ?", trimmed);
}

// --- Messages ---

QList<Message> AppDatabase::messages(std::int64_t channelId, const std::vector<MessageKind> &kinds)
{
    std::string clauses = "WHERE channel_id = ? AND hidden_at IS NULL";
    // An empty list means every kind, not none.
    if (!kinds.empty()) {
        clauses += " AND kind IN (";
        // Two kinds give "kind IN (?,?)". The channel takes parameter 1, so the kinds are bound
        // from 2 on, in the same order.
        for (std::size_t i = 0; i < kinds.size(); ++i)
            clauses += i == 0 ? "?" : ",?";
        clauses += ")";
    }
    clauses += " ORDER BY created_at";
    Statement statement = m_db.prepare(selectMessages(clauses));
    statement.bind(1, channelId);
    for (std::size_t i = 0; i < kinds.size(); ++i)
        statement.bind(int(i) + 2, index(kinds[i]));
    // A long thread's list would otherwise be reallocated and copied many times as it grows, which costs far more
    // than counting the channel's entries in its index. Hidden messages and a kind filter make this an upper bound.
    // The room beyond it is for the messages that arrive while the channel is shown: without it the first of them
    // reallocates the whole list, some 50 ms for a hundred thousand messages.
    constexpr qsizetype roomForNew = 256;
    Statement count = m_db.prepare("SELECT count(*) FROM messages WHERE channel_id = ?");
    count.bind(1, channelId);
    // count(*) without grouping returns exactly one row, even for an unknown channel, so the
    // result of the step needs no check.
    count.step();
    // For 1000 stored messages the list is made with 1256 entries. If all are read, 1000 is over
    // half of that and the spare room stays. If a filter keeps 100, the list is squeezed to fit. A
    // short channel is squeezed too: 10 messages are well under half of 266.
    QList<Message> messages = readMessages(statement, qsizetype(count.row().integer(0)) + roomForNew);
    // A filter that kept few of the channel's messages leaves no list holding room for all of them.
    if (messages.size() < messages.capacity() / 2)
        messages.squeeze();
    return messages;
}

std::optional<Message> AppDatabase::message(std::int64_t id)
{
    // hidden_at is not tested, so a burnt message is still found by its id although the channel's
    // list leaves it out.
    const QList<Message> found = queryMessages("WHERE id = ?", id);
    if (found.isEmpty())
        return std::nullopt;
    return found.front();
}

std::int64_t AppDatabase::addMessage(const QString &body, std::int64_t channelId, MessageKind kind, bool outgoing,
    bool burnAfterRead, const std::optional<QString> &peer, const std::optional<QString> &peerFingerprint)
{
    // The values follow the column list, which differs from the order of the parameters: channelId
    // and kind come before body, and burnAfterRead comes after the peer.
    m_db.execute("INSERT INTO messages(channel_id, kind, body, outgoing, peer, peer_fingerprint, burn_after_read, "
                 "created_at) VALUES(?,?,?,?,?,?,?,?)",
        channelId, index(kind), body, outgoing, peer, peerFingerprint, burnAfterRead, m_now());
    return m_db.lastInsertRowId();
}

void AppDatabase::deleteMessage(std::int64_t id)
{
    // Its attachments go with it through the foreign key.
    Transaction tx(m_db);
    m_db.execute("DELETE FROM messages WHERE id = ?", id);
    tx.commit();
}

void AppDatabase::setNote(std::int64_t id, const std::optional<QString> &note)
{
    // A missing note is stored as NULL, which removes an earlier one.
    m_db.execute("UPDATE messages SET note = ? WHERE id = ?", note, id);
}

void AppDatabase::toggleFavorite(std::int64_t id)
{
    // The new value is worked out inside the statement, so no stale value read beforehand can be
    // written back. 0 becomes 1, and anything else becomes 0.
    m_db.execute("UPDATE messages SET is_favorite = CASE WHEN is_favorite = 0 THEN 1 ELSE 0 END WHERE id = ?", id);
}

QList<Message> AppDatabase::favoritedMessages()
{
    // A hidden message keeps its mark but is not listed.
    return queryMessages("WHERE is_favorite = 1 AND hidden_at IS NULL ORDER BY created_at DESC");
}

void AppDatabase::markMessageRead(std::int64_t id)
{
    Transaction tx(m_db);
    bool burn = false;
    {
        Statement select = m_db.prepare("SELECT burn_after_read FROM messages WHERE id = ?");
        select.bind(1, id);
        if (!select.step())
            return;
        // The flag is copied out so that the select can end with this block, before the same row
        // is updated.
        burn = select.row().boolean("burn_after_read");
    }
    // One reading of the clock serves both columns, so a burnt message has equal read_at and
    // hidden_at. Other messages get hidden_at NULL. Marking a message again moves read_at forward,
    // and burnedFilePaths goes by that later time.
    const std::int64_t now = m_now();
    m_db.execute("UPDATE messages SET read_at = ?, hidden_at = ? WHERE id = ?", now,
        burn ? std::optional<std::int64_t>(now) : std::nullopt, id);
    tx.commit();
}

// --- Attachments ---

void AppDatabase::addAttachment(const QString &fileName, std::int64_t messageId, std::int64_t sizeBytes,
    const std::optional<QString> &localPath, const std::optional<QString> &sha256,
    const std::optional<QString> &remoteId, const std::optional<QString> &remoteToken)
{
    // mime is stored as NULL. On an incoming message, a row with a remoteId and no localPath is
    // what pendingOfferMessageIds looks for.
    m_db.execute("INSERT INTO attachments(message_id, file_name, size_bytes, mime, local_path, sha256, remote_id, "
                 "remote_token) VALUES(?,?,?,?,?,?,?,?)",
        messageId, fileName, sizeBytes, std::nullopt, localPath, sha256, remoteId, remoteToken);
}

std::optional<Attachment> AppDatabase::attachmentForMessage(std::int64_t messageId)
{
    // With several attachments, the lowest id wins, so repeated calls agree on the same row.
    const QList<Attachment> found
        = query<Attachment>("SELECT * FROM attachments WHERE message_id = ? ORDER BY id LIMIT 1", messageId);
    if (found.isEmpty())
        return std::nullopt;
    return found.front();
}

QList<Attachment> AppDatabase::attachmentsForChannel(std::int64_t channelId)
{
    // The join is needed because attachments know only their message, not the channel. Files of
    // hidden messages are included.
    return query<Attachment>("SELECT a.* FROM attachments a JOIN messages m ON m.id = a.message_id "
                             "WHERE m.channel_id = ? ORDER BY m.created_at, a.id",
        channelId);
}

std::optional<QString> AppDatabase::localPathForMessage(std::int64_t messageId)
{
    return firstText("SELECT local_path FROM attachments WHERE message_id = ? AND local_path IS NOT NULL LIMIT 1",
        "local_path", messageId);
}

void AppDatabase::setDownloadPath(std::int64_t messageId, const QString &path)
{
    // The path goes to every attachment row of the message, not to a single file.
    m_db.execute("UPDATE attachments SET download_path = ? WHERE message_id = ?", path, messageId);
}

QList<std::int64_t> AppDatabase::pendingOfferMessageIds()
{
    // The join yields one row per attachment, so DISTINCT keeps a message with two open offers
    // from appearing twice. A blank local_path counts as not downloaded, just like NULL, and an
    // empty remote_id counts as no offer.
    Statement statement = m_db.prepare("SELECT DISTINCT m.id FROM messages m JOIN attachments a ON a.message_id = m.id "
                                       "WHERE m.outgoing = 0 AND (a.local_path IS NULL OR trim(a.local_path) = '') "
                                       "AND a.remote_id IS NOT NULL AND a.remote_id != '' ORDER BY m.created_at, m.id");
    QList<std::int64_t> ids;
    while (statement.step())
        ids.append(statement.row().integer("id"));
    return ids;
}

void AppDatabase::markAttachmentDownloaded(std::int64_t messageId, const QString &localPath)
{
    // A message may hold several attachment rows; they change together.
    Transaction tx(m_db);
    // A path that is not blank takes the message out of pendingOfferMessageIds.
    m_db.execute("UPDATE attachments SET local_path = ? WHERE message_id = ?", localPath, messageId);
    tx.commit();
}

QList<QString> AppDatabase::burnedFilePaths(std::int64_t readAtOrBefore)
{
    // An unread message has no read_at, and comparing NULL with the limit is never true, so its
    // file is not listed. With a limit of 10000, a message read at 10000 is included and one read
    // at 10001 is not. This only lists paths; removing the files is left to the caller.
    Statement statement = m_db.prepare("SELECT a.local_path FROM attachments a JOIN messages m ON m.id = a.message_id "
                                       "WHERE m.burn_after_read = 1 AND m.outgoing = 0 AND m.read_at <= ? "
                                       "AND a.local_path IS NOT NULL");
    statement.bindAll(readAtOrBefore);
    QList<QString> paths;
    while (statement.step())
        paths.append(statement.row().text("local_path"));
    return paths;
}

// --- Paired devices ---

QList<PairedDevice> AppDatabase::pairedDevices()
{
    return query<PairedDevice>("SELECT * FROM paired_devices ORDER BY created_at DESC");
}

std::int64_t AppDatabase::upsertPairedDevice(const QString &fingerprint, const QString &name)
{
    // Read once, so a new device gets the same created_at and last_seen_at.
    const std::int64_t now = m_now();
    Transaction tx(m_db);
    std::optional<std::int64_t> existing;
    {
        Statement select = m_db.prepare("SELECT id FROM paired_devices WHERE fingerprint = ? LIMIT 1");
        select.bind(1, fingerprint);
        if (select.step())
            existing = select.row().integer("id");
    }
    // The fingerprint identifies the device. Pairing again replaces its name and marks it trusted,
    // but keeps its id, sync switch, pinned certificate and avatar. Only a new device gets syncing
    // switched on.
    if (existing) {
        m_db.execute(
            "UPDATE paired_devices SET name=?, trusted=?, last_seen_at=? WHERE id=?", name, true, now, *existing);
        tx.commit();
        return *existing;
    }
    m_db.execute("INSERT INTO paired_devices(name, fingerprint, trusted, sync_enabled, created_at, last_seen_at) "
                 "VALUES(?,?,?,?,?,?)",
        name, fingerprint, true, true, now, now);
    const std::int64_t id = m_db.lastInsertRowId();
    tx.commit();
    return id;
}

void AppDatabase::renamePairedDevice(std::int64_t id, const QString &name)
{
    // holder_name stays untouched. The difference this makes between the two names is how
    // setPeerName recognises a name chosen locally.
    m_db.execute("UPDATE paired_devices SET name = ? WHERE id = ?", name, id);
}

// The pinned certificate, avatar and names go with the row, so pairing the same fingerprint later
// starts from a new one.
void AppDatabase::revokeDevice(std::int64_t id) { m_db.execute("DELETE FROM paired_devices WHERE id = ?", id); }

void AppDatabase::setDeviceSyncEnabled(std::int64_t id, bool enabled)
{
    m_db.execute("UPDATE paired_devices SET sync_enabled = ? WHERE id = ?", enabled, id);
}

void AppDatabase::setPeerName(const QString &fingerprint, const QString &name)
{
    const QString announced = name.trimmed();
    if (announced.isEmpty())
        return;
    // The choice below rests on the names just read; a rename in between must not be overwritten.
    Transaction tx(m_db);
    QString current;
    QString holder;
    {
        Statement select = m_db.prepare("SELECT name, holder_name FROM paired_devices WHERE fingerprint = ? LIMIT 1");
        select.bind(1, fingerprint);
        if (!select.step())
            return;
        // NULL and blank names both become empty text, and outer spaces do not make two names
        // differ.
        current = select.row().optionalText("name").value_or(QString()).trimmed();
        holder = select.row().optionalText("holder_name").value_or(QString()).trimmed();
    }
    // If both names are "Laptop" and the peer announces "Studio", both become "Studio". If the
    // user renamed it "Desk", only holder_name changes. A named device with an empty holder_name
    // also takes this branch: the first announcement fills holder_name alone, and the name follows
    // later announcements only if the two then match.
    if (!current.isEmpty() && current != holder) {
        // The user named this device locally; only the owner's announced name changes.
        m_db.execute("UPDATE paired_devices SET holder_name = ? WHERE fingerprint = ?", announced, fingerprint);
    } else {
        m_db.execute("UPDATE paired_devices SET holder_name = ?, name = ? WHERE fingerprint = ?", announced, announced,
            fingerprint);
    }
    tx.commit();
}

void AppDatabase::setPeerAvatar(const QString &fingerprint, const QString &path)
{
    m_db.execute("UPDATE paired_devices SET avatar_path = ? WHERE fingerprint = ?", path, fingerprint);
}

std::optional<QString> AppDatabase::peerAvatarPath(const QString &fingerprint)
{
    return firstText(
        "SELECT avatar_path FROM paired_devices WHERE fingerprint = ? LIMIT 1", "avatar_path", fingerprint);
}

void AppDatabase::pinCertificate(const QString &fingerprint, const QString &certSha256)
{
    // Overwrites an earlier pin without comparing, so a caller that wants to notice a changed
    // certificate must ask pinnedCertificate first. An unknown fingerprint changes nothing.
    m_db.execute("UPDATE paired_devices SET cert_sha256 = ? WHERE fingerprint = ?", certSha256, fingerprint);
}

std::optional<QString> AppDatabase::pinnedCertificate(const QString &fingerprint)
{
    // nullopt stands for an unknown device as well as for a known one without a pin.
    return firstText(
        "SELECT cert_sha256 FROM paired_devices WHERE fingerprint = ? LIMIT 1", "cert_sha256", fingerprint);
}

// --- Automation ---

QList<AutomationRule> AppDatabase::automationRules()
{
    return query<AutomationRule>("SELECT * FROM automation_rules ORDER BY created_at DESC");
}

std::int64_t AppDatabase::createAutomationRule(std::int64_t channelId, const QString &pattern, const QString &rootPath)
{
    // In column order, the bare literals mean recursive on, send_summary on, burn_after_read off
    // and enabled on.
    m_db.execute("INSERT INTO automation_rules(channel_id, root_path, pattern, recursive, max_bytes, cooldown_ms, "
                 "send_summary, burn_after_read, enabled, created_at) VALUES(?,?,?,?,?,?,?,?,?,?)",
        channelId, rootPath, pattern, true, defaultMaxBytes, defaultCooldownMs, true, false, true, m_now());
    return m_db.lastInsertRowId();
}

void AppDatabase::deleteAutomationRule(std::int64_t id)
{
    m_db.execute("DELETE FROM automation_rules WHERE id = ?", id);
}

void AppDatabase::touchAutomationRule(std::int64_t id)
{
    m_db.execute("UPDATE automation_rules SET last_event_at = ? WHERE id = ?", m_now(), id);
}

void AppDatabase::addAutomationAudit(
    const QString &action, const QString &actor, std::optional<std::int64_t> channelId, const QString &detail)
{
    // The columns start with actor, while the parameters start with action. Both are texts, so the
    // compiler would not notice a swap.
    m_db.execute("INSERT INTO automation_audit(actor, action, channel_id, detail, created_at) VALUES(?,?,?,?,?)", actor,
        action, channelId, detail, m_now());
}

void AppDatabase::setAutomationAuthorization(const QString &source, std::int64_t channelId, bool authorized)
{
    // A refusal is stored as a row too, which keeps it apart from a question never decided.
    m_db.execute("INSERT OR REPLACE INTO automation_authorizations(source, channel_id, authorized, created_at) "
                 "VALUES(?,?,?,?)",
        source, channelId, authorized, m_now());
}

std::optional<bool> AppDatabase::automationAuthorization(const QString &source, std::int64_t channelId)
{
    Statement statement
        = m_db.prepare("SELECT authorized FROM automation_authorizations WHERE source = ? AND channel_id = ? LIMIT 1");
    statement.bindAll(source, channelId);
    // nullopt means that nothing was decided for this source and channel, while false means a
    // stored refusal. Callers must not treat the two as one by accident.
    if (!statement.step())
        return std::nullopt;
    return statement.row().boolean("authorized");
}

// --- Retention ---

int AppDatabase::applyRetention(const Channel &channel)
{
    // A missing, zero or negative value deletes nothing. Without this guard, a count of 0 would
    // skip no rows and empty the channel, and an age of 0 days would delete everything older than
    // this moment.
    const std::int64_t value = channel.retentionValue.value_or(0);
    if (value <= 0)
        return 0;
    switch (channel.retentionKind) {
    case RetentionKind::byCount: {
        // Burnt messages still count among those kept.
        Transaction tx(m_db);
        // Skips the newest messages and deletes the rest: with 5 messages and a value of 3, the
        // inner query returns the 2 oldest. SQLite accepts OFFSET only after LIMIT, and -1 means
        // no limit.
        m_db.execute("DELETE FROM messages WHERE id IN (  SELECT id FROM messages WHERE channel_id = ?   "
                     "ORDER BY created_at DESC LIMIT -1 OFFSET ?)",
            channel.id, value);
        // Read before another statement can change the count. SQLite leaves out rows removed
        // through foreign keys, so attachments do not add to the number of messages.
        const int deleted = m_db.changes();
        tx.commit();
        return deleted;
    }
    case RetentionKind::byAgeDays: {
        // A period longer than the clock can express keeps everything.
        const std::int64_t now = m_now();
        // The largest period that passes is 106,751,991,167 days. Beyond it, the multiplication
        // below would overflow a signed 64-bit number.
        if (value > std::numeric_limits<std::int64_t>::max() / msPerDay)
            return 0;
        Transaction tx(m_db);
        // Seven days are 7 * 86,400,000 = 604,800,000 ms. The comparison is strict, so a message
        // exactly seven days old stays.
        m_db.execute(
            "DELETE FROM messages WHERE channel_id = ? AND created_at < ?", channel.id, now - value * msPerDay);
        const int deleted = m_db.changes();
        tx.commit();
        return deleted;
    }
    case RetentionKind::none:
        break;
    }
    return 0;
}

int AppDatabase::applyRetentionToAll()
{
    // One sweep: a failure in one channel leaves every channel as it was, so the count the
    // caller gets back is never short of what was really deleted.
    Transaction tx(m_db);
    int deleted = 0;
    // channels() returns a finished list, so no select on the table is still open while messages
    // are deleted. The commit inside applyRetention is only a nested one, and the deletions last
    // only once the commit below succeeds.
    for (const Channel &channel : channels())
        deleted += applyRetention(channel);
    tx.commit();
    return deleted;
}

} // namespace kivo::data
