#pragma once

// What a user or a script can do to a channel: create or edit it, choose the devices it syncs to,
// announce it to them, delete it, and plan an export of its files. The window, the headless console
// and the automation API all come here, so a channel made in any of them is the same channel.

#include "state/actions/ChannelExport.h"
#include "state/store/ChatStore.h"

#include <QStringList>

#include <cstdint>
#include <optional>

namespace kivo::state {

class SendActions;

// A channel as the channel dialog (or a script) describes it. The retention value is ignored unless a
// retention kind is chosen.
struct ChannelDraft {
    // Absent for a new channel.
    std::optional<std::int64_t> id;
    QString name;
    ChannelOptions options;
};

// Where an export goes and what it holds.
struct ExportPlan {
    QString target;
    QList<ArchiveEntry> entries;
};

class ChannelActions {
public:
    ChannelActions(ChatStore &store, SendActions &send);

    // Creates or updates the channel and announces it to its sync targets, so that they create it too.
    // Nothing is stored when the trimmed name is blank; the channel's id otherwise.
    std::optional<std::int64_t> save(ChannelDraft draft);
    // Replaces the devices a channel syncs to, and announces the channel to them.
    bool setSyncTargets(std::int64_t id, const QStringList &targets);
    void setSyncEnabled(std::int64_t id, bool enabled);
    // Announces the channel to its sync targets again; false for an unknown channel.
    bool announce(std::int64_t id);
    void remove(std::int64_t id);

    // "<safe channel name>.zip".
    QString suggestedArchiveName(std::int64_t id) const;
    // What exporting the channel's files to `chosenPath` writes; nothing when none of its files is on this disk.
    std::optional<ExportPlan> planExport(std::int64_t id, const QString &chosenPath) const;

private:
    ChatStore &m_store;
    SendActions &m_send;
};

} // namespace kivo::state
