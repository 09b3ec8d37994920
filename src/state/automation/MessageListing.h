#pragma once

// What GET /messages reads: a channel's messages, or one page of them, turned into the answer's JSON as the rows
// arrive, without a list of records in between.

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace kivo::data {
class AppDatabase;
} // namespace kivo::data

namespace kivo::state {

// Which of a channel's messages a listing holds: by default all of them. A page holds the `limit` newest (highest
// ids), only those with ids below `beforeId` when that is given; either way they are listed in the usual order,
// oldest first. The next page back starts below the smallest id of this one.
struct MessagePage {
    static constexpr std::int64_t maxLimit = 1000;

    std::optional<std::int64_t> limit; // 1..maxLimit
    std::optional<std::int64_t> beforeId;
};

// The whole answer, {"ok":true,"data":[...]}, of the channel's messages that are not hidden. Throws
// data::DatabaseError.
QByteArray listChannelMessages(data::AppDatabase &db, std::int64_t channelId, const MessagePage &page = {});

} // namespace kivo::state
