#include "TransferServerController.h"

#include "state/link/PairingController.h"
#include "state/link/PeerPayload.h"
#include "state/store/AppSettingsStore.h"
#include "state/store/ChatStore.h"
#include "state/store/DeviceIdentity.h"

#include <QDir>
#include <QFile>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace kivo::state {

Q_LOGGING_CATEGORY(lcServer, "kivo.link.server")

namespace {

// An announcement routes only the file of the device that made it: the sender's certificate is
// part of the key, so a push from anyone else, of whatever name and size, never finds it. The name
// is taken in the form the server reports, which cleans what a file system would refuse.
QString routeKey(const QString &certSha256, const QString &name, std::int64_t size)
{
    return certSha256 + u'|' + LanLink::receivedFileName(name) + u'|' + QString::number(size);
}

} // namespace

std::unique_ptr<TransferServerController> TransferServerController::create(AppSettingsStore &settings, ChatStore &store,
    PairingController &pairing, LanLink &link, QString receiveDir, data::Clock clock)
{
    if (settings.settings().deviceId.isEmpty()) {
        if (const auto error = settings.save(settings.settings().copyWith({.deviceId = randomFingerprint()})))
            throw std::runtime_error(error->toStdString());
    }
    if (!QDir().mkpath(receiveDir))
        throw std::runtime_error("cannot create the receive folder " + receiveDir.toStdString());
    return std::unique_ptr<TransferServerController>(
        new TransferServerController(store, pairing, link, std::move(receiveDir),
            kivoDeviceAlias(settings.settings().deviceName), settings.settings().deviceId, std::move(clock)));
}

TransferServerController::TransferServerController(ChatStore &store, PairingController &pairing, LanLink &link,
    QString receiveDir, QString alias, QString deviceId, data::Clock clock)
    : m_store(store),
      m_pairing(pairing),
      m_link(link),
      m_receiveDir(std::move(receiveDir)),
      m_alias(std::move(alias)),
      m_deviceId(std::move(deviceId)),
      m_port(LanLink::defaultTransferPort()),
      m_now(std::move(clock))
{ }

void TransferServerController::start()
{
    if (m_running)
        return;
    m_subscription = m_link.startServer(
        m_alias, m_deviceId, m_port, m_receiveDir, [this](const ReceivedFile &file) { onFile(file); },
        [this](std::optional<QString> error) {
            if (error) {
                qCWarning(lcServer) << "receiving server stopped:" << *error;
                m_lastError = error;
            }
            m_running = false;
            Q_EMIT changed();
        });
    // Running only once the server exists: a start that throws can be tried again.
    m_running = true;
    m_lastError.reset();
    Q_EMIT changed();
}

QCoro::Task<> TransferServerController::updateIdentity(LanIdentity identity)
{
    if (identity.fingerprint != m_deviceId || identity.alias == m_alias)
        co_return;
    m_alias = identity.alias;
    // Renamed in place: a restart would cut every transfer in flight.
    if (m_running)
        m_link.setServerAlias(m_alias);
    Q_EMIT changed();
    co_return;
}

void TransferServerController::onFile(const ReceivedFile &file)
{
    try {
        if (ChatStore::isTextTransfer(file.fileName)) {
            inlineTextTransfer(file);
            return;
        }
        const auto route = m_pendingRoutes.take(routeKey(file.peerCertSha256, file.fileName, std::int64_t(file.size)));
        // The device may have been unpaired since it announced the file.
        const bool routed = !route.from.isEmpty() && m_store.isAuthenticPeer(route.from, file.peerCertSha256);
        IncomingFile from;
        if (routed) {
            from = {.burnAfterRead = route.burnAfterRead,
                .channelName = route.channelName,
                .peer = route.alias,
                .senderFingerprint = route.from};
        }
        if (m_store.recordIncomingFile(file.fileName, file.savedPath, std::int64_t(file.size), from) < 0) {
            // The user deleted the announced channel. The file is here all the same, so it goes where
            // files without a channel go rather than staying on disk with nothing pointing at it.
            IncomingFile withoutChannel = from;
            withoutChannel.channelName.reset();
            m_store.recordIncomingFile(file.fileName, file.savedPath, std::int64_t(file.size), withoutChannel);
        }
    } catch (const std::exception &error) {
        qCWarning(lcServer) << "cannot record a received file:" << error.what();
    }
    Q_EMIT changed();
}

