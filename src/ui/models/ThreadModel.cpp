#include "ThreadModel.h"

#include "ListDiff.h"
#include "logic/KivoCard.h"
#include "logic/ViewFormat.h"
#include "state/store/ChatStore.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>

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

bool hasThumbnail(MessageKind kind) { return kind == MessageKind::file || kind == MessageKind::media; }

QString senderLabel(const Message &m)
{
    if (m.outgoing)
        return {};
    const QString trimmed = m.peer.value_or(QString()).trimmed();
    return trimmed.isEmpty() ? state::ChatStore::lanDevicePeer : trimmed;
}

QVariant cardValue(const Message &m)
{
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
    if (card->title)
        map.insert(u"title"_s, *card->title);
    return map;
}

} // namespace

ThreadModel::ThreadModel(state::ChatStore &store, QObject *parent)
    : QAbstractListModel(parent),
      m_store(store),
      m_channelId(store.selectedChannelId()),
      m_messages(store.messages().cbegin(), store.messages().cend()),
      m_todayText(u"Today"_s),
      m_yesterdayText(u"Yesterday"_s)
{
    m_rows = buildRows(m_dayRows);
    m_messageCount = int(m_rows.size() - m_dayRows.size());
    connect(&m_store, &state::ChatStore::messagesReset, this, &ThreadModel::reload);
    connect(&m_store, &state::ChatStore::messagesAppended, this, &ThreadModel::append);
    // A peer may have announced a new picture.
    connect(&m_store, &state::ChatStore::devicesChanged, this, &ThreadModel::refreshPeerAvatars);
}

int ThreadModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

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
    };
}

QVariant ThreadModel::data(const QModelIndex &index, int role) const
{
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
    default:
        return {};
    }
}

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
        m_awaitingThumbs.insert(message.id);
        return {};
    }
    if (!QFileInfo::exists(*path))
        return {};
    LocalCopyCache::insert(m_store, message.id, *path);
    return *path;
}

QString ThreadModel::peerAvatar(const std::optional<QString> &fingerprint) const
{
    const QString key = fingerprint.value_or(QString());
    auto it = m_peerAvatars.constFind(key);
    if (it == m_peerAvatars.cend())
        it = m_peerAvatars.insert(key, m_store.peerAvatarPath(fingerprint).value_or(QString()));
    return *it;
}

ThreadModel::RowKey ThreadModel::keyOf(const Row &row)
{
    return row.message ? RowKey {false, row.message->id} : RowKey {true, row.julianDay};
}

QList<int> ThreadModel::changedRoles(const Row &before, const Row &after)
{
    // Same key: either the same day, which shows the same, or the same message, compared field by field.
    if (!before.message || before.message == after.message)
        return {};
    const Message &a = *before.message;
    const Message &b = *after.message;
    QList<int> roles;
    if (before.julianDay != after.julianDay)
        roles << DayKeyRole;
    if (a.kind != b.kind)
        roles << KindRole << ThumbPathRole << VoicePathRole << CardRole;
    if (a.body != b.body)
        roles << BodyRole << CardRole;
    if (a.note != b.note)
        roles << NoteRole << HasNoteRole;
    if (a.outgoing != b.outgoing)
        roles << OutgoingRole << SenderRole << AvatarPathRole << AvatarInitialRole;
    if (a.peer != b.peer)
        roles << PeerRole << SenderRole << AvatarInitialRole;
    if (a.peerFingerprint != b.peerFingerprint)
        roles << AvatarPathRole;
    if (a.burnAfterRead != b.burnAfterRead)
        roles << BurnAfterReadRole;
    if (a.isFavorite != b.isFavorite)
        roles << IsFavoriteRole;
    if (a.createdAtMs != b.createdAtMs)
        roles << CreatedAtMsRole << TimeRole;
    std::sort(roles.begin(), roles.end());
    roles.erase(std::unique(roles.begin(), roles.end()), roles.end());
    return roles;
}

ThreadModel::DaySpan ThreadModel::daySpanOf(std::int64_t ms) const
{
    // The days of the last build answer most lookups: a reload mostly shows the same days again.
    const auto after = std::upper_bound(m_daySpans.cbegin(), m_daySpans.cend(), ms,
        [](std::int64_t time, const DaySpan &span) { return time < span.start; });
    if (after != m_daySpans.cbegin() && ms < std::prev(after)->end)
        return *std::prev(after);
    // From startOfDay() rather than 24-hour steps: the nights the clocks change make days of 23 or 25 hours.
    const QDate day = QDateTime::fromMSecsSinceEpoch(ms).date();
    return {day.startOfDay().toMSecsSinceEpoch(), day.addDays(1).startOfDay().toMSecsSinceEpoch(), day.toJulianDay()};
}

