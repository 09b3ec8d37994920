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
    const QStringList syncTargets = channel ? channel->syncTargets : QStringList();
    if (!pairedOnline.isEmpty())
        launch(sendFilesToTargets(paths, pairedOnline, syncTargets, m_discovery.identity(), burnAfterRead, channelName),
            lcActions(), "sending files to devices in reach");

    QStringList offline;
    for (const QString &target : syncTargets) {
        if (!onlineFingerprints.contains(target))
            offline.append(target);
    }
    if (!offline.isEmpty()) {
        for (const QString &path : paths)
            m_outbox.enqueueFile(burnAfterRead, channelName, path, offline);
    }
    return stored;
}

QCoro::Task<> SendActions::sendFilesToTargets(QStringList paths, QList<LanDevice> devices, QStringList syncTargets,
    LanIdentity identity, bool burnAfterRead, QString channelName)
{
    for (const QString &path : paths) {
        const QFileInfo info(path);
        if (!info.isFile())
            continue;
        const QString name = info.fileName();
        for (const LanDevice &device : devices) {
            const QString pin = m_store.pinnedCertificate(device.fingerprint);
            const SendResult sent = co_await within(
                this, pushAnnouncedFile(m_link, identity, device, path, channelName, burnAfterRead, pin));
            if (sent.ok())
                continue;
            qCWarning(lcActions) << "pushing" << name << "to" << device.fingerprint << "failed:" << *sent.error;
            // The device was listed but did not take the file (it just left, or went away mid-push):
            // a sync target gets it from the outbox once it is back.
            if (syncTargets.contains(device.fingerprint))
                m_outbox.enqueueFile(burnAfterRead, channelName, path, {device.fingerprint});
        }
    }
}

} // namespace kivo::state