void TransferServerController::recordAsPlainFile(const ReceivedFile &file)
{
    m_store.recordIncomingFile(file.fileName, file.savedPath, std::int64_t(file.size));
}

void TransferServerController::inlineTextTransfer(const ReceivedFile &file)
{
    // Parsed before it is deleted, so that content which is not a payload is never lost.
    QFile content(file.savedPath);
    if (content.size() > maxPayloadBytes || !content.open(QIODevice::ReadOnly)) {
        recordAsPlainFile(file);
        Q_EMIT changed();
        return;
    }
    const QByteArray bytes = content.readAll();
    content.close();

    std::optional<payload::Received> p;
    try {
        p = payload::parse(bytes);
    } catch (const payload::MalformedPayload &error) {
        // Not a payload we can read: the user keeps it as an ordinary received file.
        qCInfo(lcServer) << "malformed payload kept as a file:" << error.what();
        recordAsPlainFile(file);
        Q_EMIT changed();
        return;
    }
    if (!p) {
        content.remove();
        Q_EMIT changed();
        return;
    }

    const QString from = p->from.value_or(QString());
    const QString &cert = file.peerCertSha256;
    const bool authentic = p->from && m_store.isAuthenticPeer(from, cert);
    const QString channel = p->channel ? p->channel->trimmed() : QString();
    // Content under a paired device's id over another certificate: the panel asks to pair again.
    if (p->from && !authentic && p->type != u"pair_request" && p->type != u"pair_accept")
        m_pairing.noteCertificateMismatch(from);

    if (p->type == u"pair_request") {
        m_pairing.onPairRequest(p->alias, p->avatar, from, p->ip,
            p->port ? std::optional<int>(int(std::clamp<std::int64_t>(*p->port, -1, 65536))) : std::nullopt, cert);
    } else if (p->type == u"pair_accept") {
        m_pairing.onPairAccept(p->alias, p->avatar, from, p->ip,
            p->port ? std::optional<int>(int(std::clamp<std::int64_t>(*p->port, -1, 65536))) : std::nullopt, cert);
    } else if (p->type == u"profile") {
        m_pairing.onProfile(p->alias, p->avatar, from, cert);
    } else if (p->type == u"file") {
        if (authentic && p->name && p->size) {
            const std::int64_t now = m_now();
            m_pendingRoutes.removeIf(
                [now](const auto &entry) { return entry.value().createdAtMs < now - routeLifetimeMs; });
            m_pendingRoutes.insert(routeKey(cert, *p->name, *p->size),
                {channel.isEmpty() ? ChatStore::receivedChannel : channel, from, p->alias, now, p->burnAfterRead});
        }
    } else if (p->type == u"offer") {
        if (authentic && p->name && p->size && p->id && p->token) {
            const std::int64_t id = m_store.recordIncomingOffer({.burnAfterRead = p->burnAfterRead,
                .channelName = p->channel,
                .fileName = *p->name,
                .senderName = p->alias,
                .offerId = *p->id,
                .offerToken = *p->token,
                .senderFingerprint = from,
                .sha256 = p->sha256,
                .size = *p->size});
            if (id > 0)
                Q_EMIT offerRecorded(id);
        }
    } else if (p->type == u"channel") {
        if (authentic)
            m_store.ensureSharedChannel(channel.isEmpty() ? ChatStore::receivedChannel : channel, from, true);
    } else if (p->type == u"text") {
        if (authentic)
            m_store.recordIncomingText(p->channel, p->alias.isEmpty() ? std::nullopt : std::optional(p->alias), from,
                p->text.value_or(QString()));
    }
    // Removed only once acted on: when recording throws, the payload stays in the receive folder and
    // what the peer sent is not lost.
    content.remove();
    Q_EMIT changed();
}

} // namespace kivo::state
