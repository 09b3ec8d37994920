#pragma once

// The JSON control messages that devices push to each other inside small files with a reserved
// name: texts, channel announcements, announcements and offers of files, pairing and profiles.

#include "state/link/LinkTypes.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <variant>

namespace kivo::state::payload {

// "item" is the sender's id of the content, the same on every retry, so that a receiver stores it once. It is
// written last, and only when there is one: a receiver that does not know it reads the payload as before.
QByteArray text(const QString &channel, const LanIdentity &from, const QString &text, const QString &item = {});
QByteArray channel(const QString &channel, const LanIdentity &from);
QByteArray file(bool burnAfterRead, const QString &channel, const LanIdentity &from, const QString &name,
    std::int64_t size, const QString &item = {});
QByteArray offer(bool burnAfterRead, const QString &channel, const LanIdentity &from, const QString &name,
    std::int64_t size, const QString &sha256, const QString &id, const QString &token, const QString &item = {});
QByteArray pairRequest(
    const LanIdentity &from, const std::optional<QString> &avatar, const std::optional<QString> &ip, int port);
QByteArray pairAccept(
    const LanIdentity &from, const std::optional<QString> &avatar, const std::optional<QString> &ip, int port);
QByteArray profile(const LanIdentity &from, const std::optional<QString> &avatar);

// What every received payload carries: the sender's claimed id (never believed before its certificate is checked)
// and its alias ("" when missing).
struct Sender {
    QString from;
    QString alias;
};

// One type per payload kind. Values are read as their JSON type allows (a value of another type counts as
// missing); a payload that lacks a member its kind cannot do without is not one of these at all.
struct PairRequest : Sender {
    std::optional<QString> avatar;
    std::optional<QString> ip;
    std::optional<std::int64_t> port;
};
struct PairAccept : PairRequest { };
struct Profile : Sender {
    std::optional<QString> avatar;
};
// A pushed file is on its way: where it goes.
struct FileAnnouncement : Sender {
    QString channel; // trimmed; empty when it named none
    QString name;
    std::int64_t size = 0;
    bool burnAfterRead = false;
    std::optional<QString> item;
};
struct Offer : Sender {
    std::optional<QString> channel;
    QString name;
    std::int64_t size = 0;
    QString sha256;
    QString id;
    QString token;
    bool burnAfterRead = false;
    std::optional<QString> item;
};
// The sender syncs this channel with us.
struct ChannelShare : Sender {
    QString channel; // trimmed; empty when it named none
};
struct Text : Sender {
    std::optional<QString> channel;
    QString text; // the "text" member, or the payload's whole content without one
    std::optional<QString> item;
};

using Incoming = std::variant<PairRequest, PairAccept, Profile, FileAnnouncement, Offer, ChannelShare, Text>;

const Sender &senderOf(const Incoming &payload);

// Thrown when a payload's text is not UTF-8 or a number field holds another type: the file is then kept as an
// ordinary received file.
class MalformedPayload : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Nothing for content that is not a JSON object, of an unknown type, or without a member its type requires
// (dropped without trace).
std::optional<Incoming> parse(const QByteArray &content);

} // namespace kivo::state::payload
