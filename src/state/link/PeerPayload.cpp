#include "PeerPayload.h"

#include <QStringDecoder>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace kivo::state::payload {

namespace {

using Json = nlohmann::ordered_json;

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
    if (it->is_number_unsigned()) {
        if (it->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            throw MalformedPayload(std::string("\"") + key + "\" is out of range");
        return std::int64_t(it->get<std::uint64_t>());
    }
    if (it->is_number_integer())
        return it->get<std::int64_t>();
    if (it->is_number_float()) {
        const double value = std::trunc(it->get<double>());
        if (!std::isfinite(value) || value < -9.2e18 || value > 9.2e18)
            throw MalformedPayload(std::string("\"") + key + "\" is out of range");
        return std::int64_t(value);
    }
    throw MalformedPayload(std::string("\"") + key + "\" is not a number");
}

} // namespace

QByteArray text(const QString &channel, const LanIdentity &from, const QString &message)
{
    Json json = common("text", channel, from);
    json["text"] = message.toStdString();
    return serialize(json);
}

QByteArray channel(const QString &channelName, const LanIdentity &from)
{
    return serialize(common("channel", channelName, from));
}

QByteArray file(
    bool burnAfterRead, const QString &channel, const LanIdentity &from, const QString &name, std::int64_t size)
{
    Json json = common("file", channel, from);
    json["name"] = name.toStdString();
    json["size"] = size;
    if (burnAfterRead)
        json["burn_after_read"] = true;
    return serialize(json);
}

QByteArray offer(bool burnAfterRead, const QString &channel, const LanIdentity &from, const QString &name,
    std::int64_t size, const QString &sha256, const QString &id, const QString &token)
{
    Json json = common("offer", channel, from);
    json["name"] = name.toStdString();
    json["size"] = size;
    json["sha256"] = sha256.toStdString();
    json["id"] = id.toStdString();
    json["token"] = token.toStdString();
    if (burnAfterRead)
        json["burn_after_read"] = true;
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
constexpr int maxParts = 256;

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

std::optional<Received> parse(const QByteArray &content)
{
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(content);
    if (decoder.hasError())
        throw MalformedPayload("the payload is not UTF-8 text");
    if (!withinParseBudget(content))
        return std::nullopt;
    const Json json = Json::parse(content.cbegin(), content.cend(), nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;

    Received r;
    r.type = stringAt(json, "type").value_or(QString());
    r.from = stringAt(json, "from");
    r.alias = stringAt(json, "alias").value_or(QString());
    r.avatar = stringAt(json, "avatar");
    r.channel = stringAt(json, "channel");
    if (r.type == u"pair_request" || r.type == u"pair_accept") {
        r.ip = stringAt(json, "ip");
        r.port = integerAt(json, "port");
    }
    if (r.type == u"file" || r.type == u"offer") {
        r.name = stringAt(json, "name");
        r.size = integerAt(json, "size");
        r.sha256 = stringAt(json, "sha256").value_or(QString());
        r.id = stringAt(json, "id");
        r.token = stringAt(json, "token");
        const auto burn = json.find("burn_after_read");
        r.burnAfterRead = burn != json.end() && burn->is_boolean() && burn->get<bool>();
    }
    // A text payload without a "text" string carries its whole content as the message.
    r.text = r.type == u"text" ? stringAt(json, "text").value_or(text) : std::optional<QString>();
    return r;
}

} // namespace kivo::state::payload
