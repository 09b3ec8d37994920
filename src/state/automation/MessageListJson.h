#pragma once

#include "data/Records.h"

#include <QByteArray>
#include <QList>

namespace kivo::state {

// The answer of GET /messages, {"ok":true,"data":[...]}, written straight into one buffer: a channel of 100,000
// messages is tens of megabytes, and a tree of JSON values for it would cost more than reading the channel.
// Each message's members come in this order: id, channel_id, kind, body, note, outgoing, peer, burn_after_read,
// created_at (local time, ISO 8601 to the millisecond, no zone).
QByteArray messageListAnswer(const QList<data::Message> &messages);

} // namespace kivo::state
