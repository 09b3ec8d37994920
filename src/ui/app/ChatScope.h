#pragma once

#include "ChatTypes.h"
#include "ModelTypes.h"
#include "ProvidedSingleton.h"
#include "state/store/ChatStore.h"

#include <QAbstractListModel>
#include <QFutureWatcher>
#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace kivo::state {
class ChannelActions;
class MessageActions;
class OutboxController;
class PairedDevices;
class SendActions;
class TransferMonitor;
} // namespace kivo::state

namespace kivo::l10n {
class AppL10n;
}

namespace kivo::ui {

class ChannelListModel;
class ChatView;
class DeliveryStatus;
class FavoritesModel;
class PairedDeviceModel;
class SettingsScope;
class ThreadModel;

// The chat store as the screens see it: the list models, the window's selection, search and filters (its ChatView),
// and every action a screen takes on channels and messages. The rules of those actions live in the actions layer
// (state/actions), which the headless console and the automation API call too; this scope only turns them into QML
// types, and sends to the channel the window shows.
class ChatScope : public QObject, public ProvidedSingleton<ChatScope> {
    Q_OBJECT
    QML_NAMED_ELEMENT(Chat)
    QML_SINGLETON

    Q_PROPERTY(kivo::ui::ChannelListModel *channels READ channels CONSTANT)
    Q_PROPERTY(kivo::ui::ThreadModel *thread READ thread CONSTANT)
    Q_PROPERTY(kivo::ui::FavoritesModel *favorites READ favorites CONSTANT)
    // Every paired device, newest pairing first (roles deviceId, name, fingerprint, trusted, syncEnabled).
    Q_PROPERTY(kivo::ui::PairedDeviceModel *pairedDevices READ pairedDevices CONSTANT)
    Q_PROPERTY(bool hasChannels READ hasChannels NOTIFY changed)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY changed)
    Q_PROPERTY(double selectedChannelId READ selectedChannelId NOTIFY changed)
    Q_PROPERTY(QString selectedChannelName READ selectedChannelName NOTIFY changed)
    Q_PROPERTY(bool selectedSyncEnabled READ selectedSyncEnabled NOTIFY changed)
    Q_PROPERTY(int messageCount READ messageCount NOTIFY changed)
    Q_PROPERTY(QString searchText READ searchText NOTIFY changed)
    Q_PROPERTY(QStringList activeFilters READ activeFilters NOTIFY changed)
    Q_PROPERTY(int trustedSyncDeviceCount READ trustedSyncDeviceCount NOTIFY devicesChanged)
    Q_PROPERTY(bool exporting READ exporting NOTIFY exportingChanged)

public:
    // With the outbox and the transfer monitor, the thread shows where outgoing messages stand and how far files
    // that move have got. The export's outcome is worded by `l10n`, in the interface language.
    ChatScope(state::ChatStore &store, state::PairedDevices &devices, state::SendActions &send,
        state::ChannelActions &channelActions, state::MessageActions &messageActions, const l10n::AppL10n &l10n,
        SettingsScope *settings = nullptr, state::OutboxController *outbox = nullptr,
        state::TransferMonitor *transfers = nullptr, QObject *parent = nullptr);
    ~ChatScope() override;

    ChannelListModel *channels() const { return m_channels.get(); }
    ThreadModel *thread() const { return m_thread.get(); }
    FavoritesModel *favorites() const { return m_favorites.get(); }
    PairedDeviceModel *pairedDevices() const { return m_devices.get(); }
    ChatView &view() const { return *m_view; }

    bool hasChannels() const { return !m_store.channels().isEmpty(); }
    bool hasSelection() const;
    double selectedChannelId() const;
    QString selectedChannelName() const;
    bool selectedSyncEnabled() const;
    int messageCount() const;
    QString searchText() const;
    QStringList activeFilters() const;
    int trustedSyncDeviceCount() const;
    bool exporting() const { return m_export != nullptr; }

    // Channels
    Q_INVOKABLE void selectChannel(double id);
    Q_INVOKABLE kivo::ui::ChannelInfo channel(double id) const;
    // The channel dialog's confirmation; id -1 makes a new channel. retentionKind is "none", "byAgeDays" or
    // "byCount" and retentionValue the field's text. False (and nothing stored) when the trimmed name is blank.
    Q_INVOKABLE bool saveChannel(double id, const QString &name, const QString &avatarPath,
        const QString &retentionKind, const QString &retentionValue, bool publicApi, const QStringList &syncTargets);
    Q_INVOKABLE void deleteChannel(double id);
    Q_INVOKABLE void setChannelSyncEnabled(double id, bool enabled);

    // Sending
    Q_INVOKABLE double sendText(const QString &text);
    Q_INVOKABLE int sendFiles(const QStringList &paths, bool burnAfterRead);

    // Search and filters
    Q_INVOKABLE void setSearch(const QString &text);
    Q_INVOKABLE void toggleFilter(const QString &kind);
    Q_INVOKABLE void clearFilters();
    // "Inbox": exactly files and media.
    Q_INVOKABLE bool inboxSelected() const;
    Q_INVOKABLE void toggleInbox();

    // Messages
    Q_INVOKABLE kivo::ui::MessageInfo message(double id) const;
    Q_INVOKABLE kivo::ui::MessageMenuInfo menuFor(double id) const;
    Q_INVOKABLE void toggleFavorite(double id);
    Q_INVOKABLE void setNote(double id, const QString &text);
    // Removes a received message's file from disk (never the user's own source file), then the message.
    Q_INVOKABLE void deleteMessage(double id);
    // What a click on the message does. OpenAction.System has already handed the file to the system; for Image and
    // Text the screen shows its viewer and calls finishViewing().
    Q_INVOKABLE kivo::ui::OpeningInfo openAttachment(double id);
    // After a viewer closed: a received burn-after-read message is marked read and its file removed.
    Q_INVOKABLE void finishViewing(double id);
    // Each device an outgoing message is meant for, in sending order, with where it stands.
    Q_INVOKABLE QList<kivo::ui::DeliveryInfo> deliveries(double messageId) const;
    // Sends a failed delivery again; false when it had not failed.
    Q_INVOKABLE bool retryDelivery(double deliveryId);
    // Stops the message's file where it moves (to other devices, or its download); false when nothing moved.
    Q_INVOKABLE bool cancelTransfer(double messageId);

    // Export of a channel's files to a zip archive; the outcome arrives as exportFinished(notice).
    Q_INVOKABLE QString suggestedArchiveName(double channelId) const;
    Q_INVOKABLE void exportChannel(double channelId, const QString &chosenPath);

Q_SIGNALS:
    void changed();
    void devicesChanged();
    void exportingChanged();
    void exportProgress(int done, int total);
    void exportFinished(const QString &notice);

private:
    void scheduleMidnight();

    state::ChatStore &m_store;
    state::SendActions &m_send;
    state::ChannelActions &m_channelActions;
    state::MessageActions &m_messageActions;
    state::PairedDevices &m_pairedDevices;
    const l10n::AppL10n &m_l10n;
    std::unique_ptr<ChatView> m_view;
    std::unique_ptr<DeliveryStatus> m_status;
    std::unique_ptr<ChannelListModel> m_channels;
    std::unique_ptr<ThreadModel> m_thread;
    std::unique_ptr<FavoritesModel> m_favorites;
    std::unique_ptr<PairedDeviceModel> m_devices;
    std::unique_ptr<QFutureWatcher<std::optional<QString>>> m_export;
    QTimer m_midnight;
};

} // namespace kivo::ui
