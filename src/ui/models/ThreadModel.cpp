#include "ThreadModel.h"

#include "ChatView.h"
#include "ListDiff.h"
#include "logic/ViewFormat.h"
#include "state/link/PairedDevices.h"
#include "state/store/ChatStore.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace kivo::ui {

using data::Message;

ThreadModel::ThreadModel(ChatView &view, state::PairedDevices &devices, QObject *parent)
    : QAbstractListModel(parent),
      m_view(view),
      m_store(view.store()),
      m_devices(devices),
      m_channelId(view.selectedChannelId()),
      m_messages(view.messages().cbegin(), view.messages().cend()),
      m_todayText(u"Today"_s),
      m_yesterdayText(u"Yesterday"_s)
{
    m_rows = buildRows(m_dayRows);
    m_messageCount = int(m_rows.size() - m_dayRows.size());
    connect(&m_view, &ChatView::messagesReset, this, &ThreadModel::reload);
    connect(&m_view, &ChatView::messagesAppended, this, &ThreadModel::append);
    // A peer may have announced a new picture.
    connect(&m_devices, &state::PairedDevices::changed, this, &ThreadModel::refreshPeerAvatars);
}

int ThreadModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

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
    const QList<Message> &all = m_view.messages();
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
    if (m_view.selectedChannelId() != m_channelId || count > m_view.messages().size()) {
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
    const bool otherChannel = m_view.selectedChannelId() != m_channelId;
    // The old rows point into the old copy: it stays alive until the new rows have replaced them.
    const std::deque<Message> previous
        = std::exchange(m_messages, std::deque<Message>(m_view.messages().cbegin(), m_view.messages().cend()));
    if (otherChannel) {
        m_channelId = m_view.selectedChannelId();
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
