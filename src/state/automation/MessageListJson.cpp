/*
 * Builds the message listing as raw JSON text in one growing byte array. The constructor writes
 * the opening, add() appends one object per message, and finish() closes the array and hands the
 * buffer over. The put helpers work on a bare pointer and check no bounds: add() first reserves
 * room for the worst case, and each helper returns the new end for the next one.
 * messageListAnswer() runs the same writer over records already in memory.
 */
#include "MessageListJson.h"

#include <QChar>

#include <charconv>
#include <cstring>
#include <string_view>
#include <utility>

namespace kivo::state {

namespace {

std::string_view kindName(data::MessageKind kind)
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
    // Reached only by a value outside the enumeration, which is then listed as text.
    return "text";
}

// Room a text may take once encoded and escaped: a UTF-16 unit becomes at most three bytes of UTF-8 (a surrogate
// pair, two units, becomes four), or six for a control character written as \u00XX.
constexpr qsizetype maxBytesPerUnit = 6;
// Everything of one message but its texts, with room to spare: the member names, two numbers, the kind, the time.
constexpr qsizetype fixedBytesPerMessage = 256;

char *put(char *out, std::string_view text)
{
    // No terminating zero is copied; the returned pointer is the only record of where the text
    // ends.
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// Twenty characters hold any int64: the longest, -9223372036854775808, is 19 digits and a sign.
// The error code can therefore be ignored.
char *putNumber(char *out, std::int64_t value) { return std::to_chars(out, out + 20, value).ptr; }

// UTF-8 as QString::toUtf8 writes it (an unpaired surrogate becomes '?'), with JSON's escapes, into room the caller
// made for maxBytesPerUnit bytes per unit and the two quotes.
char *putString(char *out, QStringView text)
{
    static constexpr char hex[] = "0123456789abcdef";
    *out++ = '"';
    const char16_t *unit = text.utf16();
    const char16_t *const end = unit + text.size();
    while (unit < end) {
        const char16_t c = *unit++;
        // The branches follow the UTF-8 lengths: one byte below 0x80, two below 0x800, four for a
        // surrogate pair, three for the rest. Quotes, backslashes and control characters all lie
        // in the first range, so only that one needs escapes.
        if (c < 0x80) {
            switch (c) {
            case u'"':
                out = put(out, "\\\"");
                break;
            case u'\\':
                out = put(out, "\\\\");
                break;
            case u'\n':
                out = put(out, "\\n");
                break;
            case u'\r':
                out = put(out, "\\r");
                break;
            case u'\t':
                out = put(out, "\\t");
                break;
            default:
                if (c < 0x20) {
                    out = put(out, "\\u00");
                    *out++ = hex[c >> 4];
                    *out++ = hex[c & 0xf];
                } else {
                    *out++ = char(c);
                }
            }
        } else if (c < 0x800) {
            *out++ = char(0xc0 | (c >> 6));
            *out++ = char(0x80 | (c & 0x3f));
        } else if (QChar::isHighSurrogate(c) && unit < end && QChar::isLowSurrogate(*unit)) {
            // The check on end in the condition keeps a high surrogate in last place from reading
            // past the text. Both units are consumed here: D83D DE00 gives U+1F600, written as F0
            // 9F 98 80.
            const char32_t point = QChar::surrogateToUcs4(c, *unit++);
            *out++ = char(0xf0 | (point >> 18));
            *out++ = char(0x80 | ((point >> 12) & 0x3f));
            *out++ = char(0x80 | ((point >> 6) & 0x3f));
            *out++ = char(0x80 | (point & 0x3f));
        } else if (QChar::isSurrogate(c)) {
            *out++ = '?';
        } else {
            *out++ = char(0xe0 | (c >> 12));
            *out++ = char(0x80 | ((c >> 6) & 0x3f));
            *out++ = char(0x80 | (c & 0x3f));
        }
    }
    *out++ = '"';
    return out;
}

char *putOptional(char *out, const std::optional<QStringView> &text)
{
    // A missing text becomes a bare null, while a present but empty one becomes a quoted empty
    // string.
    return text ? putString(out, *text) : put(out, "null");
}

constexpr std::string_view opening = R"({"ok":true,"data":[)";

} // namespace

MessageListWriter::MessageListWriter(qsizetype expectedMessages)
{
    // Only an estimate of 256 bytes per message; when texts are longer, add() makes the buffer
    // grow.
    m_out.reserve(64 + expectedMessages * 256);
    m_out.append(opening.data(), qsizetype(opening.size()));
}

void MessageListWriter::add(const MessageListEntry &message)
{
    // An upper bound, not the real size: a 10-unit body without note or peer asks for 256 + 6 * 10
    // = 316 bytes. A new member in add() must still fit into fixedBytesPerMessage, or the
    // unchecked writes below run over.
    const qsizetype room = fixedBytesPerMessage
        + maxBytesPerUnit
            * (message.body.size() + (message.note ? message.note->size() : 0)
                + (message.peer ? message.peer->size() : 0));
    const qsizetype start = m_out.size();
    // Grows geometrically; the bytes beyond what is written are cut off again below.
    m_out.resize(start + room);
    // Taken after the resize, which may move the buffer; a pointer from before it would dangle.
    char *out = m_out.data() + start;
    // The comma goes before each object except the first, so finish() has no trailing one to
    // remove.
    out = put(out, m_first ? R"({"id":)" : R"(,{"id":)");
    m_first = false;
    out = putNumber(out, message.id);
    out = put(out, R"(,"channel_id":)");
    out = putNumber(out, message.channelId);
    out = put(out, R"(,"kind":")");
    out = put(out, kindName(message.kind));
    out = put(out, R"(","body":)");
    out = putString(out, message.body);
    out = put(out, R"(,"note":)");
    out = putOptional(out, message.note);
    out = put(out, message.outgoing ? R"(,"outgoing":true,"peer":)" : R"(,"outgoing":false,"peer":)");
    out = putOptional(out, message.peer);
    out = put(out,
        message.burnAfterRead ? R"(,"burn_after_read":true,"created_at":")"
                              : R"(,"burn_after_read":false,"created_at":")");
    out = m_timestamps.write(message.createdAtMs, out);
    out = put(out, R"("})");
    m_out.truncate(out - m_out.constData());
}

QByteArray MessageListWriter::finish()
{
    m_out.append("]}");
    // Moves the buffer out and leaves the writer empty, without an opening, so nothing can be
    // added afterwards.
    return std::exchange(m_out, {});
}

QByteArray messageListAnswer(const QList<data::Message> &messages)
{
    MessageListWriter writer(messages.size());
    for (const data::Message &message : messages) {
        // The entry only views the record's texts; that holds because add() copies them into the
        // buffer before it returns.
        writer.add({message.id, message.channelId, message.kind, message.body,
            message.note ? std::optional<QStringView>(*message.note) : std::nullopt, message.outgoing,
            message.peer ? std::optional<QStringView>(*message.peer) : std::nullopt, message.burnAfterRead,
            message.createdAtMs});
    }
    return writer.finish();
}

} // namespace kivo::state
