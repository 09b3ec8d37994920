#pragma once

#include "ProvidedSingleton.h"
#include "state/store/ChatStore.h"

#include <QAbstractListModel>
#include <QFutureWatcher>
#include <QObject>
#include <QTimer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace kivo::state {
class OutboxController;
class SendActions;
} // namespace kivo::state

namespace kivo::ui {

class ChannelListModel;
class FavoritesModel;
class SettingsScope;
class ThreadModel;

// The chat store as the screens see it: the three list models, the selection, search and filters, and every
// action a screen takes on channels and messages. Rules that decide what an action does (which menu rows a
// message offers, what opening it means, what deleting it removes from disk) live here, where tests reach them
// without a window.
class ChatScope : public QObject, public ProvidedSingleton<ChatScope> {
    Q_OBJECT
    QML_NAMED_ELEMENT(Chat)
    QML_SINGLETON

    Q_PROPERTY(QAbstractListModel *channels READ channels CONSTANT)
    Q_PROPERTY(QAbstractListModel *thread READ thread CONSTANT)
    Q_PROPERTY(QAbstractListModel *favorites READ favorites CONSTANT)
    Q_PROPERTY(bool hasChannels READ hasChannels NOTIFY changed)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY changed)
    Q_PROPERTY(double selectedChannelId READ selectedChannelId NOTIFY changed)
    Q_PROPERTY(QString selectedChannelName READ selectedChannelName NOTIFY changed)
    Q_PROPERTY(bool selectedSyncEnabled READ selectedSyncEnabled NOTIFY changed)
    Q_PROPERTY(int messageCount READ messageCount NOTIFY changed)
    Q_PROPERTY(QString searchText READ searchText NOTIFY changed)
    Q_PROPERTY(QStringList activeFilters READ activeFilters NOTIFY changed)
    Q_PROPERTY(int trustedSyncDeviceCount READ trustedSyncDeviceCount NOTIFY changed)
    Q_PROPERTY(bool exporting READ exporting NOTIFY exportingChanged)

public:
    ChatScope(state::ChatStore &store, state::SendActions &send, state::OutboxController &outbox,
        SettingsScope *settings = nullptr, QObject *parent = nullptr);
    ~ChatScope() override;

    QAbstractListModel *channels() const;
    QAbstractListModel *thread() const;
    QAbstractListModel *favorites() const;
    ChannelListModel &channelModel() const { return *m_channels; }
    ThreadModel &threadModel() const { return *m_thread; }
    FavoritesModel &favoritesModel() const { return *m_favorites; }

    bool hasChannels() const { return !m_store.channels().isEmpty(); }
    bool hasSelection() const { return m_store.selectedChannel().has_value(); }
    double selectedChannelId() const;
    QString selectedChannelName() const;
    bool selectedSyncEnabled() const;
    int messageCount() const { return int(m_store.messages().size()); }
    QString searchText() const { return m_store.searchText(); }
    QStringList activeFilters() const;
    int trustedSyncDeviceCount() const;
    bool exporting() const { return m_export != nullptr; }

    // Channels
    Q_INVOKABLE void selectChannel(double id);
    // {id, name, avatarPath, retentionKind ("none" | "byAgeDays" | "byCount"), retentionValue (text), publicApi,
    // syncEnabled, syncTargets}; an empty map for an unknown id.
    Q_INVOKABLE QVariantMap channel(double id) const;
    // The channel dialog's confirmation: {id (absent for a new channel), name, avatarPath, retentionKind,
    // retentionValue, publicApi, syncTargets}. False (and nothing stored) when the trimmed name is blank.
    Q_INVOKABLE bool saveChannel(const QVariantMap &draft);
    Q_INVOKABLE void deleteChannel(double id);
    Q_INVOKABLE void setChannelSyncEnabled(double id, bool enabled);
    // Every paired device, newest pairing first: {id, name, fingerprint}.
    Q_INVOKABLE QVariantList pairedDevices() const;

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
    // {id, kind, body, note, hasNote, outgoing, peer, burnAfterRead, isFavorite, createdAtMs}; empty when unknown.
    Q_INVOKABLE QVariantMap message(double id) const;
    // The rows the action menu offers: {copy, exportImage, save, localPath, isFavorite, hasNote}.
    Q_INVOKABLE QVariantMap menuFor(double id) const;
    Q_INVOKABLE void toggleFavorite(double id);
    Q_INVOKABLE void setNote(double id, const QString &text);
    // Removes a received message's file from disk (never the user's own source file), then the message.
    Q_INVOKABLE void deleteMessage(double id);
    // What a click on the message does: {action: "image" | "text" | "system" | "none", path}. "system" has already
    // handed the file to the system; for "image" and "text" the screen shows its viewer and calls finishViewing().
    Q_INVOKABLE QVariantMap openAttachment(double id);
    // After a viewer closed: a received burn-after-read message is marked read and its file removed.
    Q_INVOKABLE void finishViewing(double id);

    // Export of a channel's files to a zip archive; the outcome arrives as exportFinished(notice).
    Q_INVOKABLE QString suggestedArchiveName(double channelId) const;
    Q_INVOKABLE void exportChannel(double channelId, const QString &chosenPath);

    // How long a burn-after-read file handed to another application stays on disk, so that the application has
    // opened it before it goes.
    static constexpr int handedOffBurnDelayMs = 2 * 60 * 1000;

Q_SIGNALS:
    void changed();
    void exportingChanged();
    void exportProgress(int done, int total);
    void exportFinished(const QString &notice);

private:
    std::optional<QString> existingLocalPath(std::int64_t id) const;
    void scheduleMidnight();
    void burnAfterReading(std::int64_t id, int fileDelayMs);

    state::ChatStore &m_store;
    state::SendActions &m_send;
    state::OutboxController &m_outbox;
    std::unique_ptr<ChannelListModel> m_channels;
    std::unique_ptr<ThreadModel> m_thread;
    std::unique_ptr<FavoritesModel> m_favorites;
    std::unique_ptr<QFutureWatcher<std::optional<QString>>> m_export;
    QTimer m_midnight;
};

} // namespace kivo::ui
