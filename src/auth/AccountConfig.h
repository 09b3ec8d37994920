#pragma once

#include <QString>

namespace kivo::auth {

// The release this program is and the channel it follows, as the maker's server knows them.
inline constexpr auto runningVersion = "1.0.42";
inline constexpr auto releaseChannel = "stable";

// Where the account service and the maker's server are, and the keys they want. Each value is a CMake cache value
// of the build, overridden at run time by the environment variable of the same name.
struct AccountConfig {
    QString serverUrl; // KIVO_SERVER_URL: the account service lives under /supabase, the maker's server under /mc
    QString anonKey; // KIVO_ANON_KEY: the account service's public key
    QString appKey; // KIVO_APP_KEY: sent as X-App-Key to the maker's server
    QString downloadPageUrl; // KIVO_DOWNLOAD_PAGE_URL

    static AccountConfig fromBuildAndEnvironment();

    // Why these values cannot be used, or empty when they can: the server URL and the public key are both needed,
    // and the URL must be https, or plain http to a loopback host only.
    QString problem() const;
    bool isConfigured() const { return problem().isEmpty(); }

    QString accountServiceUrl() const; // <server>/supabase
    QString smsAuthBase() const; // <server>/supabase/auth/v1
    QString restBase() const; // <server>/mc
};

// The text without trailing slashes, so that a path can be appended.
QString withoutTrailingSlashes(QString url);

} // namespace kivo::auth
