/*
 * Turns typed messages into JSON bytes and received bytes back into typed messages. Each builder
 * starts from a shared header with the type and the sender, adds the members of its kind and dumps
 * the object. In the other direction parse() checks the encoding, then the size of the structure,
 * then the JSON itself, and picks one alternative of Incoming by the "type" string. Its failures
 * come in two forms: an unusable or unknown object gives nothing, while bad UTF-8 or a bad number
 * throws MalformedPayload. No state is kept between calls.
 */
#include "PeerPayload.h"

#include <QStringDecoder>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace kivo::state::payload {

namespace {

using Json = nlohmann::ordered_json;

// Members are written in insertion order, since the type is ordered_json, so whatever a builder
// adds later follows these. A nullopt channel leaves the key out, while an empty string still
// writes it as "".
Json common(const char *type, const std::optional<QString> &channel, const LanIdentity &from)
{
    Json json = Json::object();
    json["type"] = type;
    if (channel)
        json["channel"] = channel->toStdString();
    json["from"] = from.fingerprint.toStdString();
    json["alias"] = from.alias.toStdString();
    return json;
}

// The bytes are copied into the QByteArray because the dumped string dies with this call.
QByteArray serialize(const Json &json)
{
    const std::string text = json.dump();
    return QByteArray(text.data(), qsizetype(text.size()));
}

QByteArray pairing(const char *type, const LanIdentity &from, const std::optional<QString> &avatar,
    const std::optional<QString> &ip, int port)
{
    Json json = common(type, std::nullopt, from);
    if (avatar)
        json["avatar"] = avatar->toStdString();
    if (ip)
        json["ip"] = ip->toStdString();
    json["port"] = port;
    return serialize(json);
}

// A member of another type counts as missing rather than malformed, unlike in integerAt(). The
// type check must come first: get_ref throws on a value that is not a string.
std::optional<QString> stringAt(const Json &json, const char *key)
{
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get_ref<const std::string &>());
}

// Missing or null gives nothing, a number its integer part, anything else is malformed.
std::optional<std::int64_t> integerAt(const Json &json, const char *key)
{
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return std::nullopt;
    // Tested before is_number_integer(), which is also true for unsigned values. Without this
    // branch 9223372036854775808, one above the signed maximum, would wrap to a negative number
    // instead of being refused.
    if (it->is_number_unsigned()) {
        if (it->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            throw MalformedPayload(std::string("\"") + key + "\" is out of range");
        return std::int64_t(it->get<std::uint64_t>());
    }
    if (it->is_number_integer())
        return it->get<std::int64_t>();
    if (it->is_number_float()) {
        // Truncation goes toward zero: 12.9 gives 12 and -0.5 gives 0. The bounds lie just inside
        // the 64-bit range of about 9.22e18, because converting a double outside that range to an
        // integer is undefined behaviour.
        const double value = std::trunc(it->get<double>());
        if (!std::isfinite(value) || value < -9.2e18 || value > 9.2e18)
            throw MalformedPayload(std::string("\"") + key + "\" is out of range");
        return std::int64_t(value);
    }
    throw MalformedPayload(std::string("\"") + key + "\" is not a number");
}

void addItem(Json &json, const QString &item)
{
    if (!item.isEmpty())
        json["item"] = item.toStdString();
}

} // namespace

QByteArray text(const QString &channel, const LanIdentity &from, const QString &message, const QString &item)
{
    Json json = common("text", channel, from);
    json["text"] = message.toStdString();
    addItem(json, item);
    return serialize(json);
}

QByteArray channel(const QString &channelName, const LanIdentity &from)
{
    return serialize(common("channel", channelName, from));
}

// The burn mark is written only when set; burnFlag() reads a missing member as false, so both
// forms mean the same to parse().
QByteArray file(bool burnAfterRead, const QString &channel, const LanIdentity &from, const QString &name,
    std::int64_t size, const QString &item)
{
    Json json = common("file", channel, from);
    json["name"] = name.toStdString();
    json["size"] = size;
    if (burnAfterRead)
        json["burn_after_read"] = true;
    addItem(json, item);
    return serialize(json);
}

QByteArray offer(bool burnAfterRead, const QString &channel, const LanIdentity &from, const QString &name,
    std::int64_t size, const QString &sha256, const QString &id, const QString &token, const QString &item)
{
    Json json = common("offer", channel, from);
    json["name"] = name.toStdString();
    json["size"] = size;
    json["sha256"] = sha256.toStdString();
    json["id"] = id.toStdString();
    json["token"] = token.toStdString();
    if (burnAfterRead)
        json["burn_after_read"] = true;
    addItem(json, item);
    return serialize(json);
}

QByteArray pairRequest(
    const LanIdentity &from, const std::optional<QString> &avatar, const std::optional<QString> &ip, int port)
{
    return pairing("pair_request", from, avatar, ip, port);
}

QByteArray pairAccept(
    const LanIdentity &from, const std::optional<QString> &avatar, const std::optional<QString> &ip, int port)
{
    return pairing("pair_accept", from, avatar, ip, port);
}

QByteArray profile(const LanIdentity &from, const std::optional<QString> &avatar)
{
    Json json = common("profile", std::nullopt, from);
    if (avatar)
        json["avatar"] = avatar->toStdString();
    return serialize(json);
}

