/*
 * Presents the store's channels to the views as a flat list of row copies, each marked with
 * whether the window has it selected. Store, selection and filter changes all lead to the same
 * reload, which builds the wanted rows afresh and hands them to ListDiff together with the current
 * ones, so that changes are reported by row and role. The two counts are announced only when they
 * differ from before.
 */
#include "ChannelListModel.h"

#include "ChatView.h"
#include "ListDiff.h"
#include "logic/ViewFormat.h"
#include "state/store/ChatStore.h"

using namespace Qt::StringLiterals;

namespace kivo::ui {

// Members are initialised in declaration order: currentRows() reads m_view and m_filterQuery, so
// both must stay declared before m_rows.
ChannelListModel::ChannelListModel(ChatView &view, QObject *parent)
    : QAbstractListModel(parent), m_view(view), m_rows(currentRows()), m_totalCount(int(view.store().channels().size()))
{
    // The view connected to this signal in its own constructor, so its slot runs first. When the
    // selected channel is removed, the view has already moved its selection by the time this
    // reload runs.
    connect(&m_view.store(), &state::ChatStore::channelsChanged, this, &ChannelListModel::reload);
    connect(&m_view, &ChatView::selectionChanged, this, &ChannelListModel::reload);
}

int ChannelListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant ChannelListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows[std::size_t(index.row())];
    const data::Channel &channel = row.channel;
    switch (role) {
    case ChannelIdRole:
        // The cast fixes the stored type as qint64, since std::int64_t is a different C++ type on
        // some platforms.
        return QVariant::fromValue(qint64(channel.id));
    case NameRole:
        return channel.name;
    case InitialRole:
        return nameInitial(channel.name, u"#"_s);
    case AvatarPathRole:
        return channel.avatarPath.value_or(QString());
    case PublicApiRole:
        return channel.publicApi;
    case RetentionLabelRole:
        // A channel without a limit gives an empty label here, not the "Keep everything" that
        // retentionLabel() would return.
        return channel.retentionKind == data::RetentionKind::none
            ? QString()
            : retentionLabel(channel.retentionKind, channel.retentionValue);
    case SelectedRole:
        return row.selected;
    case SyncEnabledRole:
        return channel.syncEnabled;
    default:
        return {};
    }
}

QHash<int, QByteArray> ChannelListModel::roleNames() const
{
    return {
        {ChannelIdRole, "channelId"},
        {NameRole, "name"},
        {InitialRole, "initial"},
        {AvatarPathRole, "avatarPath"},
        {PublicApiRole, "publicApi"},
        {RetentionLabelRole, "retentionLabel"},
        {SelectedRole, "selected"},
        {SyncEnabledRole, "syncEnabled"},
    };
}

void ChannelListModel::setFilterQuery(const QString &query)
{
    if (query == m_filterQuery)
        return;
    // The query is stored before the reload because currentRows() reads it, and the signal comes
    // last so that its handlers find the rows already filtered.
    m_filterQuery = query;
    reload();
    Q_EMIT filterQueryChanged();
}

std::vector<ChannelListModel::Row> ChannelListModel::currentRows() const
{
    const auto selected = m_view.selectedChannelId();
    const QList<data::Channel> channels = filterChannels(m_view.store().channels(), m_filterQuery);
    std::vector<Row> rows;
    rows.reserve(std::size_t(channels.size()));
    // With no selection the optional is empty and equals no id, so no row is marked.
    for (const data::Channel &channel : channels)
        rows.push_back({channel, selected == channel.id});
    return rows;
}

void ChannelListModel::reload()
{
    // Taken before the diff, which brings m_rows itself up to date.
    const std::size_t countBefore = m_rows.size();
    // Rows are matched by channel id, so a renamed channel remains the same row. The second
    // function lists the roles that differ; a field newly exposed through data() must be compared
    // here too, or its change goes unreported. A new name also touches the initial, which is
    // derived from it.
    ListDiff::apply(
        *this, m_rows, currentRows(), [](const Row &row) { return row.channel.id; },
        [](const Row &before, const Row &after) {
            const data::Channel &a = before.channel;
            const data::Channel &b = after.channel;
            QList<int> roles;
            if (a.name != b.name)
                roles << NameRole << InitialRole;
            if (a.avatarPath != b.avatarPath)
                roles << AvatarPathRole;
            if (a.publicApi != b.publicApi)
                roles << PublicApiRole;
            if (a.retentionKind != b.retentionKind || a.retentionValue != b.retentionValue)
                roles << RetentionLabelRole;
            if (before.selected != after.selected)
                roles << SelectedRole;
            if (a.syncEnabled != b.syncEnabled)
                roles << SyncEnabledRole;
            return roles;
        });
    // Compares sizes only: a filter that swaps three rows for three others emits nothing here.
    if (m_rows.size() != countBefore)
        Q_EMIT countChanged();
    // Checked apart from the rows, because a channel hidden by the filter can be added while the
    // visible rows stay the same.
    const int total = int(m_view.store().channels().size());
    if (total != m_totalCount) {
        m_totalCount = total;
        Q_EMIT totalCountChanged();
    }
}

} // namespace kivo::ui
