#include "IncomingRouter.h"

#include "state/link/LanLink.h"
#include "state/link/PairedDevices.h"
#include "state/link/PairingController.h"
#include "state/store/ChatStore.h"

#include <QFile>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace kivo::state {

Q_LOGGING_CATEGORY(lcRouter, "kivo.link.incoming")

namespace {

template <typename... Handlers> struct Overloaded : Handlers... {
    using Handlers::operator()...;
};

// An announcement routes only the file of the device that made it: the sender's certificate is part of the key, so a
// push from anyone else, of whatever name and size, never finds it. An announcement with an item id is found by that
// id; the name is taken in the form the server reports, which cleans what a file system would refuse.
QString routeKey(const QString &certSha256, const QString &name, std::int64_t size)
{
    return certSha256 + u'|' + LanLink::receivedFileName(name) + u'|' + QString::number(size);
}

QString itemRouteKey(const QString &certSha256, const QString &item) { return certSha256 + u"|item|"_s + item; }

std::optional<int> portOf(const std::optional<std::int64_t> &port)
{
    return port ? std::optional<int>(int(std::clamp<std::int64_t>(*port, -1, 65536))) : std::nullopt;
}

} // namespace

IncomingRouter::IncomingRouter(
    ChatStore &store, PairedDevices &devices, PairingController &pairing, data::Clock clock, QObject *parent)
    : QObject(parent), m_store(store), m_devices(devices), m_pairing(pairing), m_now(std::move(clock))
{ }

std::optional<QString> IncomingRouter::route(const ReceivedFile &file)
{
    try {
        if (ChatStore::isTextTransfer(file.fileName))
            routePayload(file);
        else
            routeFile(file);
        return std::nullopt;
    } catch (const std::exception &error) {
        // Not recorded: the sender hears so and sends it again, and this copy would only be a stray.
        qCWarning(lcRouter) << "cannot record a received file:" << error.what();
        QFile::remove(file.savedPath);
        return QString::fromUtf8(error.what());
    }
}

std::optional<IncomingRouter::PendingFileRoute> IncomingRouter::takeRoute(const ReceivedFile &file)
{
    if (file.itemId) {
        if (auto byItem = m_pendingRoutes.take(itemRouteKey(file.peerCertSha256, *file.itemId)); !byItem.from.isEmpty())
            return byItem;
    }
    auto byName = m_pendingRoutes.take(routeKey(file.peerCertSha256, file.fileName, std::int64_t(file.size)));
    if (byName.from.isEmpty())
        return std::nullopt;
    return byName;
}

void IncomingRouter::routeFile(const ReceivedFile &file)
{
    auto route = takeRoute(file);
    // The device may have been unpaired since it announced the file.
    if (route && !m_devices.isAuthenticPeer(route->from, file.peerCertSha256))
        route.reset();
    IncomingFile from;
    if (route) {
        from = {.burnAfterRead = route->burnAfterRead,
            .channelName = route->channelName,
            .peer = route->alias,
            .senderFingerprint = route->from,
            .itemId = file.itemId ? file.itemId : route->item};
        if (from.itemId && m_store.hasReceived(route->from, *from.itemId)) {
            qCInfo(lcRouter) << "an item already stored came again; the copy is dropped";
            QFile::remove(file.savedPath);
            return;
        }
    }
    if (m_store.recordIncomingFile(file.fileName, file.savedPath, std::int64_t(file.size), from) < 0) {
        // The user deleted the announced channel. The file is here all the same, so it goes where files without a
        // channel go rather than staying on disk with nothing pointing at it.
        IncomingFile withoutChannel = from;
        withoutChannel.channelName.reset();
        m_store.recordIncomingFile(file.fileName, file.savedPath, std::int64_t(file.size), withoutChannel);
    }
}

void IncomingRouter::recordAsPlainFile(const ReceivedFile &file)
{
    m_store.recordIncomingFile(file.fileName, file.savedPath, std::int64_t(file.size));
}

