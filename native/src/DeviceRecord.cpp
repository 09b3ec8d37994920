// The JSON device record carried by announcements, answers and the info endpoint.
#include <nlohmann/json.hpp>

#include "LinkCore.h"

namespace kivo::native {

namespace {

// Absent, not a string and longer than `maxBytes` all give the same empty result, so a caller that
// must tell absence from a bad value checks for the key itself. The limit is inclusive and counts
// UTF-8 bytes, not characters.
std::optional<std::string> boundedString(const nlohmann::json &j, const char *key, std::size_t maxBytes)
{
    auto it = j.find(key);
    if (it == j.end() || !it->is_string())
        return std::nullopt;
    auto s = it->get<std::string>();
    if (s.size() > maxBytes)
        return std::nullopt;
    return s;
}

} // namespace

std::string deviceJson(const std::string &type, const std::string &alias, const std::string &version,
    const std::string &fingerprint, const std::optional<std::string> &deviceModel, const std::string &deviceType,
    std::uint16_t port)
{
    nlohmann::ordered_json j;
    j["kivo"] = kProtocolTag;
    j["type"] = type;
    j["alias"] = alias;
    j["version"] = version;
    j["fingerprint"] = fingerprint;
    // Left out rather than written as null: parseDeviceJson refuses a record whose deviceModel is
    // present but not a string.
    if (deviceModel)
        j["deviceModel"] = *deviceModel;
    j["deviceType"] = deviceType;
    j["port"] = port;
    // Invalid UTF-8 from a caller becomes U+FFFD instead of an exception.
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Any failed check rejects the whole record, and `*type` is then left untouched. The address comes
// from the caller, never from the text.
std::optional<LanDevice> parseDeviceJson(std::string_view text, const std::string &ip, std::string *type)
{
    // With exceptions off, malformed text yields a discarded value, which the next check turns
    // into an empty result.
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return std::nullopt;
    auto tag = boundedString(j, "kivo", 32);
    auto t = boundedString(j, "type", 32);
    auto alias = boundedString(j, "alias", 256);
    auto version = boundedString(j, "version", 32);
    auto fingerprint = boundedString(j, "fingerprint", 128);
    auto port = j.find("port");
    // The port is compared at 64 bits before it is narrowed: 65536 cast first would become 0.
    // Negative numbers, fractions and quoted digits fail is_number_unsigned.
    if (!tag || *tag != kProtocolTag || !t || !alias || !version || !fingerprint || fingerprint->empty()
        || port == j.end() || !port->is_number_unsigned() || port->get<std::uint64_t>() == 0
        || port->get<std::uint64_t>() > 65535)
        return std::nullopt;
    LanDevice d;
    d.ip = ip;
    d.alias = *alias;
    d.version = *version;
    d.port = static_cast<std::uint16_t>(port->get<std::uint64_t>());
    d.https = true;
    d.fingerprint = *fingerprint;
    // May be missing, but a 65-byte model rejects the record instead of being dropped.
    if (j.contains("deviceModel")) {
        d.deviceModel = boundedString(j, "deviceModel", 64);
        if (!d.deviceModel)
            return std::nullopt;
    }
    if (j.contains("deviceType")) {
        d.deviceType = boundedString(j, "deviceType", 32);
        if (!d.deviceType)
            return std::nullopt;
    }
    if (type)
        *type = *t;
    return d;
}

} // namespace kivo::native
