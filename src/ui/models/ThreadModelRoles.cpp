// What each role of a thread row reads: the message's own fields, its files on this disk, the avatars, and where a
// message on its way stands.

#include "ThreadModel.h"

#include "ChatView.h"
#include "DeliveryStatus.h"
#include "logic/KivoCard.h"
#include "logic/ViewFormat.h"
#include "state/link/PairedDevices.h"
#include "state/store/ChatStore.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace kivo::ui {

using data::Message;
using data::MessageKind;

namespace {

// Local copies (thumbnails, voice clips) once found stay for the life of the process: a local copy does not move
// once it is there, and rows scroll in and out of view far more often than that. Misses are not kept, so a copy that
// lands later is found the next time its row is asked. Message ids are unique only within one database, so each store
// has its own table, dropped with the store.
class LocalCopyCache {
public:
    // The pointer aims into the table itself, so it holds only until the next insert() or the end
    // of the store; localCopy() copies the string at once. Looking up an unknown store or message
    // adds no entry.
    static const QString *find(const state::ChatStore &store, std::int64_t messageId)
    {
        const auto table = tables().constFind(&store);
        if (table == tables().cend())
            return nullptr;
        const auto path = table->constFind(messageId);
        return path == table->cend() ? nullptr : &*path;
    }

    static void insert(state::ChatStore &store, std::int64_t messageId, const QString &path)
    {
        auto &all = tables();
        if (!all.contains(&store)) {
            // The key is the plain QObject address, because only the QObject part is left when
            // destroyed() is emitted. Dropping the table at that point keeps a later store at the
            // same address from answering its own message ids with the old store's paths. The
            // contains() test above keeps this to one connection for each store.
            const QObject *key = &store;
            QObject::connect(&store, &QObject::destroyed, &store, [key] { tables().remove(key); });
        }
        all[&store].insert(messageId, path);
    }

private:
    static QHash<const QObject *, QHash<std::int64_t, QString>> &tables()
    {
        static QHash<const QObject *, QHash<std::int64_t, QString>> all;
        return all;
    }
};

// A file counts as well as media, since it may hold an image; thumbPath() settles that from the
// path.
bool hasThumbnail(MessageKind kind) { return kind == MessageKind::file || kind == MessageKind::media; }

// A name of blanks only counts as no name: "  " trims to nothing and gives the generic LAN label,
// while " Desk " gives "Desk". Outgoing messages have no sender label.
QString senderLabel(const Message &m)
{
    if (m.outgoing)
        return {};
    const QString trimmed = m.peer.value_or(QString()).trimmed();
    return trimmed.isEmpty() ? state::ChatStore::lanDevicePeer : trimmed;
}

QString deliveryMarkName(state::DeliveryMark mark)
{
    // There is no default case, so a compiler that warns about unhandled enumerators points here
    // when a mark is added.
    switch (mark) {
    case state::DeliveryMark::waiting:
        return u"waiting"_s;
    case state::DeliveryMark::delivered:
        return u"delivered"_s;
    case state::DeliveryMark::failed:
        return u"failed"_s;
    case state::DeliveryMark::none:
        break;
    }
    return {};
}

QVariant cardValue(const Message &m)
{
    // Other kinds, and text that does not parse as a card, give an invalid QVariant, which QML
    // sees as undefined; a delegate can test for that.
    if (m.kind != MessageKind::text)
        return {};
    const auto card = KivoCardData::tryParse(m.body);
    if (!card)
        return {};
    QVariantList items;
    items.reserve(card->items.size());
    for (const TodoItem &item : card->items)
        items.append(QVariantMap {{u"text"_s, item.text}, {u"done"_s, item.done}});
    QVariantMap map {{u"isTodo"_s, card->isTodo()}, {u"items"_s, items}};
    // The key is left out when there is no title, so a missing title differs from an empty one.
    if (card->title)
        map.insert(u"title"_s, *card->title);
    return map;
}

} // namespace
// Delegates bind to these strings, so renaming one breaks QML without a compile error. A new role
// needs an entry here, a case in data() and, if it shows a message field, a line in
// changedRoles(), or edits to that field will not reach the views.
QHash<int, QByteArray> ThreadModel::roleNames() const
{
    return {
        {IsDayRole, "isDay"},
        {DayKeyRole, "dayKey"},
        {DayLabelRole, "dayLabel"},
        {MessageIdRole, "messageId"},
        {KindRole, "kind"},
        {BodyRole, "body"},
        {NoteRole, "note"},
        {HasNoteRole, "hasNote"},
        {OutgoingRole, "outgoing"},
        {PeerRole, "peer"},
        {SenderRole, "sender"},
        {BurnAfterReadRole, "burnAfterRead"},
        {IsFavoriteRole, "isFavorite"},
        {CreatedAtMsRole, "createdAtMs"},
        {TimeRole, "time"},
        {ThumbPathRole, "thumbPath"},
        {VoicePathRole, "voicePath"},
        {CardRole, "card"},
        {AvatarPathRole, "avatarPath"},
        {AvatarInitialRole, "avatarInitial"},
        {DeliveryMarkRole, "deliveryMark"},
        {TransferringRole, "transferring"},
        {TransferFractionRole, "transferFraction"},
        {TransferSpeedRole, "transferSpeed"},
    };
}

