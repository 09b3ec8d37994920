#pragma once

// The records that cross the boundary of the native link library, in Qt types for the rest of
// the application. Only state/link/ converts them to and from the library's own types.

#include <QString>

#include <cstdint>
#include <optional>

namespace kivo::state {

struct LanIdentity {
    QString alias;
    QString fingerprint;
    std::optional<QString> deviceModel;
    std::uint16_t port = 0;
    bool https = false;
    bool operator==(const LanIdentity &) const = default;
};

struct LanDevice {
    QString ip;
    QString alias;
    QString version;
    std::uint16_t port = 0;
    bool https = false;
    QString fingerprint;
    std::optional<QString> deviceModel;
    std::optional<QString> deviceType;
    bool reserved = false;
    bool operator==(const LanDevice &) const = default;
};

struct ReceivedFile {
    QString savedPath;
    QString fileName;
    std::uint64_t size = 0;
    std::optional<QString> detail;
    // Digest of the certificate the sender proved it holds: who really sent the file.
    QString peerCertSha256;
    // The sender's id of the content, when it sent one.
    std::optional<QString> itemId;
    bool operator==(const ReceivedFile &) const = default;
};

struct OfferInfo {
    QString id;
    QString token;
    QString detail;
    std::uint64_t size = 0;
    QString sha256;
    bool operator==(const OfferInfo &) const = default;
};

} // namespace kivo::state
