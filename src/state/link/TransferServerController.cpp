/*
 * Runs the link's receiving server and relays its two callbacks: a received file goes through the
 * router, whose answer is handed to the receipt, and a stop clears the running flag and keeps the
 * error text, if there is one. create() prepares the device id and the receive folder before the
 * private constructor runs. start() does nothing while the server runs and may be called again
 * once it has stopped.
 */
#include "TransferServerController.h"

#include "state/link/DeviceIdentity.h"
#include "state/link/PairingController.h"
#include "state/store/AppSettingsStore.h"

#include <QDir>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace kivo::state {

Q_LOGGING_CATEGORY(lcServer, "kivo.link.server")

std::unique_ptr<TransferServerController> TransferServerController::create(AppSettingsStore &settings, ChatStore &store,
    PairedDevices &devices, PairingController &pairing, LanLink &link, QString receiveDir, data::Clock clock)
{
    // An id already stored is kept. A new one is saved before the controller exists, so the next
    // launch finds the same id.
    if (settings.settings().deviceId.isEmpty()) {
        if (const auto error = settings.save(settings.settings().copyWith({.deviceId = randomFingerprint()})))
            throw std::runtime_error(error->toStdString());
    }
    if (!QDir().mkpath(receiveDir))
        throw std::runtime_error("cannot create the receive folder " + receiveDir.toStdString());
    return std::unique_ptr<TransferServerController>(
        new TransferServerController(store, devices, pairing, link, std::move(receiveDir),
            kivoDeviceAlias(settings.settings().deviceName), settings.settings().deviceId, std::move(clock)));
}

TransferServerController::TransferServerController(ChatStore &store, PairedDevices &devices, PairingController &pairing,
    LanLink &link, QString receiveDir, QString alias, QString deviceId, data::Clock clock)
    : m_router(store, devices, pairing, std::move(clock)),
      m_link(link),
      m_receiveDir(std::move(receiveDir)),
      m_alias(std::move(alias)),
      m_deviceId(std::move(deviceId)),
      m_port(LanLink::defaultTransferPort())
{
    connect(&m_router, &IncomingRouter::offerRecorded, this, &TransferServerController::offerRecorded);
}

void TransferServerController::start()
{
    if (m_running)
        return;
    m_subscription = m_link.startServer(
        m_alias, m_deviceId, m_port, m_receiveDir,
        [this](const ReceivedFile &file, const FileReceipt &receipt) {
            receipt(m_router.route(file));
            Q_EMIT changed();
        },
        [this](std::optional<QString> error) {
            // A stop without an error leaves m_lastError alone; the last successful start() has
            // cleared it.
            if (error) {
                qCWarning(lcServer) << "receiving server stopped:" << *error;
                m_lastError = error;
            }
            m_running = false;
            Q_EMIT changed();
        });
    // Running only once the server exists: a start that throws can be tried again.
    m_running = true;
    // Cleared only after startServer() has returned, so a start that throws leaves the earlier
    // error readable.
    m_lastError.reset();
    Q_EMIT changed();
}

QCoro::Task<> TransferServerController::updateIdentity(LanIdentity identity)
{
    // An identity with another fingerprint is not this server's, and an unchanged alias is no
    // news: neither emits changed().
    if (identity.fingerprint != m_deviceId || identity.alias == m_alias)
        co_return;
    // Stored even while the server is stopped, so that the next start() uses the new alias.
    m_alias = identity.alias;
    // Renamed in place: a restart would cut every transfer in flight.
    if (m_running)
        m_link.setServerAlias(m_alias);
    Q_EMIT changed();
    co_return;
}

} // namespace kivo::state
