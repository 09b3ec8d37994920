#include "MessageListing.h"

#include "MessageListJson.h"
#include "data/AppDatabase.h"

#include <string>

namespace kivo::state {

namespace {

// Read in this order, the order of the columns, so that every lookup by name hits at once.
constexpr std::string_view columns = "id, channel_id, kind, body, note, outgoing, peer, burn_after_read, created_at";

// Ties in time keep the order of the index on (channel_id, created_at), which ends in the row id; saying so lets
// SQLite walk that index instead of sorting.
std::string listingSql(const MessagePage &page)
{
    std::string where = "FROM messages WHERE channel_id = ? AND hidden_at IS NULL";
    if (page.beforeId)
        where += " AND id < ?";
    if (!page.limit)
        return "SELECT " + std::string(columns) + " " + where + " ORDER BY created_at, id";
    return "SELECT * FROM (SELECT " + std::string(columns) + " " + where
        + " ORDER BY id DESC LIMIT ?) ORDER BY created_at, id";
}

// At most this many messages are listed: a size for the buffer, read from the index alone.
qsizetype expectedCount(data::AppDatabase &db, std::int64_t channelId, const MessagePage &page)
{
    if (page.limit)
        return qsizetype(*page.limit);
    data::Statement count = db.connection().prepare("SELECT count(*) AS n FROM messages WHERE channel_id = ?");
    count.bind(1, channelId);
    return count.step() ? qsizetype(count.row().integer("n")) : 0;
}

data::MessageKind kindOf(std::int64_t value)
{
    if (value < 0 || value > std::int64_t(data::MessageKind::voice))
        throw data::DatabaseError("column kind holds " + std::to_string(value) + ", which is not a known value");
    return data::MessageKind(value);
}

std::optional<QStringView> view(const std::optional<QString> &text)
{
    return text ? std::optional<QStringView>(*text) : std::nullopt;
}

} // namespace

QByteArray listChannelMessages(data::AppDatabase &db, std::int64_t channelId, const MessagePage &page)
{
    MessageListWriter writer(expectedCount(db, channelId, page));
    data::Statement statement = db.connection().prepare(listingSql(page));
    int parameter = 0;
    statement.bind(++parameter, channelId);
    if (page.beforeId)
        statement.bind(++parameter, *page.beforeId);
    if (page.limit)
        statement.bind(++parameter, *page.limit);
    while (statement.step()) {
        const data::Row row = statement.row();
        MessageListEntry entry;
        entry.id = row.integer("id");
        entry.channelId = row.integer("channel_id");
        entry.kind = kindOf(row.integer("kind"));
        const QString body = row.text("body");
        entry.body = body;
        const std::optional<QString> note = row.optionalText("note");
        entry.note = view(note);
        entry.outgoing = row.boolean("outgoing");
        const std::optional<QString> peer = row.optionalText("peer");
        entry.peer = view(peer);
        entry.burnAfterRead = row.boolean("burn_after_read");
        entry.createdAtMs = row.integer("created_at");
        writer.add(entry);
    }
    return writer.finish();
}

} // namespace kivo::state
