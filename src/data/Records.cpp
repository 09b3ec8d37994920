/*
 * Turns database rows into records and sorts files and texts into kinds by their names or content.
 * Messages are read by column position, the other records by column name. Enum columns pass a
 * range check on the way, so a number outside the enum throws DatabaseError instead of becoming an
 * invalid value. Some columns are read and dropped because the record has no member for them. The
 * target functions convert between the comma-joined column and a list, and the classifiers look
 * only at the string they are given, never at a file.
 */
#include "Records.h"

#include <QUrl>

#include <array>
#include <string>

using namespace Qt::StringLiterals;

namespace kivo::data {

namespace {

// Count must equal the number of enumerators, which run from 0 without gaps. With MessageKind and
// 5, the values 0 to 4 pass and 5 throws. A new enumerator needs a higher Count wherever its enum
// is read, or rows holding it are rejected.
template <typename Enum, int Count> Enum knownValue(std::int64_t value, std::string_view column)
{
    if (value < 0 || value >= Count)
        throw DatabaseError(
            "column " + std::string(column) + " holds " + std::to_string(value) + ", which is not a known value");
    return static_cast<Enum>(value);
}

template <typename Enum, int Count> Enum enumAt(const Row &row, std::string_view column)
{
    return knownValue<Enum, Count>(row.integer(column), column);
}

// The positions of Message::columns.
enum MessageColumn {
    // The order must match the select list in Message::columns: messageReadAt is 8 because read_at
    // is the ninth name there. Inserting a column in one place only shifts every later field.
    messageId,
    messageChannelId,
    messageKind,
    messageBody,
    messageNote,
    messageOutgoing,
    messagePeer,
    messageBurnAfterRead,
    messageReadAt,
    messageHiddenAt,
    messageCreatedAt,
    messageIsFavorite,
    messagePeerFingerprint,
};

// The comparison is case-sensitive and the suffixes are lower case, so callers lower the name
// first.
bool endsWithAny(const QString &name, std::initializer_list<QStringView> suffixes)
{
    for (QStringView suffix : suffixes) {
        if (name.endsWith(suffix))
            return true;
    }
    return false;
}

// Compared with lowered names, so it must itself stay in lower case.
constexpr auto voicePrefix = u"kivo-voice-";

} // namespace

std::optional<QDateTime> nullableTime(std::optional<std::int64_t> ms)
{
    // Only a missing value gives null; 0 is a real time, the epoch itself.
    if (!ms)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(*ms);
}

// Adding or moving a name here means the same change in MessageColumn.
const char *const Message::columns = "id, channel_id, kind, body, note, outgoing, peer, burn_after_read, read_at, "
                                     "hidden_at, created_at, is_favorite, peer_fingerprint";

Message MessageReader::read(const Row &row)
{
    Message m;
    m.id = row.integer(messageId);
    m.channelId = row.integer(messageChannelId);
    // The column name serves only the error text; the value is found by position.
    m.kind = knownValue<MessageKind, 5>(row.integer(messageKind), "kind");
    m.body = row.text(messageBody);
    m.note = row.optionalText(messageNote);
    m.outgoing = row.boolean(messageOutgoing);
    m.peer = row.optionalText(messagePeer, m_peer);
    m.burnAfterRead = row.boolean(messageBurnAfterRead);
    // Not part of the record, but a value of the wrong type still fails the read.
    row.optionalInteger(messageReadAt);
    row.optionalInteger(messageHiddenAt);
    m.createdAtMs = row.integer(messageCreatedAt);
    // A null flag counts as not a favourite.
    m.isFavorite = row.optionalInteger(messageIsFavorite).value_or(0) != 0;
    m.peerFingerprint = row.optionalText(messagePeerFingerprint, m_peerFingerprint);
    return m;
}

Channel Channel::fromRow(const Row &row)
{
    Channel c;
    c.id = row.integer("id");
    c.name = row.text("name");
    c.avatarPath = row.optionalText("avatar_path");
    c.retentionKind = enumAt<RetentionKind, 3>(row, "retention_kind");
    c.retentionValue = row.optionalInteger("retention_value");
    // Read but not kept: a Channel does not know its place in the list, so the order has to come
    // from the query.
    row.integer("sort_order");
    c.kind = enumAt<ChannelKind, 2>(row, "kind");
    c.publicApi = row.boolean("public_api");
    c.syncEnabled = row.boolean("sync_enabled");
    row.integer("created_at");
    // A null column gives an empty list, the same as an empty text.
    c.syncTargets = parseTargets(row.optionalText("sync_targets"));
    return c;
}

Delivery Delivery::fromRow(const Row &row)
{
    Delivery d;
    d.id = row.integer("id");
    d.messageId = row.optionalInteger("message_id");
    d.channelId = row.optionalInteger("channel_id");
    d.device = row.text("device");
    d.itemId = row.text("item_id");
    // The counts 3, 2 and 4 are the sizes of the three enums; a state of 4 would throw.
    d.kind = enumAt<DeliveryKind, 3>(row, "kind");
    d.method = enumAt<DeliveryMethod, 2>(row, "method");
    d.channelName = row.text("channel_name");
    d.state = enumAt<DeliveryState, 4>(row, "state");
    d.attempts = int(row.integer("attempts"));
    d.lastError = row.optionalText("last_error");
    d.createdAtMs = row.integer("created_at");
    d.updatedAtMs = row.integer("updated_at");
    d.deliveredAtMs = row.optionalInteger("delivered_at");
    return d;
}

bool Attachment::isPendingOffer() const
{
    // A path of blanks counts as no file. The download path is not consulted, so an offer whose
    // download has begun is still pending until a local path is set.
    const bool hasLocalFile = localPath && !localPath->trimmed().isEmpty();
    return !hasLocalFile && remoteId && !remoteId->isEmpty();
}

Attachment Attachment::fromRow(const Row &row)
{
    // The row's id and message_id are not kept, so the caller has to know which message the
    // attachment belongs to.
    Attachment a;
    a.fileName = row.text("file_name");
    a.sizeBytes = row.integer("size_bytes");
    a.localPath = row.optionalText("local_path");
    a.sha256 = row.optionalText("sha256");
    a.remoteId = row.optionalText("remote_id");
    a.remoteToken = row.optionalText("remote_token");
    a.downloadPath = row.optionalText("download_path");
    return a;
}

PairedDevice PairedDevice::fromRow(const Row &row)
{
    PairedDevice d;
    d.id = row.integer("id");
    d.name = row.text("name");
    d.fingerprint = row.text("fingerprint");
    d.trusted = row.boolean("trusted");
    d.syncEnabled = row.boolean("sync_enabled");
    // These three columns have no member in PairedDevice; their values are dropped.
    row.integer("created_at");
    row.optionalInteger("last_seen_at");
    row.optionalText("avatar_path");
    d.holderName = row.optionalText("holder_name");
    d.certSha256 = row.optionalText("cert_sha256");
    return d;
}

AutomationRule AutomationRule::fromRow(const Row &row)
{
    AutomationRule r;
    r.id = row.integer("id");
    r.channelId = row.integer("channel_id");
    r.rootPath = row.text("root_path");
    r.pattern = row.text("pattern");
    r.recursive = row.boolean("recursive");
    r.maxBytes = row.integer("max_bytes");
    r.cooldownMs = row.integer("cooldown_ms");
    r.sendSummary = row.boolean("send_summary");
    r.burnAfterRead = row.boolean("burn_after_read");
    r.enabled = row.boolean("enabled");
    row.optionalInteger("last_event_at");
    row.integer("created_at");
    return r;
}

SyncTargets parseTargets(const std::optional<QString> &text)
{
    SyncTargets targets;
    if (!text)
        return targets;
    // Blank pieces and repeats are skipped and the first position wins: "b, a,,b" gives b, then a.
    for (QStringView piece : QStringView(*text).split(u',')) {
        const QString member = piece.trimmed().toString();
        if (!member.isEmpty() && !targets.contains(member))
            targets.append(member);
    }
    return targets;
}

QString encodeTargets(const SyncTargets &targets)
{
    QStringList members;
    members.reserve(targets.size());
    // Repeats are written as they come; parseTargets drops them on reading. A target must not
    // contain a comma, or it would read back as two.
    for (const QString &target : targets) {
        const QString member = target.trimmed();
        if (!member.isEmpty())
            members.append(member);
    }
    return members.join(u',');
}

SyncTargets distinctTargets(const QStringList &targets)
{
    SyncTargets out;
    for (const QString &target : targets) {
        // Compared exactly, without trimming, so "a" and "a " are two targets here.
        if (!target.isEmpty() && !out.contains(target))
            out.append(target);
    }
    return out;
}

MessageKind classifyFileName(const QString &fileName)
{
    const QString name = fileName.toLower();
    // Tested before the suffixes, because a voice recording may carry an audio suffix:
    // "kivo-voice-1.m4a" is voice, not media.
    if (name.startsWith(voicePrefix))
        return MessageKind::voice;
    if (endsWithAny(name,
            {u".jpg", u".jpeg", u".png", u".gif", u".webp", u".bmp", u".mp4", u".mov", u".mkv", u".webm", u".mp3",
                u".wav", u".flac", u".m4a"}))
        return MessageKind::media;
    return MessageKind::file;
}

MessageKind classifyText(const QString &text)
{
    const QString trimmed = text.trimmed();
    // The whole trimmed text is parsed, so an address with words around it stays text.
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid())
        return MessageKind::text;
    const QString scheme = url.scheme().toLower();
    // Other schemes, such as mailto, stay text even when the URL is valid.
    if (scheme != u"http"_s && scheme != u"https"_s)
        return MessageKind::text;
    const bool hasBlank = std::any_of(trimmed.cbegin(), trimmed.cend(), [](QChar c) { return c.isSpace(); });
    // A host is required as well: "http:" alone has the right scheme but stays text.
    if (!url.host().isEmpty() && !hasBlank)
        return MessageKind::link;
    return MessageKind::text;
}

bool isAutoPushFileName(const QString &fileName)
{
    const QString name = fileName.toLower();
    // Video and audio are left out, so "clip.mp4" is media for classifyFileName but is not pushed
    // whole. A voice recording is, whatever its suffix.
    return name.startsWith(voicePrefix)
        || endsWithAny(name, {u".jpg", u".jpeg", u".png", u".gif", u".webp", u".bmp", u".heic"});
}

bool isImagePath(const QString &path)
{
    // The same suffixes as in isAutoPushFileName, without the voice prefix.
    return endsWithAny(path.toLower(), {u".png", u".jpg", u".jpeg", u".gif", u".webp", u".bmp", u".heic"});
}

bool isTextPreviewPath(const QString &path)
{
    // Only the end of the name counts: "notes.txt" matches, "notes.txt.gz" does not. An .svg is
    // shown as text, not as a picture.
    return endsWithAny(path.toLower(),
        {u".txt", u".md", u".markdown", u".log", u".json", u".jsonl", u".csv", u".yaml", u".yml", u".toml", u".ini",
            u".cfg", u".conf", u".py", u".js", u".ts", u".jsx", u".tsx", u".html", u".css", u".sh", u".bat", u".ps1",
            u".xml", u".svg"});
}

} // namespace kivo::data
