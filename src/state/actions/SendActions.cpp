#include "SendActions.h"

#include "state/link/DiscoveryController.h"
#include "state/link/OutboxController.h"
#include "state/link/SentinelTransport.h"
#include "state/store/ChatStore.h"

#include "state/Tasks.h"

#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcActions, "kivo.actions")

namespace kivo::state {

SendActions::SendActions(
    ChatStore &store, DiscoveryController &discovery, OutboxController &outbox, LanLink &link, QObject *parent)
    : QObject(parent), m_store(store), m_discovery(discovery), m_outbox(outbox), m_link(link)
{ }

std::int64_t SendActions::sendText(const QString &text)
{
    const std::int64_t id = m_store.sendText(text);
    if (id < 0)
        return id;
    if (const auto channel = m_store.selectedChannel())
        m_outbox.enqueueText(channel->name, channel->syncTargets, text.trimmed());
    return id;
}

int SendActions::sendFiles(const QStringList &paths, bool burnAfterRead)
{
    const int stored = m_store.sendFiles(paths, burnAfterRead);
    if (stored == 0)
        return 0;
    const auto channel = m_store.selectedChannel();
    const QString channelName = channel ? channel->name : QString();
    const QList<LanDevice> online = m_discovery.devices();

    QList<LanDevice> pairedOnline;
    QSet<QString> onlineFingerprints;
    for (const LanDevice &device : online) {
        onlineFingerprints.insert(device.fingerprint);
        if (m_store.isDevicePaired(device.fingerprint))
            pairedOnline.append(device);
    }
    if (!pairedOnline.isEmpty())
        launch(sendFilesToTargets(paths, pairedOnline, m_discovery.identity(), burnAfterRead, channelName), lcActions(),
            "sending files to devices in reach");

    QStringList offline;
    if (channel) {
        for (const QString &target : channel->syncTargets) {
            if (!onlineFingerprints.contains(target))
                offline.append(target);
        }
    }
    if (!offline.isEmpty()) {
        for (const QString &path : paths)
            m_outbox.enqueueFile(burnAfterRead, channelName, path, offline);
    }
    return stored;
}

QCoro::Task<> SendActions::sendFilesToTargets(
    QStringList paths, QList<LanDevice> devices, LanIdentity identity, bool burnAfterRead, QString channelName)
{
    const QString channel = channelName.trimmed();
    for (const QString &path : paths) {
        const QFileInfo info(path);
        if (!info.isFile())
            continue;
        const QString name = info.fileName();
        const std::int64_t size = info.size();
        for (const LanDevice &device : devices) {
            const QString pin = m_store.pinnedCertificate(device.fingerprint);
            // The announcement tells the receiver which channel the file belongs to.
            if (!channel.isEmpty() || burnAfterRead)
                co_await within(this,
                    sendFileAnnounce(
                        m_link, burnAfterRead, channel, identity, device.ip, name, device.port, size, pin));
            const SendResult sent = co_await m_link.sendFile(device.ip, device.port, identity, path, pin).within(this);
            if (sent.error)
                qCWarning(lcActions) << "pushing" << name << "to" << device.fingerprint << "failed:" << *sent.error;
        }
    }
}

} // namespace kivo::state
