#pragma once

// This device's permanent fingerprint and its alias on the LAN, and the avatar pictures that
// travel with identities.

#include "state/link/LinkTypes.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace kivo::state {

class AppSettingsStore;

inline constexpr int maxAliasLength = 48;
inline constexpr qint64 maxBroadcastAvatarBytes = 524'288;
inline const QString fallbackAlias = QStringLiteral("Windows PC");

// The cleaned display form of any device name: no control characters or angle brackets, single
// blanks, at most 48 characters.
QString normalizeDeviceDisplayName(const QString &name);
// False for names that say nothing about the device: blank, localhost, generated phone names.
bool usableHostName(const QString &name);
QString kivoDeviceAlias(const QString &deviceName, const QString &hostName);
QString kivoDeviceAlias(const QString &deviceName);

// 64 lower-case hexadecimal digits from a cryptographically secure source.
QString randomFingerprint();
std::optional<QString> readPersistedDeviceId(const QString &folder);
void writePersistedDeviceId(const QString &folder, const QString &id);

// Makes sure the settings hold a device id (taking over device_id.txt when the settings lost it)
// and a device name, saves them when that changed, and returns the identity presented to the
// LAN. Throws std::runtime_error when the settings cannot be saved.
LanIdentity ensureLanIdentity(
    AppSettingsStore &settings, const QString &folder, std::uint16_t port, const QString &hostName);

// The user's avatar as Base64 for pairing and profile payloads; nothing for a missing, empty or
// too large file.
std::optional<QString> encodeAvatarForBroadcast(const QString &path);
// Stores a peer's announced avatar in <folder>/Kivo/peer_avatars; nothing on any failure.
std::optional<QString> savePeerAvatar(const QString &folder, const QString &fingerprint, const QString &base64);

} // namespace kivo::state
