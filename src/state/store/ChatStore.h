#pragma once

// The observable owner of the database: channels, the selected channel and its visible messages
// after kind filters and search, and every operation that changes content. Each operation that
// changes what is shown reloads the affected lists, then says what changed (channelsChanged,
// selectionChanged, messagesAppended or messagesReset, favoritesChanged, devicesChanged) and
// finally emits changed() once, so listeners never have to guess.

#include "data/AppDatabase.h"

#include <QDate>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kivo::state {

using data::Attachment;
using data::AutomationRule;
using data::Channel;
using data::Message;
using data::MessageKind;
using data::PairedDevice;
using data::RetentionKind;
using data::SyncTargets;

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
};

class ChatStore : public QObject {
    Q_OBJECT

public:
    static inline const QString transfersChannel = QStringLiteral("Transfers");
    static inline const QString receivedChannel = QStringLiteral("Received");
    static inline const QString lanDevicePeer = QStringLiteral("LAN device");
    static inline const QString automationPeer = QStringLiteral("automation");
    static inline const QString automationBurnPeer = QStringLiteral("automation-burn");

    // Opens (creating when missing) kivo.sqlite in the given folder. Throws data::DatabaseError.
    static std::unique_ptr<ChatStore> open(const QString &folder, data::Clock clock = data::systemClock());
    explicit ChatStore(data::AppDatabase db, data::Clock clock = data::systemClock());

    // The local date by the store's clock, which also stamps new messages.
    QDate today() const;

    // Names of the small files that carry texts and control payloads between devices.
    static QString textTransferFileName();
    static bool isTextTransfer(const QString &fileName);

    const QList<Channel> &channels() const { return m_channels; }
    std::optional<std::int64_t> selectedChannelId() const { return m_selectedId; }
    std::optional<Channel> selectedChannel() const;
    std::optional<Channel> findChannel(std::int64_t id) const;
    std::optional<Channel> findChannelNamed(const QString &name) const;
    const QList<Message> &messages() const { return m_messages; }
    const std::vector<MessageKind> &activeFilters() const { return m_filters; }
    const QString &searchText() const { return m_search; }

    // Channels
    std::int64_t createChannel(const QString &name, const ChannelOptions &options = {});
    void updateChannel(std::int64_t id, const std::optional<QString> &avatarPath, const QString &name, bool publicApi,
        RetentionKind retention, std::optional<std::int64_t> retentionValue, const SyncTargets &syncTargets);
    void deleteChannel(std::int64_t id);
    void selectChannel(std::int64_t id);
    void setChannelSyncEnabled(std::int64_t id, bool enabled);
    std::int64_t ensureSharedChannel(
        const QString &channelName, const QString &senderFingerprint, bool explicitShare = false);

    // Content from this device
    std::int64_t sendText(const QString &text);
    int sendFiles(const QStringList &paths, bool burnAfterRead, std::optional<std::int64_t> channelId = std::nullopt);
    std::int64_t addAutomationBriefing(std::int64_t channelId, const QString &text);

    // Content from peers
    std::int64_t recordIncomingText(const std::optional<QString> &channelName, const std::optional<QString> &senderName,
        const QString &senderFingerprint, const QString &text);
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
    QList<Message> messagesForChannel(std::int64_t channelId) { return m_db.messages(channelId); }
    std::optional<Attachment> attachmentForMessage(std::int64_t messageId)
    {
        return m_db.attachmentForMessage(messageId);
    }
    QList<Attachment> attachmentsForChannel(std::int64_t channelId) { return m_db.attachmentsForChannel(channelId); }
    std::optional<QString> localPathForMessage(std::int64_t messageId) { return m_db.localPathForMessage(messageId); }
    // The distinct local days of the visible messages, newest first.
    QList<QDate> messageDays() const;

    // Filters and search
    void setSearch(const QString &text);
    void toggleFilter(MessageKind kind);
    void clearFilters();

