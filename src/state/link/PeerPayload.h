#pragma once

// The JSON control messages that devices push to each other inside small files with a reserved
// name: texts, channel announcements, announcements and offers of files, pairing and profiles.

#include "state/link/LinkTypes.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>

namespace kivo::state::payload {

QByteArray text(const QString &channel, const LanIdentity &from, const QString &text);
QByteArray channel(const QString &channel, const LanIdentity &from);
QByteArray file(
    bool burnAfterRead, const QString &channel, const LanIdentity &from, const QString &name, std::int64_t size);
QByteArray offer(bool burnAfterRead, const QString &channel, const LanIdentity &from, const QString &name,
    std::int64_t size, const QString &sha256, const QString &id, const QString &token);
QByteArray pairRequest(
    const LanIdentity &from, const std::optional<QString> &avatar, const std::optional<QString> &ip, int port);
QByteArray pairAccept(
    const LanIdentity &from, const std::optional<QString> &avatar, const std::optional<QString> &ip, int port);
QByteArray profile(const LanIdentity &from, const std::optional<QString> &avatar);

// A received payload with every value read as its type allows; a value of another JSON type
// counts as missing.
struct Received {
    QString type;
    std::optional<QString> from;
    QString alias;
    std::optional<QString> avatar;
    std::optional<QString> channel;
    std::optional<QString> ip;
    std::optional<std::int64_t> port;
    std::optional<QString> name;
    std::optional<std::int64_t> size;
    QString sha256;
    std::optional<QString> id;
    std::optional<QString> token;
    std::optional<QString> text;
    bool burnAfterRead = false;
};

// Thrown when a payload's text is not UTF-8 or a number field holds another type: the file is
// then kept as an ordinary received file.
class MalformedPayload : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Nothing for content that is not a JSON object (dropped without trace).
std::optional<Received> parse(const QByteArray &content);

} // namespace kivo::state::payload
