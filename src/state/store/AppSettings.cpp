/*
 * Turns the settings record into JSON and back, and builds changed copies of it. fromJson() reads
 * through helpers that take an absent or null member as unset and throw WrongType for a wrong
 * type, which abandons the whole record. toJson() leaves out optional choices that hold no value,
 * so that "not chosen yet" survives a save and a load. Members are listed by hand on both sides:
 * one missing from either falls back to its default at the next load.
 */
#include "AppSettings.h"

namespace kivo::state {

namespace {

using Json = nlohmann::ordered_json;

// Thrown inside fromJson only, to abandon a file with a member of the wrong type.
struct WrongType { };

// Missing, null and blank text all come back empty, and other text is trimmed. A number is not
// converted: a deviceName of 5 throws.
QString readText(const Json &json, const char *key)
{
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return {};
    if (!it->is_string())
        throw WrongType {};
    return QString::fromStdString(it->get_ref<const std::string &>()).trimmed();
}

// Keeps "not set" apart from false. Only a JSON boolean passes; 0 or the text "true" throws.
std::optional<bool> readOptionalBool(const Json &json, const char *key)
{
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return std::nullopt;
    if (!it->is_boolean())
        throw WrongType {};
    return it->get<bool>();
}

bool readBool(const Json &json, const char *key) { return readOptionalBool(json, key).value_or(false); }

// An empty string or false is still a value and overwrites the field; only an empty optional
// leaves it alone.
template <typename T> void take(T &field, const std::optional<T> &change)
{
    if (change)
        field = *change;
}

} // namespace

AppSettings AppSettings::copyWith(const Changes &changes) const
{
    AppSettings next = *this;
    take(next.displayName, changes.displayName);
    take(next.birthday, changes.birthday);
    take(next.avatarPath, changes.avatarPath);
    take(next.avatarUrl, changes.avatarUrl);
    take(next.deviceId, changes.deviceId);
    take(next.deviceName, changes.deviceName);
    take(next.languageCode, changes.languageCode);
    take(next.onboardingDone, changes.onboardingDone);
    // These fields are optional themselves, which take() cannot match, so they are set through
    // pointers. A choice made can be switched to false but not returned to "not chosen".
    for (auto [field, change] : {std::pair {&next.reduceEffects, &changes.reduceEffects},
             std::pair {&next.keepInTray, &changes.keepInTray}, std::pair {&next.notifications, &changes.notifications},
             std::pair {&next.startAtLogin, &changes.startAtLogin}})
        if (*change)
            *field = *change;
    take(next.syncGuideSeen, changes.syncGuideSeen);
    take(next.reviewGuideSeen, changes.reviewGuideSeen);
    return next;
}

std::optional<AppSettings> AppSettings::fromJson(const Json &json)
{
    // A bare array or number is valid JSON too, but holds no settings.
    if (!json.is_object())
        return std::nullopt;
    try {
        AppSettings s;
        s.displayName = readText(json, "displayName");
        s.birthday = readText(json, "birthday");
        s.avatarPath = readText(json, "avatarPath");
        s.avatarUrl = readText(json, "avatarUrl");
        s.deviceId = readText(json, "deviceId");
        s.deviceName = readText(json, "deviceName");
        s.screenSecure = readBool(json, "screenSecure");
        const QString language = readText(json, "languageCode");
        // A blank code such as "  " was trimmed to nothing above and gets the default as well.
        s.languageCode = language.isEmpty() ? QStringLiteral("zh") : language;
        s.onboardingDone = readBool(json, "onboardingDone");
        s.reduceEffects = readOptionalBool(json, "reduceEffects");
        s.syncGuideSeen = readBool(json, "syncGuideSeen");
        s.reviewGuideSeen = readBool(json, "reviewGuideSeen");
        s.keepInTray = readOptionalBool(json, "keepInTray");
        s.notifications = readOptionalBool(json, "notifications");
        s.startAtLogin = readOptionalBool(json, "startAtLogin");
        return s;
    } catch (const WrongType &) {
        return std::nullopt;
    }
}

Json AppSettings::toJson() const
{
    // An ordered object keeps the order of insertion, so the file lists its members as they are
    // set here. Members that fromJson() does not know are not carried over.
    Json json = Json::object();
    json["displayName"] = displayName.toStdString();
    json["birthday"] = birthday.toStdString();
    json["avatarPath"] = avatarPath.toStdString();
    json["avatarUrl"] = avatarUrl.toStdString();
    json["deviceId"] = deviceId.toStdString();
    json["deviceName"] = deviceName.toStdString();
    json["screenSecure"] = screenSecure;
    json["languageCode"] = languageCode.toStdString();
    json["onboardingDone"] = onboardingDone;
    if (reduceEffects)
        json["reduceEffects"] = *reduceEffects;
    json["syncGuideSeen"] = syncGuideSeen;
    json["reviewGuideSeen"] = reviewGuideSeen;
    // A choice not made is left out rather than written as false; for notifications, false would
    // switch off what showsNotifications() otherwise grants.
    for (auto [key, value] : {std::pair {"keepInTray", keepInTray}, std::pair {"notifications", notifications},
             std::pair {"startAtLogin", startAtLogin}})
        if (value)
            json[key] = *value;
    return json;
}

} // namespace kivo::state
