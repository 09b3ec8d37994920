#pragma once

// The two ways content leaves this device from the user's hands (composer, drops, the headless
// console): stored in the selected channel, then pushed at once to paired devices in reach and
// queued in the outbox for the channel's other devices, and for those in reach that failed to take it.

#include "state/link/LanLink.h"

#include <QObject>
#include <QStringList>

#include <QCoroTask>

namespace kivo::state {

class ChatStore;
class DiscoveryController;
class OutboxController;

class SendActions : public QObject {
    Q_OBJECT

public:
    SendActions(ChatStore &store, DiscoveryController &discovery, OutboxController &outbox, LanLink &link,
        QObject *parent = nullptr);

    // The stored message id, or -1 when nothing was stored.
    std::int64_t sendText(const QString &text);
    // The number of files stored.
    int sendFiles(const QStringList &paths, bool burnAfterRead = false);

private:
    QCoro::Task<> sendFilesToTargets(QStringList paths, QList<LanDevice> devices, QStringList syncTargets,
        LanIdentity identity, bool burnAfterRead, QString channelName);

    ChatStore &m_store;
    DiscoveryController &m_discovery;
    OutboxController &m_outbox;
    LanLink &m_link;
};

} // namespace kivo::state