    // Paired devices
    std::int64_t upsertPairedDevice(const QString &fingerprint, const QString &name);
    bool isDevicePaired(const QString &fingerprint);
    // Nothing for a device that is not paired, "" for a paired one with no pinned certificate, else the pin.
    std::optional<QString> pairingPin(const QString &fingerprint);
    // True when the device is paired and the certificate is the one pinned for it. A device paired
    // before pins were kept is pinned to the first certificate it proves.
    bool isAuthenticPeer(const QString &fingerprint, const QString &certSha256);
    void pinCertificate(const QString &fingerprint, const QString &certSha256);
    // The digest a paired device must present, or "" when none is pinned (or it is not paired).
    QString pinnedCertificate(const QString &fingerprint)
    {
        return m_db.pinnedCertificate(fingerprint).value_or(QString());
    }
    void recordPeerProfile(
        const QString &announcedName, const std::optional<QString> &avatarPath, const QString &fingerprint);
    QList<PairedDevice> pairedDevices() { return m_db.pairedDevices(); }
    void renamePairedDevice(std::int64_t id, const QString &name);
    void revokeDevice(std::int64_t id);
    void setDeviceSyncEnabled(std::int64_t id, bool enabled);
    std::optional<QString> peerAvatarPath(const std::optional<QString> &fingerprint);

    // Automation
    QList<AutomationRule> automationRules() { return m_db.automationRules(); }
    std::int64_t createAutomationRule(std::int64_t channelId, const QString &pattern, const QString &rootPath);
    void deleteAutomationRule(std::int64_t id);
    void touchAutomationRule(std::int64_t id) { m_db.touchAutomationRule(id); }
    void addAutomationAudit(const QString &action, const QString &actor,
        std::optional<std::int64_t> channelId = std::nullopt, const QString &detail = {})
    {
        m_db.addAutomationAudit(action, actor, channelId, detail);
    }
    void setAutomationAuthorization(const QString &source, std::int64_t channelId, bool authorized);
    std::optional<bool> automationAuthorization(const QString &source, std::int64_t channelId)
    {
        return m_db.automationAuthorization(source, channelId);
    }

    // Applies every channel's retention and removes the files of burn-after-read messages read more than
    // handedOffBurnDelayMs ago; reloads and notifies only when a message was deleted.
    void sweepRetention();

    static constexpr int retentionSweepMs = 30 * 60 * 1000;
    // How long a burn-after-read file handed to another application stays on disk after it was opened, so that
    // the application has time to read it.
    static constexpr int handedOffBurnDelayMs = 2 * 60 * 1000;

Q_SIGNALS:
    // After any of the signals below, once per operation.
    void changed();
    // The channels or their settings.
    void channelsChanged();
    // Which channel is selected.
    void selectionChanged();
    // messages() grew by `count` messages at its end, and nothing else in it changed.
    void messagesAppended(int count);
    // messages() was read again: another channel, filter or search, or messages edited or removed.
    void messagesReset();
    void favoritesChanged();
    // Paired devices: added, renamed, revoked, their sync switch or their announced profile.
    void devicesChanged();

private:
    // What the current operation changed, published by publish().
    struct PendingChanges {
        bool channels = false;
        bool selection = false;
        bool messagesReset = false;
        int appended = 0;
        bool favorites = false;
        bool devices = false;
    };
    void publish();

    void reloadChannels()
    {
        m_channels = m_db.channels();
        m_pending.channels = true;
    }
    void setSelected(std::optional<std::int64_t> id);
    // Applies a channel's retention; favourites may be among what it removes.
    void applyRetention(const Channel &channel);
    // Removes the files of received burn-after-read messages read at or before the given time.
    void removeBurnedFiles(std::int64_t readAtOrBefore);
    void reloadMessages();
    void applySearch();
    void showAddedMessage(std::int64_t messageId);
    static bool matchesSearch(const Message &message, const QString &query);
    std::int64_t ensureSelectedChannel();
    // ensureSharedChannel without publishing, for operations that publish once at their end.
    std::int64_t sharedChannelId(
        const QString &channelName, const QString &senderFingerprint, bool explicitShare = false);
    std::int64_t addPeerChannel(const QString &name);
    std::int64_t receivedChannelId();
    // Stores content from a peer in the target channel while keeping the user's selection.
    template <typename Target, typename Store> std::int64_t recordIncoming(Target findTarget, Store store);

    data::AppDatabase m_db;
    QList<Channel> m_channels;
    std::optional<std::int64_t> m_selectedId;
    QList<Message> m_channelMessages; // the selected channel's messages of the active kinds, before search
    QList<Message> m_messages;
    PendingChanges m_pending;
    data::Clock m_clock;
    std::vector<MessageKind> m_filters;
    QString m_search;
    QTimer m_retentionTimer;
};

} // namespace kivo::state
