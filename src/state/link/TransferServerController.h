#pragma once

// This device's receiving server: every file a peer pushes becomes a message, and payload files
// are read and acted on instead of being kept.

#include "data/AppDatabase.h"
#include "state/link/LanLink.h"

#include <QHash>
#include <QLoggingCategory>
#include <QObject>

#include <QCoroTask>

#include <memory>

namespace kivo::state {

// Where this module logs; a caller that starts one of its tasks unawaited launches it under this too.
Q_DECLARE_LOGGING_CATEGORY(lcServer)

class AppSettingsStore;
class ChatStore;
class PairingController;

class TransferServerController : public QObject {
    Q_OBJECT

public:
    static constexpr std::int64_t routeLifetimeMs = 120'000;
    // Payloads are small; anything larger is kept as an ordinary file rather than read into memory.
    static constexpr qint64 maxPayloadBytes = 4 * 1024 * 1024;

    // Makes sure the device id exists and creates the receive folder. Throws std::runtime_error
    // when either fails.
    static std::unique_ptr<TransferServerController> create(AppSettingsStore &settings, ChatStore &store,
        PairingController &pairing, LanLink &link, QString receiveDir, data::Clock clock = data::systemClock());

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
    struct PendingFileRoute {
        QString channelName;
        QString from;
        QString alias;
        std::int64_t createdAtMs = 0;
        bool burnAfterRead = false;
    };

    TransferServerController(ChatStore &store, PairingController &pairing, LanLink &link, QString receiveDir,
        QString alias, QString deviceId, data::Clock clock);
    void onFile(const ReceivedFile &file);
    void inlineTextTransfer(const ReceivedFile &file);
    void recordAsPlainFile(const ReceivedFile &file);

    ChatStore &m_store;
    PairingController &m_pairing;
    LanLink &m_link;
    QString m_receiveDir;
    QString m_alias;
    QString m_deviceId;
    std::uint16_t m_port;
    data::Clock m_now;
    QHash<QString, PendingFileRoute> m_pendingRoutes;
    LinkSubscription m_subscription;
    bool m_running = false;
    std::optional<QString> m_lastError;
};

} // namespace kivo::state
