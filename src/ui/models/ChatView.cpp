#include "ChatView.h"

#include <algorithm>
#include <iterator>

namespace kivo::ui {

using data::Message;
using data::MessageKind;

ChatView::ChatView(state::ChatStore &store, QObject *parent) : QObject(parent), m_store(store)
{
    if (!m_store.channels().isEmpty()) {
        m_selectedId = m_store.channels().front().id;
        reload();
    }
    connect(&m_store, &state::ChatStore::channelsChanged, this, &ChatView::onChannelsChanged);
    connect(&m_store, &state::ChatStore::messagesAdded, this, &ChatView::onMessagesAdded);
    connect(&m_store, &state::ChatStore::messagesChanged, this, &ChatView::onMessagesChanged);
}

std::optional<data::Channel> ChatView::selectedChannel() const
{
    return m_selectedId ? m_store.findChannel(*m_selectedId) : std::nullopt;
}

QList<QDate> ChatView::messageDays() const
{
    QList<QDate> days;
    for (const Message &m : messages())
        days.append(m.createdAt().date());
    std::sort(days.begin(), days.end(), std::greater<>());
    days.erase(std::unique(days.begin(), days.end()), days.end());
    return days;
}

void ChatView::setSelected(std::optional<std::int64_t> id)
{
    m_selectedId = id;
    reload();
    Q_EMIT selectionChanged();
    Q_EMIT messagesReset();
    Q_EMIT changed();
}

void ChatView::selectChannel(std::int64_t id)
{
    if (m_selectedId == id || !m_store.findChannel(id))
        return;
    // Retention runs before the switch, so that the channel is read once, as it now is.
    m_store.applyRetention(id);
    setSelected(id);
}

void ChatView::onChannelsChanged()
{
    // The selected channel went away (or there was none and one came): the first channel takes its place, so that
    // the window always shows a channel while there is one.
    if (!m_selectedId || !m_store.findChannel(*m_selectedId)) {
        const auto first = m_store.channels().isEmpty() ? std::nullopt : std::optional(m_store.channels().front().id);
        if (first != m_selectedId) {
            setSelected(first);
            return;
        }
    }
    Q_EMIT changed();
}

void ChatView::onMessagesAdded(const QList<Message> &added)
{
    if (added.isEmpty())
        return;
    if (!m_selectedId) {
        // Nothing was selected: the channel with the new content is.
        setSelected(added.front().channelId);
        return;
    }
    if (added.front().channelId != *m_selectedId)
        return;
    int appended = 0;
    for (const Message &message : added) {
        if (message.id <= m_newestId || !passesFilters(message))
            continue;
        m_newestId = message.id;
        // A clock that went back: the list is read again rather than shown out of order.
        if (!m_channelMessages.isEmpty() && message.createdAtMs < m_channelMessages.back().createdAtMs) {
            reload();
            Q_EMIT messagesReset();
            Q_EMIT changed();
            return;
        }
        m_channelMessages.append(message);
        if (!m_query.isEmpty()) {
            if (!matchesSearch(message, m_query))
                continue;
            m_found.append(message);
        }
        ++appended;
    }
    if (appended > 0)
        Q_EMIT messagesAppended(appended);
    Q_EMIT changed();
}

void ChatView::onMessagesChanged(std::int64_t channelId)
{
    if (!m_selectedId || (channelId != state::ChatStore::anyChannel && channelId != *m_selectedId))
        return;
    reload();
    Q_EMIT messagesReset();
    Q_EMIT changed();
}

bool ChatView::passesFilters(const Message &message) const
{
    return m_filters.empty() || std::find(m_filters.cbegin(), m_filters.cend(), message.kind) != m_filters.cend();
}

void ChatView::reload()
{
    m_channelMessages = m_selectedId ? m_store.messagesForChannel(*m_selectedId, m_filters) : QList<Message>();
    m_newestId = 0;
    for (const Message &message : std::as_const(m_channelMessages))
        m_newestId = std::max(m_newestId, message.id);
    applySearch();
}

bool ChatView::matchesSearch(const Message &message, const QString &query)
{
    return message.body.contains(query, Qt::CaseInsensitive)
        || (message.note && message.note->contains(query, Qt::CaseInsensitive));
}

void ChatView::applySearch()
{
    // Without a search the channel's own list is shown: a second list sharing its data would have the next
    // append copy the whole history (a hundred thousand messages in a busy channel).
    m_query = m_search.trimmed().toLower();
    m_found.clear();
    if (!m_query.isEmpty())
        std::copy_if(m_channelMessages.cbegin(), m_channelMessages.cend(), std::back_inserter(m_found),
            [this](const Message &m) { return matchesSearch(m, m_query); });
}

void ChatView::setSearch(const QString &text)
{
    if (text == m_search)
        return;
    m_search = text;
    applySearch();
    Q_EMIT messagesReset();
    Q_EMIT changed();
}

void ChatView::toggleFilter(MessageKind kind)
{
    const auto it = std::find(m_filters.begin(), m_filters.end(), kind);
    if (it != m_filters.end())
        m_filters.erase(it);
    else
        m_filters.push_back(kind);
    reload();
    Q_EMIT messagesReset();
    Q_EMIT changed();
}

void ChatView::clearFilters()
{
    if (m_filters.empty())
        return;
    m_filters.clear();
    reload();
    Q_EMIT messagesReset();
    Q_EMIT changed();
}

} // namespace kivo::ui
