#pragma once

// The user's local preferences and this device's naming, as stored in settings.json.

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace kivo::state {

struct AppSettings {
    QString displayName;
    QString birthday;
    QString avatarPath;
    QString avatarUrl;
    QString deviceId;
    QString deviceName;
    bool screenSecure = false;
    QString languageCode = QStringLiteral("zh");
    bool onboardingDone = false;
    std::optional<bool> reduceEffects;
    bool syncGuideSeen = false;
    bool reviewGuideSeen = false;

    // The values a writer may change; everything left empty keeps its current value.
    // screenSecure is deliberately absent: it is carried through every save unchanged.
    struct Changes {
        std::optional<QString> displayName;
        std::optional<QString> birthday;
        std::optional<QString> avatarPath;
        std::optional<QString> avatarUrl;
        std::optional<QString> deviceId;
        std::optional<QString> deviceName;
        std::optional<QString> languageCode;
        std::optional<bool> onboardingDone;
        std::optional<bool> reduceEffects;
        std::optional<bool> syncGuideSeen;
        std::optional<bool> reviewGuideSeen;
    };

    AppSettings copyWith(const Changes &changes) const;

    // Nothing when a member has the wrong type: the whole file is then ignored.
    static std::optional<AppSettings> fromJson(const nlohmann::ordered_json &json);
    nlohmann::ordered_json toJson() const;

    bool operator==(const AppSettings &) const = default;
};

} // namespace kivo::state
