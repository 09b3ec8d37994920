#pragma once

#include <QDateTime>
#include <QString>

#include <optional>
#include <stdexcept>

namespace kivo::update {

// Where releases are asked for, and what is running: the account configuration and build, passed in by the caller.
struct ReleaseSource {
    QString restBase; // the maker's REST interface, without a trailing slash
    QString appKey; // sent as X-App-Key
    QString runningVersion;
    QString channel; // "stable"
};

// A newer release the maker's server offers. The checksum is always 64 lower-case hex digits when present.
struct UpdateOffer {
    QString version;
    QString downloadUrl;
    std::optional<QString> sha256;
    QString notes;
    bool forceUpdate = false;
};

// A verified installer waiting for the next start.
struct PendingUpdate {
    QString version;
    QString installerPath;
    QDateTime readyAt;
};

// A download refused for a reason the user can read as it is.
class UpdateException : public std::runtime_error {
public:
    explicit UpdateException(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) { }
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

} // namespace kivo::update
