#pragma once

// The only way payloads and file announcements reach a peer: written to a small file with a
// reserved name and pushed like any other file.

#include "state/link/LanLink.h"

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <cstdint>

namespace kivo::state {

// The outcome of pushing the payload. A non-empty pin must match the peer's certificate.
QCoro::Task<SendResult> sendSentinelPayload(
    LanLink &link, QByteArray payload, LanIdentity identity, QString host, std::uint16_t port, QString pin = {});
QCoro::Task<SendResult> sendFileAnnounce(LanLink &link, bool burnAfterRead, QString channel, LanIdentity identity,
    QString host, QString name, std::uint16_t port, std::int64_t size, QString pin = {});
QCoro::Task<SendResult> sendFileOffer(LanLink &link, bool burnAfterRead, QString channel, QString id,
    LanIdentity identity, QString host, QString name, std::uint16_t port, QString sha256, std::int64_t size,
    QString token, QString pin = {});

// Pushes a file to a device under its channel: the "file" announcement first (when there is a channel or a burn
// mark), then the file. A file whose announcement failed is not pushed, since it would land outside its channel.
QCoro::Task<SendResult> pushAnnouncedFile(LanLink &link, LanIdentity identity, LanDevice device, QString path,
    QString channelName, bool burnAfterRead, QString pin);

} // namespace kivo::state
