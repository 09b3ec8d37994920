#pragma once

// Everything this device sends to one peer, bound to that device, this device's identity and the certificate pinned
// for the peer: control payloads (written to a small file with a reserved name and pushed like any other file),
// announcements and offers of files, and the files themselves. Nothing is sent to a peer that cannot prove the pin.

#include "state/link/LanLink.h"

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <cstdint>

namespace kivo::state {

class PeerSender {
public:
    // An empty pin sends to whoever answers at the device's address (pairing requests only).
    PeerSender(LanLink &link, LanIdentity identity, LanDevice device, QString pin);

    const LanDevice &device() const { return m_device; }

    // The outcome of pushing the payload.
    QCoro::Task<SendResult> sendPayload(QByteArray payload) const;
    QCoro::Task<SendResult> sendText(QString channel, QString text, QString item) const;
    QCoro::Task<SendResult> announceChannel(QString channel) const;
    QCoro::Task<SendResult> announceFile(
        QString channel, QString name, std::int64_t size, bool burnAfterRead, QString item) const;
    QCoro::Task<SendResult> offerFile(
        QString channel, QString name, std::int64_t size, OfferInfo offer, bool burnAfterRead, QString item) const;
    // The file under its own name; `options` carries the item, progress and cancellation (its pin is this sender's).
    QCoro::Task<SendResult> pushFile(QString path, PushOptions options = {}) const;
    // The "file" announcement first (when there is a channel or a burn mark), then the file. A file whose
    // announcement failed is not pushed, since it would land outside its channel.
    QCoro::Task<SendResult> pushAnnouncedFile(
        QString path, QString channel, bool burnAfterRead, PushOptions options = {}) const;

private:
    LanLink &m_link;
    LanIdentity m_identity;
    LanDevice m_device;
    QString m_pin;
};

} // namespace kivo::state