std::vector<ThreadModel::Row> ThreadModel::buildRows(std::vector<int> &dayRows)
{
    std::vector<Row> rows;
    rows.reserve(std::size_t(m_messages.size()) + 64);
    dayRows.clear();
    // Turning a time into a local date is the costly step in building a long thread, and consecutive messages mostly
    // share a day: only a time outside the current day's span looks for its day.
    std::vector<DaySpan> spans;
    DaySpan span;
    for (const Message &m : m_messages) {
        if (m.createdAtMs < span.start || m.createdAtMs >= span.end) {
            span = daySpanOf(m.createdAtMs);
            if (spans.empty() || span.julianDay != spans.back().julianDay) {
                spans.push_back(span);
                dayRows.push_back(int(rows.size()));
                rows.push_back({nullptr, span.julianDay});
            }
        }
        rows.push_back({&m, span.julianDay});
    }
    // Messages come oldest first, so the spans are in order; spans out of order are not kept for the lookup.
    if (!std::is_sorted(
            spans.cbegin(), spans.cend(), [](const DaySpan &a, const DaySpan &b) { return a.start < b.start; }))
        spans.clear();
    m_daySpans = std::move(spans);
    return rows;
}

void ThreadModel::appendTail(int count)
{
    const QList<Message> &all = m_store.messages();
    std::vector<Row> added;
    std::vector<int> addedDays;
    std::int64_t lastDay = m_rows.empty() ? 0 : m_rows.back().julianDay;
    for (qsizetype i = all.size() - count; i < all.size(); ++i) {
        m_messages.push_back(all[i]);
        const Message &m = m_messages.back();
        const DaySpan span = daySpanOf(m.createdAtMs);
        const bool firstRow = m_rows.empty() && added.empty();
        if (firstRow || span.julianDay != lastDay) {
            if (m_daySpans.empty() || span.start > m_daySpans.back().start)
                m_daySpans.push_back(span);
            addedDays.push_back(int(m_rows.size() + added.size()));
            added.push_back({nullptr, span.julianDay});
            lastDay = span.julianDay;
        }
        added.push_back({&m, span.julianDay});
    }
    const int first = int(m_rows.size());
    beginInsertRows(QModelIndex(), first, first + int(added.size()) - 1);
    m_rows.insert(m_rows.end(), added.cbegin(), added.cend());
    m_dayRows.insert(m_dayRows.end(), addedDays.cbegin(), addedDays.cend());
    endInsertRows();
}

void ThreadModel::append(int count)
{
    if (m_store.selectedChannelId() != m_channelId || count > m_store.messages().size()) {
        reload();
        return;
    }
    // New messages at the end, the common case: no walk over the whole thread.
    appendTail(count);
    m_messageCount += count;
    Q_EMIT countChanged();
    Q_EMIT messageCountChanged();
}

void ThreadModel::reload()
{
    const std::size_t countBefore = m_rows.size();
    const int messagesBefore = m_messageCount;
    const bool otherChannel = m_store.selectedChannelId() != m_channelId;
    // The old rows point into the old copy: it stays alive until the new rows have replaced them.
    const std::deque<Message> previous
        = std::exchange(m_messages, std::deque<Message>(m_store.messages().cbegin(), m_store.messages().cend()));
    if (otherChannel) {
        m_channelId = m_store.selectedChannelId();
        m_awaitingThumbs.clear();
        // Also where a change of time zone shows, should one happen while the app runs.
        m_daySpans.clear();
    }
    std::vector<int> dayRows;
    std::vector<Row> next = buildRows(dayRows);
    // Views may ask for days while rows move; until the rows are in place there are none to name.
    m_dayRows.clear();
    if (otherChannel) {
        // Another channel shares no row with this one, not even a day: its rows arrive as a whole new list rather
        // than around a day row that happens to match.
        ListDiff::apply(*this, m_rows, {}, &ThreadModel::keyOf, &ThreadModel::changedRoles);
    }
    ListDiff::apply(*this, m_rows, std::move(next), &ThreadModel::keyOf, &ThreadModel::changedRoles);
    m_dayRows = std::move(dayRows);
    m_messageCount = int(m_rows.size() - m_dayRows.size());
    refreshDownloadedThumbs();
    if (m_rows.size() != countBefore)
        Q_EMIT countChanged();
    if (m_messageCount != messagesBefore)
        Q_EMIT messageCountChanged();
}

