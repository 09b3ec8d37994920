#pragma once

// Where everything a peer pushes to this device goes. Payload files (a reserved name) are read, parsed into their
// typed form and dispatched with the sender's trust checked once, at the top: pairing answers and requests go to
// the pairing controller, content from a paired device over its pinned certificate to the chat store, anything
// else nowhere. Ordinary files go to the channel their announcement named, or to "Received". An item the sender
// already delivered once (its confirmation was lost) is not stored again.

#include "data/AppDatabase.h"
#include "state/link/LinkTypes.h"
#include "state/link/PeerPayload.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <optional>

namespace kivo::state {

class ChatStore;
class PairedDevices;
class PairingController;

class IncomingRouter : public QObject {
    Q_OBJECT

public:
    static constexpr std::int64_t routeLifetimeMs = 120'000;
    // Payloads are small; anything larger is kept as an ordinary file rather than read into memory.
    static constexpr qint64 maxPayloadBytes = 4 * 1024 * 1024;

    IncomingRouter(ChatStore &store, PairedDevices &devices, PairingController &pairing, data::Clock clock,
        QObject *parent = nullptr);

    // Deals with one received file. Nothing when it is dealt with (stored, acted on or dropped on purpose), or the
    // reason it could not be, which the sender hears so that it sends it again.
    std::optional<QString> route(const ReceivedFile &file);

Q_SIGNALS:
    // A paired device offered a file; its message is now a pending offer.
    void offerRecorded(std::int64_t messageId);

private:
    struct PendingFileRoute {
        QString channelName;
        QString from;
        QString alias;
        std::optional<QString> item;
        std::int64_t createdAtMs = 0;
        bool burnAfterRead = false;
    };

    void routePayload(const ReceivedFile &file);
    void routeFile(const ReceivedFile &file);
    void recordAsPlainFile(const ReceivedFile &file);
    void dispatch(const payload::Incoming &payload, const QString &certSha256);
    void onFileAnnouncement(const payload::FileAnnouncement &file, const QString &certSha256);
    void onOffer(const payload::Offer &offer);
    void onText(const payload::Text &text);
    std::optional<PendingFileRoute> takeRoute(const ReceivedFile &file);

    ChatStore &m_store;
    PairedDevices &m_devices;
    PairingController &m_pairing;
    data::Clock m_now;
    QHash<QString, PendingFileRoute> m_pendingRoutes;
};

} // namespace kivo::state
