#pragma once

// What the window shows of the chat store: the selected channel and its messages after the kind filters and the
// search. Only the window's models read it; sending, the console and the automation interface name their channel
// and never move the user's view. It follows the store's precise signals: a new message that sorts last is
// appended (messagesAppended), anything else re-reads the channel (messagesReset).

#include "state/store/ChatStore.h"

#include <QDate>
#include <QList>
#include <QObject>

#include <cstdint>
#include <optional>
#include <vector>

namespace kivo::ui {

class ChatView : public QObject {
    Q_OBJECT

public:
    // Opens on the first channel, when there is one.
    explicit ChatView(state::ChatStore &store, QObject *parent = nullptr);

    state::ChatStore &store() const { return m_store; }
    std::optional<std::int64_t> selectedChannelId() const { return m_selectedId; }
    std::optional<data::Channel> selectedChannel() const;
    const QList<data::Message> &messages() const { return m_query.isEmpty() ? m_channelMessages : m_found; }
    const std::vector<data::MessageKind> &activeFilters() const { return m_filters; }
    const QString &searchText() const { return m_search; }
    // The distinct local days of the visible messages, newest first.
    QList<QDate> messageDays() const;

    // Opening a channel applies its retention first.
    void selectChannel(std::int64_t id);
    void setSearch(const QString &text);
    void toggleFilter(data::MessageKind kind);
    void clearFilters();

Q_SIGNALS:
    // After any of the signals below, once per change.
    void changed();
    void selectionChanged();
    // messages() grew by `count` messages at its end, and nothing else in it changed.
    void messagesAppended(int count);
    // messages() was read again: another channel, filter or search, or messages edited or removed.
    void messagesReset();

private:
    void onChannelsChanged();
    void onMessagesAdded(const QList<data::Message> &added);
    void onMessagesChanged(std::int64_t channelId);
    void setSelected(std::optional<std::int64_t> id);
    void reload();
    void applySearch();
    bool passesFilters(const data::Message &message) const;
    static bool matchesSearch(const data::Message &message, const QString &query);

    state::ChatStore &m_store;
    std::optional<std::int64_t> m_selectedId;
    QList<data::Message> m_channelMessages; // the selected channel's messages of the active kinds, before search
    QList<data::Message> m_found; // those of them the search finds, while there is one
    // The newest message read so far: a message announced after a read that already took it is not taken twice.
    std::int64_t m_newestId = 0;
    std::vector<data::MessageKind> m_filters;
    QString m_search;
    QString m_query; // the search as it is matched: trimmed, lower case; empty when nothing is searched
};

} // namespace kivo::ui