template <typename Pick> void ThreadModel::announceRows(Pick pick, const QList<int> &roles)
{
    const int count = int(m_rows.size());
    for (int i = 0; i < count;) {
        if (!pick(m_rows[std::size_t(i)])) {
            ++i;
            continue;
        }
        const int first = i;
        while (i < count && pick(m_rows[std::size_t(i)]))
            ++i;
        Q_EMIT dataChanged(index(first), index(i - 1), roles);
    }
}

void ThreadModel::refreshPeerAvatars()
{
    // A peer may have sent a new picture; only the fingerprints on screen so far are asked again.
    if (m_peerAvatars.isEmpty())
        return;
    QSet<QString> changed;
    const QHash<QString, QString> previous = std::exchange(m_peerAvatars, {});
    for (auto it = previous.cbegin(); it != previous.cend(); ++it) {
        if (peerAvatar(it.key().isEmpty() ? std::nullopt : std::optional(it.key())) != it.value())
            changed.insert(it.key());
    }
    if (changed.isEmpty())
        return;
    announceRows(
        [&changed](const Row &row) {
            return row.message && !row.message->outgoing
                && changed.contains(row.message->peerFingerprint.value_or(QString()));
        },
        {AvatarPathRole});
}

void ThreadModel::refreshDownloadedThumbs()
{
    // A downloaded offer changes its attachment, not its message, so the diff sees nothing; rows that were shown
    // without a local copy are asked again.
    if (m_awaitingThumbs.isEmpty())
        return;
    QSet<std::int64_t> landed;
    for (auto it = m_awaitingThumbs.begin(); it != m_awaitingThumbs.end();) {
        if (m_store.localPathForMessage(*it)) {
            landed.insert(*it);
            it = m_awaitingThumbs.erase(it);
        } else {
            ++it;
        }
    }
    if (landed.isEmpty())
        return;
    announceRows([&landed](const Row &row) { return row.message && landed.contains(row.message->id); },
        {ThumbPathRole, VoicePathRole});
}

void ThreadModel::relabelDays()
{
    for (const int row : m_dayRows)
        Q_EMIT dataChanged(index(row), index(row), {DayLabelRole});
}

void ThreadModel::setTodayText(const QString &text)
{
    if (text == m_todayText)
        return;
    m_todayText = text;
    relabelDays();
    Q_EMIT todayTextChanged();
}

void ThreadModel::setYesterdayText(const QString &text)
{
    if (text == m_yesterdayText)
        return;
    m_yesterdayText = text;
    relabelDays();
    Q_EMIT yesterdayTextChanged();
}

void ThreadModel::setOwnProfile(const QString &displayName, const QString &avatarPath)
{
    QList<int> roles;
    if (avatarPath != m_ownAvatar)
        roles << AvatarPathRole;
    if (nameInitial(displayName, u"M"_s) != nameInitial(m_ownName, u"M"_s))
        roles << AvatarInitialRole;
    m_ownName = displayName;
    m_ownAvatar = avatarPath;
    if (!roles.isEmpty())
        announceRows([](const Row &row) { return row.message && row.message->outgoing; }, roles);
}

int ThreadModel::rowOfDay(const QString &dayKey) const
{
    for (const int row : m_dayRows) {
        if (dayKeyString(QDate::fromJulianDay(m_rows[std::size_t(row)].julianDay)) == dayKey)
            return row;
    }
    return -1;
}

QVariantList ThreadModel::dayEntries() const
{
    const QDate today = m_store.today();
    QVariantList entries;
    entries.reserve(qsizetype(m_dayRows.size()));
    for (auto it = m_dayRows.crbegin(); it != m_dayRows.crend(); ++it) {
        const QDate day = QDate::fromJulianDay(m_rows[std::size_t(*it)].julianDay);
        entries.append(QVariantMap {
            {u"key"_s, dayKeyString(day)}, {u"label"_s, friendlyDay(day, today, m_todayText, m_yesterdayText)}});
    }
    return entries;
}

} // namespace kivo::ui
