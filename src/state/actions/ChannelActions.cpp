/*
 * Applies channel edits to the store and, after writing a channel or its target list, has
 * SendActions announce it. The write comes first because the announcement is given nothing but the
 * channel's id. Switching sync and deleting call the store alone. The export methods only read,
 * and prepare a file name or a list of entries without writing an archive.
 */
#include "ChannelActions.h"

#include "state/actions/SendActions.h"

namespace kivo::state {

using data::distinctTargets;

ChannelActions::ChannelActions(ChatStore &store, SendActions &send) : m_store(store), m_send(send) { }

std::optional<std::int64_t> ChannelActions::save(ChannelDraft draft)
{
    draft.name = draft.name.trimmed();
    if (draft.name.isEmpty())
        return std::nullopt;
    ChannelOptions &options = draft.options;
    // Drops a value left over from an earlier choice, so the store is not given a retention value
    // without a kind.
    if (options.retention == RetentionKind::none)
        options.retentionValue.reset();
    options.syncTargets = distinctTargets(options.syncTargets);

    const std::int64_t id = draft.id ? *draft.id : m_store.createChannel(draft.name, options);
    if (draft.id)
        m_store.updateChannel(id, options.avatarPath, draft.name, options.publicApi, options.retention,
            options.retentionValue, options.syncTargets);
    m_send.announceChannel(id);
    return id;
}

bool ChannelActions::setSyncTargets(std::int64_t id, const QStringList &targets)
{
    const auto channel = m_store.findChannel(id);
    if (!channel)
        return false;
    const QStringList wanted = distinctTargets(targets);
    // The update takes the whole set of fields, so the others are passed back as just read and
    // only the targets change.
    m_store.updateChannel(id, channel->avatarPath, channel->name, channel->publicApi, channel->retentionKind,
        channel->retentionValue, wanted);
    m_send.announceChannel(id);
    return true;
}

void ChannelActions::setSyncEnabled(std::int64_t id, bool enabled) { m_store.setChannelSyncEnabled(id, enabled); }

bool ChannelActions::announce(std::int64_t id) { return m_send.announceChannel(id); }

void ChannelActions::remove(std::int64_t id) { m_store.deleteChannel(id); }

QString ChannelActions::suggestedArchiveName(std::int64_t id) const
{
    const auto channel = m_store.findChannel(id);
    // An unknown id gives an empty name, which ends up as "channel.zip".
    return safeExportName(channel ? channel->name : QString()) + QStringLiteral(".zip");
}

std::optional<ExportPlan> ChannelActions::planExport(std::int64_t id, const QString &chosenPath) const
{
    ExportPlan plan {withZipSuffix(chosenPath), archiveEntries(m_store.attachmentsForChannel(id))};
    if (plan.entries.isEmpty())
        return std::nullopt;
    return plan;
}

} // namespace kivo::state
