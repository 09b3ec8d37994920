/*
 * Keeps a copy of the store's favourites and serves it to views by role. Each favoritesChanged
 * fetches the list again and applies it as a difference keyed by message id. Day labels are worked
 * out on read from the store's today and the two label texts, so a new text or a new day needs
 * only a dataChanged, not a reload.
 */
#include "FavoritesModel.h"

#include "ListDiff.h"
#include "ThreadModel.h"
#include "logic/ViewFormat.h"
#include "state/store/ChatStore.h"

#include <QDateTime>

using namespace Qt::StringLiterals;

namespace kivo::ui {

using data::Message;

namespace {

std::vector<Message> favorites(state::ChatStore &store)
{
    const QList<Message> list = store.favoritedMessages();
    return {list.cbegin(), list.cend()};
}

} // namespace

FavoritesModel::FavoritesModel(state::ChatStore &store, QObject *parent)
    : QAbstractListModel(parent),
      m_store(store),
      m_rows(favorites(store)),
      m_todayText(u"Today"_s),
      m_yesterdayText(u"Yesterday"_s)
{
    connect(&m_store, &state::ChatStore::favoritesChanged, this, &FavoritesModel::reload);
}

int FavoritesModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QHash<int, QByteArray> FavoritesModel::roleNames() const
{
    return {
        {MessageIdRole, "messageId"},
        {KindRole, "kind"},
        {BodyRole, "body"},
        {CreatedAtMsRole, "createdAtMs"},
        {DayLabelRole, "dayLabel"},
        {TimeRole, "time"},
        {IsFavoriteRole, "isFavorite"},
    };
}

QVariant FavoritesModel::data(const QModelIndex &index, int role) const
{
    // Rejects invalid, out-of-range and foreign indexes before the row number is used as a vector
    // position.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Message &m = m_rows[std::size_t(index.row())];
    switch (role) {
    case MessageIdRole:
        return QVariant::fromValue(qint64(m.id));
    case KindRole:
        return kindName(m.kind);
    case BodyRole:
        return m.body;
    case CreatedAtMsRole:
        // A double holds whole numbers exactly up to 2^53, so a millisecond value below that
        // reaches QML unrounded.
        return double(m.createdAtMs);
    case DayLabelRole:
        return friendlyDay(m.createdAt().date(), m_store.today(), m_todayText, m_yesterdayText);
    case TimeRole:
        return hhmm(m.createdAtMs);
    case IsFavoriteRole:
        return m.isFavorite;
    default:
        return {};
    }
}

void FavoritesModel::reload()
{
    const std::size_t countBefore = m_rows.size();
    ListDiff::apply(
        *this, m_rows, favorites(m_store), [](const Message &m) { return m.id; },
        [](const Message &a, const Message &b) {
            QList<int> roles;
            if (a.kind != b.kind)
                roles << KindRole;
            if (a.body != b.body)
                roles << BodyRole;
            // The day label and the time are derived from the timestamp, so views must read all
            // three again.
            if (a.createdAtMs != b.createdAtMs)
                roles << CreatedAtMsRole << DayLabelRole << TimeRole;
            if (a.isFavorite != b.isFavorite)
                roles << IsFavoriteRole;
            return roles;
        });
    // One favourite replacing another within a single reload leaves the count as it was, and
    // countChanged stays silent.
    if (m_rows.size() != countBefore)
        Q_EMIT countChanged();
}

void FavoritesModel::relabel()
{
    // An empty model has no last row to name in the range, so it sends nothing.
    if (!m_rows.empty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), {DayLabelRole});
}

void FavoritesModel::setTodayText(const QString &text)
{
    if (text == m_todayText)
        return;
    m_todayText = text;
    relabel();
    Q_EMIT todayTextChanged();
}

void FavoritesModel::setYesterdayText(const QString &text)
{
    if (text == m_yesterdayText)
        return;
    m_yesterdayText = text;
    relabel();
    Q_EMIT yesterdayTextChanged();
}

} // namespace kivo::ui