namespace {

// A payload is one flat object of a dozen members. Anything deeper or with more parts is refused before
// it is parsed, so that a peer cannot make the parser build a tree many times the size of the file.
constexpr int maxDepth = 8;
// A flat object of n members costs 2n parts: one brace, n colons and n - 1 commas. So 128 members
// reach exactly 256 and pass, and 129 are refused.
constexpr int maxParts = 256;

// Counts structure in one pass over the raw bytes without allocating. It does not validate:
// unbalanced brackets or an unclosed string pass here and are left to the JSON parser.
bool withinParseBudget(const QByteArray &content)
{
    int depth = 0;
    int parts = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : content) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '{':
        case '[':
            if (++depth > maxDepth || ++parts > maxParts)
                return false;
            break;
        case '}':
        case ']':
            --depth;
            break;
        case ',':
        case ':':
            if (++parts > maxParts)
                return false;
            break;
        default:
            break;
        }
    }
    return true;
}

} // namespace

// Works because every alternative of Incoming derives from Sender. The explicit return type keeps
// the lambda from returning a copy; the reference is valid only as long as the payload is.
const Sender &senderOf(const Incoming &payload)
{
    return std::visit([](const auto &typed) -> const Sender & { return typed; }, payload);
}

namespace {

// Only a JSON true sets the mark; 1 or "true" leave it off.
bool burnFlag(const Json &json)
{
    const auto burn = json.find("burn_after_read");
    return burn != json.end() && burn->is_boolean() && burn->get<bool>();
}

QString trimmedChannel(const Json &json) { return stringAt(json, "channel").value_or(QString()).trimmed(); }

// Shared by both pairing kinds, which have the same members but must stay distinct types for the
// variant. The port is passed in because parse() has to read it before it looks for the sender.
template <typename Pairing> Pairing pairingPayload(const Json &json, Sender sender, std::optional<std::int64_t> port)
{
    Pairing payload;
    static_cast<Sender &>(payload) = std::move(sender);
    payload.avatar = stringAt(json, "avatar");
    payload.ip = stringAt(json, "ip");
    payload.port = port;
    return payload;
}

} // namespace

std::optional<Incoming> parse(const QByteArray &content)
{
    // Stateless makes a multi-byte sequence cut off at the end an error instead of input kept for
    // a next call. Decoding runs on conversion to QString, so hasError() means something only
    // after the next line.
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString whole = decoder.decode(content);
    if (decoder.hasError())
        throw MalformedPayload("the payload is not UTF-8 text");
    if (!withinParseBudget(content))
        return std::nullopt;
    // With exceptions off, a syntax error gives a discarded value, so broken JSON ends as
    // "nothing" and not as an exception the caller does not expect.
    const Json json = Json::parse(content.cbegin(), content.cend(), nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;

    const QString type = stringAt(json, "type").value_or(QString());
    // Numbers are read before anything is found missing, so that a number of the wrong type is always malformed.
    const bool fileLike = type == u"file" || type == u"offer";
    // An offer with "size": "12" and no "from" therefore throws instead of giving nothing. Kinds
    // that carry no size never look at the member, so a stray one in a text does no harm.
    const std::optional<std::int64_t> size = fileLike ? integerAt(json, "size") : std::nullopt;
    const bool pairing = type == u"pair_request" || type == u"pair_accept";
    const std::optional<std::int64_t> port = pairing ? integerAt(json, "port") : std::nullopt;

    const std::optional<QString> from = stringAt(json, "from");
    if (!from)
        return std::nullopt;
    Sender sender {*from, stringAt(json, "alias").value_or(QString())};

    if (type == u"pair_request")
        return pairingPayload<PairRequest>(json, std::move(sender), port);
    if (type == u"pair_accept")
        return pairingPayload<PairAccept>(json, std::move(sender), port);
    if (type == u"profile") {
        Profile profile;
        static_cast<Sender &>(profile) = std::move(sender);
        profile.avatar = stringAt(json, "avatar");
        return profile;
    }
    if (type == u"channel") {
        ChannelShare share;
        static_cast<Sender &>(share) = std::move(sender);
        share.channel = trimmedChannel(json);
        return share;
    }
    if (type == u"text") {
        Text text;
        static_cast<Sender &>(text) = std::move(sender);
        // Kept untrimmed and optional, so a missing channel stays distinct from an empty one;
        // announcements and channel shares fold both into "".
        text.channel = stringAt(json, "channel");
        // A text payload without a "text" string carries its whole content as the message.
        text.text = stringAt(json, "text").value_or(whole);
        text.item = stringAt(json, "item");
        return text;
    }
    // Unknown types also end here, since fileLike is false for them. A size that is missing or
    // null drops the payload, but 0 is a valid size.
    const std::optional<QString> name = stringAt(json, "name");
    if (!fileLike || !name || !size)
        return std::nullopt;
    if (type == u"file") {
        FileAnnouncement file;
        static_cast<Sender &>(file) = std::move(sender);
        file.channel = trimmedChannel(json);
        file.name = *name;
        file.size = *size;
        file.burnAfterRead = burnFlag(json);
        file.item = stringAt(json, "item");
        return file;
    }
    // Id and token are required for an offer, while a missing sha256 only leaves that field empty.
    const std::optional<QString> id = stringAt(json, "id");
    const std::optional<QString> token = stringAt(json, "token");
    if (!id || !token)
        return std::nullopt;
    Offer offer;
    static_cast<Sender &>(offer) = std::move(sender);
    offer.channel = stringAt(json, "channel");
    offer.name = *name;
    offer.size = *size;
    offer.sha256 = stringAt(json, "sha256").value_or(QString());
    offer.id = *id;
    offer.token = *token;
    offer.burnAfterRead = burnFlag(json);
    offer.item = stringAt(json, "item");
    return offer;
}

} // namespace kivo::state::payload