QVariant ThreadModel::data(const QModelIndex &index, int role) const
{
    // Turns away invalid indexes, those of other models and rows past the end, since the row
    // number subscripts m_rows unchecked below.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows[std::size_t(index.row())];
    const QDate day = QDate::fromJulianDay(row.julianDay);
    switch (role) {
    case IsDayRole:
        return row.message == nullptr;
    case DayKeyRole:
        return dayKeyString(day);
    case DayLabelRole:
        // The current date is asked for on each call, so at midnight relabelDays() only has to
        // emit dataChanged for the labels to come out right.
        return row.message ? QString() : friendlyDay(day, m_store.today(), m_todayText, m_yesterdayText);
    default:
        break;
    }

    // Day rows answer the message roles with empty values of the right type, so delegates bound to them never see
    // undefined.
    static const Message none {.id = 0, .outgoing = false};
    const Message &m = row.message ? *row.message : none;
    switch (role) {
    case MessageIdRole:
        return QVariant::fromValue(qint64(m.id));
    case KindRole:
        return row.message ? kindName(m.kind) : QString();
    case BodyRole:
        return m.body;
    case NoteRole:
        return m.note.value_or(QString());
    case HasNoteRole:
        return m.note.has_value();
    case OutgoingRole:
        return m.outgoing;
    case PeerRole:
        return m.peer.value_or(QString());
    case SenderRole:
        return row.message ? senderLabel(m) : QString();
    case BurnAfterReadRole:
        return m.burnAfterRead;
    case IsFavoriteRole:
        return m.isFavorite;
    case CreatedAtMsRole:
        // QML numbers are doubles; present-day epoch milliseconds are far below 2^53, so the
        // conversion is exact.
        return double(m.createdAtMs);
    case TimeRole:
        return row.message ? hhmm(m.createdAtMs) : QString();
    case ThumbPathRole:
        return row.message && hasThumbnail(m.kind) ? thumbPath(m) : QString();
    case VoicePathRole:
        return row.message && m.kind == MessageKind::voice ? localCopy(m) : QString();
    case CardRole:
        return cardValue(m);
    case AvatarPathRole:
        if (!row.message)
            return QString();
        return m.outgoing ? m_ownAvatar : peerAvatar(m.peerFingerprint);
    case AvatarInitialRole:
        if (!row.message)
            return QString();
        return m.outgoing ? nameInitial(m_ownName, u"M"_s) : nameInitial(m.peer.value_or(QString()), u"?"_s);
    case DeliveryMarkRole:
        return row.message && m.outgoing && m_status ? deliveryMarkName(m_status->mark(m.id)) : QString();
    default:
        break;
    }
    // The roles handled above have returned by now, so the transfer lookup is not paid for by
    // ordinary text and avatar reads.
    const std::optional<state::TransferInfo> moving = row.message && m_status ? m_status->transfer(m.id) : std::nullopt;
    switch (role) {
    case TransferringRole:
        return moving.has_value();
    case TransferFractionRole:
        // 150 of 200 bytes gives 0.75, and 210 of 200 is held at 1.0. A total of zero, or no
        // transfer at all, gives 0.0 rather than a division by zero.
        return moving && moving->total > 0 ? std::min(1.0, double(moving->moved) / double(moving->total)) : 0.0;
    case TransferSpeedRole:
        return moving ? moving->bytesPerSecond : 0.0;
    default:
        return {};
    }
}