void IncomingRouter::routePayload(const ReceivedFile &file)
{
    // Parsed before it is deleted, so that content which is not a payload is never lost.
    QFile content(file.savedPath);
    if (content.size() > maxPayloadBytes || !content.open(QIODevice::ReadOnly)) {
        recordAsPlainFile(file);
        return;
    }
    const QByteArray bytes = content.readAll();
    content.close();

    std::optional<payload::Incoming> parsed;
    try {
        parsed = payload::parse(bytes);
    } catch (const payload::MalformedPayload &error) {
        // Not a payload we can read: the user keeps it as an ordinary received file.
        qCInfo(lcRouter) << "malformed payload kept as a file:" << error.what();
        recordAsPlainFile(file);
        return;
    }
    if (parsed)
        dispatch(*parsed, file.peerCertSha256);
    // Removed only once acted on: when recording throws, the sender hears of it and sends the payload again.
    content.remove();
}

void IncomingRouter::dispatch(const payload::Incoming &payload, const QString &certSha256)
{
    const payload::Sender &sender = payload::senderOf(payload);
    const bool pairing
        = std::holds_alternative<payload::PairRequest>(payload) || std::holds_alternative<payload::PairAccept>(payload);
    // Pairing payloads make their own checks: they are how a device comes to be trusted.
    if (!pairing && !m_devices.isAuthenticPeer(sender.from, certSha256)) {
        // Content under a paired device's id over another certificate: the panel asks to pair again.
        m_pairing.noteCertificateMismatch(sender.from);
        return;
    }
    std::visit(Overloaded {
                   [&](const payload::PairAccept &accept) {
                       m_pairing.onPairAccept(
                           accept.alias, accept.avatar, accept.from, accept.ip, portOf(accept.port), certSha256);
                   },
                   [&](const payload::PairRequest &request) {
                       m_pairing.onPairRequest(
                           request.alias, request.avatar, request.from, request.ip, portOf(request.port), certSha256);
                   },
                   [&](const payload::Profile &profile) {
                       m_pairing.onProfile(profile.alias, profile.avatar, profile.from, certSha256);
                   },
                   [&](const payload::FileAnnouncement &file) { onFileAnnouncement(file, certSha256); },
                   [&](const payload::Offer &offer) { onOffer(offer); },
                   [&](const payload::ChannelShare &share) {
                       m_store.ensureSharedChannel(
                           share.channel.isEmpty() ? ChatStore::receivedChannel : share.channel, share.from, true);
                   },
                   [&](const payload::Text &text) { onText(text); },
               },
        payload);
}

void IncomingRouter::onFileAnnouncement(const payload::FileAnnouncement &file, const QString &certSha256)
{
    const std::int64_t now = m_now();
    m_pendingRoutes.removeIf([now](const auto &entry) { return entry.value().createdAtMs < now - routeLifetimeMs; });
    const PendingFileRoute route {file.channel.isEmpty() ? ChatStore::receivedChannel : file.channel, file.from,
        file.alias, file.item, now, file.burnAfterRead};
    m_pendingRoutes.insert(
        file.item ? itemRouteKey(certSha256, *file.item) : routeKey(certSha256, file.name, file.size), route);
}

void IncomingRouter::onOffer(const payload::Offer &offer)
{
    if (offer.item && m_store.hasReceived(offer.from, *offer.item))
        return;
    const std::int64_t id = m_store.recordIncomingOffer({.burnAfterRead = offer.burnAfterRead,
        .channelName = offer.channel,
        .fileName = offer.name,
        .senderName = offer.alias,
        .offerId = offer.id,
        .offerToken = offer.token,
        .senderFingerprint = offer.from,
        .sha256 = offer.sha256,
        .size = offer.size,
        .itemId = offer.item});
    if (id > 0)
        Q_EMIT offerRecorded(id);
}

void IncomingRouter::onText(const payload::Text &text)
{
    if (text.item && m_store.hasReceived(text.from, *text.item))
        return;
    m_store.recordIncomingText(
        text.channel, text.alias.isEmpty() ? std::nullopt : std::optional(text.alias), text.from, text.text, text.item);
}

} // namespace kivo::state
