#pragma once

#include "LocalTimestamp.h"
#include "data/Records.h"

#include <QByteArray>
#include <QList>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace kivo::state {

// One message as the listing shows it. The texts are views, so that a row read from the database is written without
// being copied into a record first.
struct MessageListEntry {
    std::int64_t id = 0;
    std::int64_t channelId = 0;
    data::MessageKind kind = data::MessageKind::text;
    QStringView body;
    std::optional<QStringView> note;
    bool outgoing = true;
    std::optional<QStringView> peer;
    bool burnAfterRead = false;
    std::int64_t createdAtMs = 0;
};

// The answer of GET /messages, {"ok":true,"data":[...]}, written straight into one buffer: a channel of 100,000
// messages is tens of megabytes, and a tree of JSON values for it would cost more than reading the channel.
// Each message's members come in this order: id, channel_id, kind, body, note, outgoing, peer, burn_after_read,
// created_at (local time, ISO 8601 to the millisecond, no zone). Texts are UTF-8 exactly as QString::toUtf8 gives
// them, escaped only where JSON requires it.
class MessageListWriter {
public:
    // The number of messages expected, to size the buffer once; a guess is fine.
    explicit MessageListWriter(qsizetype expectedMessages = 0);

    void add(const MessageListEntry &message);
    // The whole answer; called once, after the last message.
    QByteArray finish();

private:
    QByteArray m_out;
    LocalTimestamps m_timestamps;
    bool m_first = true;
};

QByteArray messageListAnswer(const QList<data::Message> &messages);

} // namespace kivo::state
