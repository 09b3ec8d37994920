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
    // The desktop choices are written only once the user has made them, so older files stay as they were.
    std::optional<bool> keepInTray;
    std::optional<bool> notifications;
    std::optional<bool> startAtLogin;

    bool keepsRunningInTray() const { return keepInTray.value_or(false); }
    bool showsNotifications() const { return notifications.value_or(true); }
    bool startsAtLogin() const { return startAtLogin.value_or(false); }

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
        std::optional<bool> keepInTray;
        std::optional<bool> notifications;
        std::optional<bool> startAtLogin;
    };

    AppSettings copyWith(const Changes &changes) const;

    // Nothing when a member has the wrong type: the whole file is then ignored.
    static std::optional<AppSettings> fromJson(const nlohmann::ordered_json &json);
    nlohmann::ordered_json toJson() const;

    bool operator==(const AppSettings &) const = default;
};

} // namespace kivo::state
