#pragma once

// The selected channel's visible messages, oldest first, with a day row before the first message of each local
// calendar day.

#include "data/Records.h"

#include <QAbstractListModel>
#include <QDate>
#include <QHash>
#include <QSet>

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace kivo::state {
class ChatStore;
class PairedDevices;
} // namespace kivo::state

namespace kivo::ui {

class ChatView;
class DeliveryStatus;

class ThreadModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
    Q_PROPERTY(int messageCount READ messageCount NOTIFY messageCountChanged)
    Q_PROPERTY(QString todayText READ todayText WRITE setTodayText NOTIFY todayTextChanged)
    Q_PROPERTY(QString yesterdayText READ yesterdayText WRITE setYesterdayText NOTIFY yesterdayTextChanged)

public:
    enum Role {
        IsDayRole = Qt::UserRole + 1,
        DayKeyRole,
        DayLabelRole,
        MessageIdRole,
        KindRole,
        BodyRole,
        NoteRole,
        HasNoteRole,
        OutgoingRole,
        PeerRole,
        SenderRole,
        BurnAfterReadRole,
        IsFavoriteRole,
        CreatedAtMsRole,
        TimeRole,
        ThumbPathRole,
        // The local clip of a voice message, when it is on this disk.
        VoicePathRole,
        CardRole,
        AvatarPathRole,
        AvatarInitialRole,
        // Of an outgoing message: "", "waiting", "delivered" or "failed".
        DeliveryMarkRole,
        // While its file moves (a push or a download): how far, 0..1, and how fast, in bytes a second.
        TransferringRole,
        TransferFractionRole,
        TransferSpeedRole,
    };
    Q_ENUM(Role)

    // The view and the devices (which give peers their pictures) must outlive the model.
    ThreadModel(ChatView &view, state::PairedDevices &devices, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int messageCount() const { return m_messageCount; }
    const QString &todayText() const { return m_todayText; }
    void setTodayText(const QString &text);
    const QString &yesterdayText() const { return m_yesterdayText; }
    void setYesterdayText(const QString &text);

    // Where messages on their way stand; without it no row shows a mark or progress.
    void setDeliveryStatus(DeliveryStatus *status);
    // Who "me" is on outgoing rows.
    void setOwnProfile(const QString &displayName, const QString &avatarPath);
    // Labels the day rows again: "Today" and "Yesterday" move at midnight.
    void relabelDays();

    // The row of the day row with this dayKey, or -1.
    Q_INVOKABLE int rowOfDay(const QString &dayKey) const;
    // The days, newest first, as {key, label}.
    Q_INVOKABLE QVariantList dayEntries() const;

Q_SIGNALS:
    void countChanged();
    void messageCountChanged();
    void todayTextChanged();
    void yesterdayTextChanged();

private:
    friend struct ListDiff;

    // A day row has no message. Message rows point into the model's own copy of the messages; a deque keeps them
    // where they are while messages are appended.
    struct Row {
        const data::Message *message = nullptr;
        std::int64_t julianDay = 0;
    };

    // Message ids and days are separate key spaces.
    struct RowKey {
        bool day = false;
        std::int64_t value = 0;
        bool operator==(const RowKey &) const = default;
        friend size_t qHash(const RowKey &key, size_t seed = 0) { return qHashMulti(seed, key.day, key.value); }
    };
    static RowKey keyOf(const Row &row);
    static QList<int> changedRoles(const Row &before, const Row &after);

    // One local calendar day, [start, end) in epoch milliseconds.
    struct DaySpan {
        std::int64_t start = 0;
        std::int64_t end = 0;
        std::int64_t julianDay = 0;
    };
    DaySpan daySpanOf(std::int64_t ms) const;

    // The rows for m_messages, and the indices of the day rows among them.
    std::vector<Row> buildRows(std::vector<int> &dayRows);
    // Reads the view's messages again and applies the difference.
    void reload();
    // The view appended `count` messages at the end.
    void append(int count);
    // Adds the view's last `count` messages (and a day row where a new day starts) as one insertion.
    void appendTail(int count);
    void refreshPeerAvatars();
    // The message's row, if it is shown, tells its roles again.
    void announceMessage(std::int64_t messageId, const QList<int> &roles);
    void refreshDownloadedThumbs();
    // Emits dataChanged with `roles` over each run of consecutive rows that `pick` accepts.
    template <typename Pick> void announceRows(Pick pick, const QList<int> &roles);

    QString thumbPath(const data::Message &message) const;
    // The message's file when it is on this disk; a message whose copy is still to come is looked at again.
    QString localCopy(const data::Message &message) const;
    QString peerAvatar(const std::optional<QString> &fingerprint) const;

    ChatView &m_view;
    state::ChatStore &m_store;
    state::PairedDevices &m_devices;
    DeliveryStatus *m_status = nullptr;
    std::optional<std::int64_t> m_channelId;
    // A copy of its own, not a share of the store's list: sharing would make every append in the store copy the
    // whole list.
    std::deque<data::Message> m_messages;
    std::vector<Row> m_rows;
    std::vector<int> m_dayRows;
    int m_messageCount = 0;
    // The days of the last build, oldest first.
    std::vector<DaySpan> m_daySpans;
    QString m_todayText;
    QString m_yesterdayText;
    QString m_ownName;
    QString m_ownAvatar;
    // Filled lazily from data(), hence mutable.
    mutable QHash<QString, QString> m_peerAvatars;
    // Files and media shown while they had no local copy yet (offers not downloaded).
    mutable QSet<std::int64_t> m_awaitingThumbs;
};

} // namespace kivo::ui
