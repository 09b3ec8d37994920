/*
 * Stores what is sent first and queues it second, so that the outbox is handed only ids the store
 * has given out. Both sends read the channel back from the store for its name and sync targets,
 * and pairedTargets() narrows those targets before anything is queued. An announcement stores no
 * message and goes straight to the outbox.
 */
#include "SendActions.h"

#include "state/link/DiscoveryController.h"
#include "state/link/OutboxController.h"
#include "state/link/PairedDevices.h"
#include "state/store/ChatStore.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace kivo::state {

SendActions::SendActions(
    ChatStore &store, PairedDevices &devices, DiscoveryController &discovery, OutboxController &outbox, QObject *parent)
    : QObject(parent), m_store(store), m_devices(devices), m_discovery(discovery), m_outbox(outbox)
{ }

QStringList SendActions::pairedTargets(const QStringList &syncTargets)
{
    QStringList paired;
    for (const QString &target : data::distinctTargets(syncTargets)) {
        if (m_devices.isPaired(target))
            paired.append(target);
    }
    return paired;
}

std::int64_t SendActions::sendText(std::int64_t channelId, const QString &text)
{
    const std::int64_t id = m_store.addOutgoingText(channelId, text);
    // A negative id means that no message was stored, so there is nothing to queue under it.
    if (id < 0)
        return id;
    const auto channel = m_store.findChannel(channelId);
    m_outbox.enqueueText(id, channel->name, pairedTargets(channel->syncTargets));
    return id;
}

int SendActions::sendFiles(std::int64_t channelId, const QStringList &paths, bool burnAfterRead)
{
    const bool anyFile
        = std::any_of(paths.cbegin(), paths.cend(), [](const QString &p) { return QFileInfo(p).isFile(); });
    // Checked before a channel is chosen, so that dropping nothing but folders does not create the
    // Transfers channel.
    if (!anyFile)
        return 0;
    if (channelId < 0)
        channelId = m_store.ensureTransfersChannel();
    const QList<std::int64_t> stored = m_store.addOutgoingFiles(channelId, paths, burnAfterRead);
    if (stored.isEmpty())
        return 0;
    const auto channel = m_store.findChannel(channelId);

    QStringList recipients = pairedTargets(channel->syncTargets);
    QSet<QString> inReach;
    // Adds the paired devices in reach that are not sync targets. With paired targets A and B, and
    // B, C and an unpaired D in reach, recipients becomes A, B, C while inReach holds B, C, D.
    for (const LanDevice &device : m_discovery.devices()) {
        inReach.insert(device.fingerprint);
        if (!recipients.contains(device.fingerprint) && m_devices.isPaired(device.fingerprint))
            recipients.append(device.fingerprint);
    }
    for (const std::int64_t messageId : stored)
        m_outbox.enqueueFile(messageId, channel->name, recipients, inReach);
    return int(stored.size());
}

bool SendActions::announceChannel(std::int64_t channelId)
{
    const auto channel = m_store.findChannel(channelId);
    if (!channel)
        return false;
    m_outbox.announceChannel(channelId, channel->name, pairedTargets(channel->syncTargets));
    return true;
}

} // namespace kivo::state
