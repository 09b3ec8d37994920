#pragma once

// This device's receiving server: it runs the link's server under this device's alias and hands every file a peer
// pushes to the IncomingRouter, telling the sender the outcome only once the file has been dealt with.

#include "data/AppDatabase.h"
#include "state/link/IncomingRouter.h"
#include "state/link/LanLink.h"

#include <QLoggingCategory>
#include <QObject>

#include <QCoroTask>

#include <memory>

namespace kivo::state {

// Where this module logs; a caller that starts one of its tasks unawaited launches it under this too.
Q_DECLARE_LOGGING_CATEGORY(lcServer)

class AppSettingsStore;
class ChatStore;
class PairedDevices;
class PairingController;

class TransferServerController : public QObject {
    Q_OBJECT

public:
    // Makes sure the device id exists and creates the receive folder. Throws std::runtime_error
    // when either fails.
    static std::unique_ptr<TransferServerController> create(AppSettingsStore &settings, ChatStore &store,
        PairedDevices &devices, PairingController &pairing, LanLink &link, QString receiveDir,
        data::Clock clock = data::systemClock());

    const QString &receiveDir() const { return m_receiveDir; }
    const QString &alias() const { return m_alias; }
    const QString &deviceId() const { return m_deviceId; }
    std::uint16_t port() const { return m_port; }
    bool running() const { return m_running; }
    const std::optional<QString> &lastError() const { return m_lastError; }

    void start();
    QCoro::Task<> updateIdentity(LanIdentity identity);

Q_SIGNALS:
    void changed();
    // A paired device offered a file; its message is now a pending offer.
    void offerRecorded(std::int64_t messageId);

private:
    TransferServerController(ChatStore &store, PairedDevices &devices, PairingController &pairing, LanLink &link,
        QString receiveDir, QString alias, QString deviceId, data::Clock clock);

    IncomingRouter m_router;
    LanLink &m_link;
    QString m_receiveDir;
    QString m_alias;
    QString m_deviceId;
    std::uint16_t m_port;
    LinkSubscription m_subscription;
    bool m_running = false;
    std::optional<QString> m_lastError;
};

} // namespace kivo::state
