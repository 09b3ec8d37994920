#pragma once

// The one writer of content: channels, messages and their attachments, and retention. It keeps the channel list
// in memory and says precisely what each operation changed (channelsChanged, messagesAdded, messagesChanged,
// favoritesChanged), then changed() once, so listeners never have to guess. What the window shows of it (the
// selected channel, filters, search) is the window's own business (ui/models/ChatView); paired devices live in
// state/link/PairedDevices and the automation records on the automation side.

#include "data/AppDatabase.h"

#include <QDate>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <optional>

namespace kivo::state {

using data::Attachment;
using data::AutomationRule;
using data::Channel;
using data::Message;
using data::MessageKind;
using data::PairedDevice;
using data::RetentionKind;
using data::SyncTargets;

// Opens (creating when missing) kivo.sqlite in the given folder, which is made private first. Throws
// data::DatabaseError. Every store and controller of the process shares this one connection.
std::unique_ptr<data::AppDatabase> openDatabase(const QString &folder, data::Clock clock = data::systemClock());

// Named options of ChatStore::createChannel.
struct ChannelOptions {
    std::optional<QString> avatarPath;
    bool publicApi = false;
    RetentionKind retention = RetentionKind::none;
    std::optional<std::int64_t> retentionValue;
    SyncTargets syncTargets;
};

// Who sent an incoming file and where it should go.
struct IncomingFile {
    bool burnAfterRead = false;
    std::optional<QString> channelName;
    std::optional<QString> peer;
    std::optional<QString> senderFingerprint;
    // The sender's id of the item: stored with the message, so that the same item is never stored twice.
    std::optional<QString> itemId;
};

// A file a peer offers for download.
struct IncomingOffer {
    bool burnAfterRead = false;
    std::optional<QString> channelName;
    QString fileName;
    std::optional<QString> senderName;
    QString offerId;
    QString offerToken;
    QString senderFingerprint;
    QString sha256;
    std::int64_t size = 0;
    std::optional<QString> itemId;
};

class ChatStore : public QObject {
    Q_OBJECT

public:
    static inline const QString transfersChannel = QStringLiteral("Transfers");
    static inline const QString receivedChannel = QStringLiteral("Received");
    static inline const QString lanDevicePeer = QStringLiteral("LAN device");
    static inline const QString automationPeer = QStringLiteral("automation");
    static inline const QString automationBurnPeer = QStringLiteral("automation-burn");

    // The database must outlive the store.
    explicit ChatStore(data::AppDatabase &db, data::Clock clock = data::systemClock());

    // The local date by the store's clock, which also stamps new messages.
    QDate today() const;

    // Names of the small files that carry texts and control payloads between devices.
    static QString textTransferFileName();
    static bool isTextTransfer(const QString &fileName);

    const QList<Channel> &channels() const { return m_channels; }
    // True while the store announces a change; its `changed` comes last, after every more precise signal.
    bool publishing() const { return m_publishing > 0; }
    std::optional<Channel> findChannel(std::int64_t id) const;
    std::optional<Channel> findChannelNamed(const QString &name) const;

    // Channels
    std::int64_t createChannel(const QString &name, const ChannelOptions &options = {});
    void updateChannel(std::int64_t id, const std::optional<QString> &avatarPath, const QString &name, bool publicApi,
        RetentionKind retention, std::optional<std::int64_t> retentionValue, const SyncTargets &syncTargets);
    void deleteChannel(std::int64_t id);
    void setChannelSyncEnabled(std::int64_t id, bool enabled);
    std::int64_t ensureSharedChannel(
        const QString &channelName, const QString &senderFingerprint, bool explicitShare = false);
    // "Transfers", made when missing: where files go that are sent with no channel chosen.
    std::int64_t ensureTransfersChannel();

    // Content from this device. Nothing is stored in a channel that does not exist.
    // The new message's id, or -1 when the trimmed text is blank.
    std::int64_t addOutgoingText(std::int64_t channelId, const QString &text);
    // One message with its attachment per path that is a file, all of them or none; their ids in path order.
    QList<std::int64_t> addOutgoingFiles(std::int64_t channelId, const QStringList &paths, bool burnAfterRead);
    std::int64_t addAutomationBriefing(std::int64_t channelId, const QString &text);

