#include "MessageListJson.h"

#include "LocalTimestamp.h"

#include <optional>

namespace kivo::state {

namespace {

const char *kindName(data::MessageKind kind)
{
    switch (kind) {
    case data::MessageKind::text:
        return "text";
    case data::MessageKind::link:
        return "link";
    case data::MessageKind::file:
        return "file";
    case data::MessageKind::media:
        return "media";
    case data::MessageKind::voice:
        return "voice";
    }
    return "text";
}

void appendString(QByteArray &out, const QString &text)
{
    static constexpr char hex[] = "0123456789abcdef";
    const QByteArray utf8 = text.toUtf8();
    out.append('"');
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        default:
            if (byte < 0x20) {
                const char escaped[] = {'\\', 'u', '0', '0', hex[byte >> 4], hex[byte & 0xf]};
                out.append(escaped, sizeof escaped);
            } else {
                out.append(c);
            }
        }
    }
    out.append('"');
}

void appendOptional(QByteArray &out, const std::optional<QString> &text)
{
    if (text)
        appendString(out, *text);
    else
        out.append("null");
}

} // namespace

QByteArray messageListAnswer(const QList<data::Message> &messages)
{
    QByteArray out;
    out.reserve(64 + messages.size() * 256);
    out.append(R"({"ok":true,"data":[)");
    LocalTimestamps timestamps;
    bool first = true;
    for (const data::Message &message : messages) {
        out.append(first ? "{\"id\":" : ",{\"id\":");
        first = false;
        out.append(QByteArray::number(qint64(message.id)));
        out.append(",\"channel_id\":");
        out.append(QByteArray::number(qint64(message.channelId)));
        out.append(",\"kind\":\"");
        out.append(kindName(message.kind));
        out.append("\",\"body\":");
        appendString(out, message.body);
        out.append(",\"note\":");
        appendOptional(out, message.note);
        out.append(message.outgoing ? ",\"outgoing\":true,\"peer\":" : ",\"outgoing\":false,\"peer\":");
        appendOptional(out, message.peer);
        out.append(message.burnAfterRead ? ",\"burn_after_read\":true,\"created_at\":\""
                                         : ",\"burn_after_read\":false,\"created_at\":\"");
        out.append(timestamps.format(message.createdAtMs));
        out.append("\"}");
    }
    out.append("]}");
    return out;
}

} // namespace kivo::state
