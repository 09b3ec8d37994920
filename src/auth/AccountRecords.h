#pragma once

#include <QString>

#include <optional>

namespace kivo::auth {

// The outcome of a sign-in step: an error for the user, or a message, or neither (a plain success).
struct AuthResult {
    std::optional<QString> error;
    std::optional<QString> message;
};

// One message of the maker to its users, shown once per installation.
struct Announcement {
    QString id;
    QString title;
    QString body;
    QString level = QStringLiteral("info"); // "critical", "warning", anything else is informational
    QString url;
    bool dismissible = true;

    bool operator==(const Announcement &) const = default;
};

// The account's profile as the account service keeps it; each text empty when unknown.
struct ServerProfileSnapshot {
    QString displayName;
    QString birthday;
    QString avatarUrl;

    bool operator==(const ServerProfileSnapshot &) const = default;
};

} // namespace kivo::auth