    // Content from peers. An item id comes with what a sender may send again; once stored under it, the sender's item
    // is remembered (hasReceived), whatever becomes of the message.
    bool hasReceived(const QString &senderFingerprint, const QString &itemId);
    std::int64_t recordIncomingText(const std::optional<QString> &channelName, const std::optional<QString> &senderName,
        const QString &senderFingerprint, const QString &text, const std::optional<QString> &itemId = std::nullopt);
    std::int64_t recordIncomingFile(
        const QString &fileName, const QString &localPath, std::int64_t size, const IncomingFile &from = {});
    std::int64_t recordIncomingOffer(const IncomingOffer &offer);
    void markOfferDownloaded(std::int64_t messageId, const QString &localPath);
    // Where a pending offer is being saved; nothing the window shows changes.
    void rememberDownloadPath(std::int64_t messageId, const QString &path) { m_db.setDownloadPath(messageId, path); }
    QList<std::int64_t> pendingOfferIds() { return m_db.pendingOfferMessageIds(); }

    // Messages
    void markMessageRead(std::int64_t messageId);
    void deleteMessage(std::int64_t messageId);
    void setNote(std::int64_t messageId, const QString &text);
    void toggleFavorite(std::int64_t messageId);
    QList<Message> favoritedMessages() { return m_db.favoritedMessages(); }
    std::optional<Message> message(std::int64_t messageId) { return m_db.message(messageId); }
    QList<Message> messagesForChannel(std::int64_t channelId, const std::vector<MessageKind> &kinds = {})
    {
        return m_db.messages(channelId, kinds);
    }
    std::optional<Attachment> attachmentForMessage(std::int64_t messageId)
    {
        return m_db.attachmentForMessage(messageId);
    }
    QList<Attachment> attachmentsForChannel(std::int64_t channelId) { return m_db.attachmentsForChannel(channelId); }
    std::optional<QString> localPathForMessage(std::int64_t messageId) { return m_db.localPathForMessage(messageId); }

    // Applies one channel's retention now (the window does so when the channel is opened).
    void applyRetention(std::int64_t channelId);
    // Applies every channel's retention and removes the files of burn-after-read messages read more than
    // handedOffBurnDelayMs ago; notifies only when a message was deleted.
    void sweepRetention();

    static constexpr int retentionSweepMs = 30 * 60 * 1000;
    // How long a burn-after-read file handed to another application stays on disk after it was opened, so that
    // the application has time to read it.
    static constexpr int handedOffBurnDelayMs = 2 * 60 * 1000;

    // messagesChanged's channel for a change that may touch any channel.
    static constexpr std::int64_t anyChannel = -1;

Q_SIGNALS:
    // After any of the signals below, once per operation.
    void changed();
    // The channels or their settings.
    void channelsChanged();
    // New messages, all of one channel, in the order they were stored.
    void messagesAdded(const QList<kivo::data::Message> &messages);
    // Messages of the channel (or of any, for anyChannel) were edited or removed.
    void messagesChanged(std::int64_t channelId);
    void favoritesChanged();

private:
    // What the current operation changed, published by publish().
    struct PendingChanges {
        bool channels = false;
        QList<Message> added;
        QList<std::int64_t> changedChannels;
        bool favorites = false;
    };
    void publish();

    void reloadChannels()
    {
        m_channels = m_db.channels();
        m_pending.channels = true;
    }
    void noteAdded(std::int64_t messageId);
    void noteChanged(std::int64_t channelId);
    void noteMessageChanged(std::int64_t messageId);
    // Removes the files of received burn-after-read messages read at or before the given time.
    void removeBurnedFiles(std::int64_t readAtOrBefore);
    // ensureSharedChannel without publishing, for operations that publish once at their end.
    std::int64_t sharedChannelId(
        const QString &channelName, const QString &senderFingerprint, bool explicitShare = false);
    std::int64_t addPeerChannel(const QString &name);
    std::int64_t receivedChannelId();
    // Stores content from a peer in the target channel, or nothing (-1) when there is none.
    // The item, when one is named, is remembered in the same transaction as its message.
    template <typename Target, typename Store>
    std::int64_t recordIncoming(
        Target findTarget, Store store, const QString &sender, const std::optional<QString> &item);

    data::AppDatabase &m_db;
    QList<Channel> m_channels;
    PendingChanges m_pending;
    int m_publishing = 0; // a listener may change the store again while it hears of a change
    data::Clock m_clock;
    QTimer m_retentionTimer;
};

} // namespace kivo::state
