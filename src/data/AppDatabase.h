#pragma once

// The one connection to kivo.sqlite and one operation per query. Every operation is synchronous,
// binds its values, keeps no cache and sends no notifications; errors surface as DatabaseError.
// An operation that writes several rows, or writes what it has just read, is atomic: it fails
// whole, leaving the file as it was.

#include "Deliveries.h"
#include "Records.h"
#include "Sqlite.h"

#include <QList>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace kivo::data {

// Milliseconds since the Unix epoch; injectable so that tests can place rows at exact ages.
using Clock = std::function<std::int64_t()>;
Clock systemClock();

class AppDatabase {
public:
    // Opens (creating when missing) and migrates the file at the given path.
    static AppDatabase open(const QString &path, Clock clock = systemClock());

    // Channels
    QList<Channel> channels();
    std::int64_t createChannel(const QString &name, const std::optional<QString> &avatarPath, bool publicApi,
        RetentionKind retention, std::optional<std::int64_t> retentionValue, const SyncTargets &syncTargets);
    void updateChannel(std::int64_t id, const std::optional<QString> &avatarPath, const QString &name, bool publicApi,
        RetentionKind retention, std::optional<std::int64_t> retentionValue, const SyncTargets &syncTargets);
    void deleteChannel(std::int64_t id);
    void setChannelSyncEnabled(std::int64_t id, bool enabled);
    void setChannelSyncTargets(std::int64_t id, const SyncTargets &targets);
    QSet<QString> dismissedChannelNames();
    void dismissChannelName(const QString &name);
    void undismissChannelName(const QString &name);

    // Messages
    QList<Message> messages(std::int64_t channelId, const std::vector<MessageKind> &kinds = {});
    std::optional<Message> message(std::int64_t id);
    std::int64_t addMessage(const QString &body, std::int64_t channelId, MessageKind kind, bool outgoing,
        bool burnAfterRead = false, const std::optional<QString> &peer = std::nullopt,
        const std::optional<QString> &peerFingerprint = std::nullopt);
    void deleteMessage(std::int64_t id);
    void setNote(std::int64_t id, const std::optional<QString> &note);
    void toggleFavorite(std::int64_t id);
    QList<Message> favoritedMessages();
    void markMessageRead(std::int64_t id);

    // Attachments
    void addAttachment(const QString &fileName, std::int64_t messageId, std::int64_t sizeBytes,
        const std::optional<QString> &localPath = std::nullopt, const std::optional<QString> &sha256 = std::nullopt,
        const std::optional<QString> &remoteId = std::nullopt,
        const std::optional<QString> &remoteToken = std::nullopt);
    std::optional<Attachment> attachmentForMessage(std::int64_t messageId);
    QList<Attachment> attachmentsForChannel(std::int64_t channelId);
    std::optional<QString> localPathForMessage(std::int64_t messageId);
    void setDownloadPath(std::int64_t messageId, const QString &path);
    // Incoming messages whose file was offered and not downloaded yet, oldest first.
    QList<std::int64_t> pendingOfferMessageIds();
    void markAttachmentDownloaded(std::int64_t messageId, const QString &localPath);
    // The local files of received burn-after-read messages read at or before the given time.
    QList<QString> burnedFilePaths(std::int64_t readAtOrBefore);

    // Paired devices
    QList<PairedDevice> pairedDevices();
    std::int64_t upsertPairedDevice(const QString &fingerprint, const QString &name);
    void renamePairedDevice(std::int64_t id, const QString &name);
    void revokeDevice(std::int64_t id);
    void setDeviceSyncEnabled(std::int64_t id, bool enabled);
    void setPeerName(const QString &fingerprint, const QString &name);
    void setPeerAvatar(const QString &fingerprint, const QString &path);
    std::optional<QString> peerAvatarPath(const QString &fingerprint);
    void pinCertificate(const QString &fingerprint, const QString &certSha256);
    std::optional<QString> pinnedCertificate(const QString &fingerprint);

    // Automation
    QList<AutomationRule> automationRules();
    std::int64_t createAutomationRule(std::int64_t channelId, const QString &pattern, const QString &rootPath);
    void deleteAutomationRule(std::int64_t id);
    void touchAutomationRule(std::int64_t id);
    void addAutomationAudit(
        const QString &action, const QString &actor, std::optional<std::int64_t> channelId, const QString &detail);
    void setAutomationAuthorization(const QString &source, std::int64_t channelId, bool authorized);
    std::optional<bool> automationAuthorization(const QString &source, std::int64_t channelId);

    // Retention: returns the number of messages deleted.
    int applyRetention(const Channel &channel);
    int applyRetentionToAll();

    // Groups operations into one unit: `auto tx = db.transaction(); ...; tx.commit();`. Operations
    // that are atomic on their own nest inside it, so leaving without commit() undoes all of them.
    [[nodiscard]] Transaction transaction() { return Transaction(m_db); }

    // Delivery records and received item ids.
    Deliveries deliveries() { return Deliveries(m_db, m_now); }

    // For tools that need a statement of their own (benchmarks, schema checks).
    Connection &connection() { return m_db; }

private:
    AppDatabase(Connection db, Clock clock) : m_db(std::move(db)), m_now(std::move(clock)) { }
    void migrate();
    void ensureColumn(const char *table, const char *column, const char *declaration);

    template <typename Record, typename... Args> QList<Record> query(std::string_view sql, const Args &...args);
    // Whole messages: the given clauses over Message::columns of messages, bound to the arguments in order.
    template <typename... Args> QList<Message> queryMessages(std::string_view clauses, const Args &...args);
    // Reads every row of the statement; `expected` rows are made room for at once.
    QList<Message> readMessages(Statement &statement, qsizetype expected = 0);
    // The text column of the first row a one-parameter query returns, or nothing.
    template <typename Key>
    std::optional<QString> firstText(std::string_view sql, std::string_view column, const Key &key);

    Connection m_db;
    Clock m_now;
};

} // namespace kivo::data