void ThreadModel::setDeliveryStatus(DeliveryStatus *status)
{
    // The old status would otherwise keep announcing rows here. Passing this as receiver also cuts
    // the lambda connections below, because they were made with this as their context.
    if (m_status)
        disconnect(m_status, nullptr, this, nullptr);
    m_status = status;
    if (!m_status)
        return;
    connect(m_status, &DeliveryStatus::markChanged, this,
        [this](std::int64_t messageId) { announceMessage(messageId, {DeliveryMarkRole}); });
    connect(m_status, &DeliveryStatus::transferChanged, this, [this](std::int64_t messageId) {
        announceMessage(messageId, {TransferringRole, TransferFractionRole, TransferSpeedRole});
    });
}

// An id with no row in the selected channel ends the loop without a signal; a status change may
// concern a message that is not shown here.
void ThreadModel::announceMessage(std::int64_t messageId, const QList<int> &roles)
{
    // What changes is nearly always among the newest messages: looked for from the end.
    for (int i = int(m_rows.size()) - 1; i >= 0; --i) {
        const Row &row = m_rows[std::size_t(i)];
        if (row.message && row.message->id == messageId) {
            Q_EMIT dataChanged(index(i), index(i), roles);
            return;
        }
    }
}

// Goes through localCopy() first, so asking for the thumbnail of a non-image file also fills the
// cache or marks the message as awaited.
QString ThreadModel::thumbPath(const Message &message) const
{
    const QString path = localCopy(message);
    return isImagePath(path) ? path : QString();
}

QString ThreadModel::localCopy(const Message &message) const
{
    if (const QString *cached = LocalCopyCache::find(m_store, message.id))
        return *cached;
    const auto path = m_store.localPathForMessage(message.id);
    if (!path) {
        // refreshDownloadedThumbs() goes through this set at the next reload and announces the
        // rows whose path has appeared. Without the entry a finished download would leave the row
        // as it was, since the message itself does not change.
        m_awaitingThumbs.insert(message.id);
        return {};
    }
    // The store may name a path whose file is absent. That answer is not cached, so the next read
    // of the row checks the disk again.
    if (!QFileInfo::exists(*path))
        return {};
    LocalCopyCache::insert(m_store, message.id, *path);
    return *path;
}

// The empty key stands for a missing fingerprint, and refreshPeerAvatars() turns it back into
// nullopt. An empty answer is cached like any other, so peers without a picture are not looked up
// on each paint; refreshPeerAvatars() empties the table and asks again when the devices change.
QString ThreadModel::peerAvatar(const std::optional<QString> &fingerprint) const
{
    const QString key = fingerprint.value_or(QString());
    auto it = m_peerAvatars.constFind(key);
    if (it == m_peerAvatars.cend())
        it = m_peerAvatars.insert(key, m_devices.peerAvatarPath(fingerprint).value_or(QString()));
    return *it;
}

} // namespace kivo::ui
