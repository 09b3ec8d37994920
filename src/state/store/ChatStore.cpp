/*
 * Stands between the database and its listeners, with the channels also held in memory for
 * lookups. An operation changes the database, collects what it touched in m_pending and ends in
 * publish(), which turns the collected notes into signals. Texts, files and offers from peers
 * share recordIncoming(), which finds the channel, stores the message together with its delivery
 * mark and then announces it. Helpers such as sharedChannelId() and addPeerChannel() do not
 * publish, so that their callers can announce a channel and its first message together. Retention
 * runs at construction and then on a timer.
 */
#include "ChatStore.h"

#include "platform/AppFolders.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <algorithm>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcStore, "kivo.store")

namespace kivo::state {

namespace {

// Missing, empty and whitespace-only text all become nothing, so that callers can add a fallback
// with value_or(). "  Notes " comes back as "Notes".
std::optional<QString> nonBlankTrimmed(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

QString peerLabel(const std::optional<QString> &senderName)
{
    return nonBlankTrimmed(senderName).value_or(ChatStore::lanDevicePeer);
}

} // namespace

// Throws DatabaseError when the folder cannot be made private; the database is not opened in that
// case.
std::unique_ptr<data::AppDatabase> openDatabase(const QString &folder, data::Clock clock)
{
    // Every message, note and offer token lives here, and home folders are often open to every local user.
    if (!platform::makePrivateFolder(folder))
        throw data::DatabaseError("cannot create the folder " + folder.toStdString());
    return std::make_unique<data::AppDatabase>(
        data::AppDatabase::open(QDir(folder).filePath(u"kivo.sqlite"_s), std::move(clock)));
}

ChatStore::ChatStore(data::AppDatabase &db, data::Clock clock) : m_db(db), m_clock(std::move(clock))
{
    m_db.applyRetentionToAll();
    reloadChannels();
    // A file handed to another application waits a while before it goes; a quit in between left it behind.
    removeBurnedFiles(m_clock());
    // Nobody listens yet: the first state is read, not announced.
    m_pending = {};
    m_retentionTimer.setInterval(retentionSweepMs);
    connect(&m_retentionTimer, &QTimer::timeout, this, [this] {
        // Nobody awaits the timer: a failure is logged here rather than escaping the event loop.
        try {
            sweepRetention();
        } catch (const data::DatabaseError &error) {
            qCWarning(lcStore) << "retention sweep failed:" << error.what();
        }
    });
    m_retentionTimer.start();
}

QString ChatStore::textTransferFileName()
{
    // Two 32-bit words are 8 bytes and so 16 hex digits, as in kivo-text-0123456789abcdef.kivotxt.
    // The random part keeps two texts from sharing a file name.
    quint32 words[2];
    QRandomGenerator::system()->fillRange(words);
    const QByteArray hex = QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex();
    return u"kivo-text-"_s + QString::fromLatin1(hex) + u".kivotxt"_s;
}

bool ChatStore::isTextTransfer(const QString &fileName)
{
    // Must match the ends that textTransferFileName() writes. The part between them is not
    // checked.
    return fileName.startsWith(u"kivo-text-"_s) && fileName.endsWith(u".kivotxt"_s);
}

// Returns a copy, so the result outlives a later reload of the channel list.
std::optional<Channel> ChatStore::findChannel(std::int64_t id) const
{
    const auto it = std::find_if(m_channels.cbegin(), m_channels.cend(), [id](const Channel &c) { return c.id == id; });
    if (it == m_channels.cend())
        return std::nullopt;
    return *it;
}

std::optional<Channel> ChatStore::findChannelNamed(const QString &name) const
{
    const auto it
        = std::find_if(m_channels.cbegin(), m_channels.cend(), [&name](const Channel &c) { return c.name == name; });
    if (it == m_channels.cend())
        return std::nullopt;
    return *it;
}

// The date in this device's time zone, taken from the injected clock rather than the system's.
QDate ChatStore::today() const { return QDateTime::fromMSecsSinceEpoch(m_clock()).date(); }

void ChatStore::publish()
{
    // Taken out before the first signal: a listener that calls back into the store collects into a
    // fresh record, and its own publish() does not repeat these changes.
    PendingChanges changes = std::exchange(m_pending, {});
    // A count rather than a flag, because such a nested publish() may end while this one is still
    // running. The guard lowers it again even when a listener throws.
    ++m_publishing;
    const auto done = qScopeGuard([this] { --m_publishing; });
    if (changes.channels)
        Q_EMIT channelsChanged();
    if (!changes.added.isEmpty())
        Q_EMIT messagesAdded(changes.added);
    // anyChannel covers the others: channels 3 and 7 noted along with it give one signal instead
    // of three.
    if (changes.changedChannels.contains(anyChannel))
        changes.changedChannels = {anyChannel};
    for (const std::int64_t channelId : std::as_const(changes.changedChannels))
        Q_EMIT messagesChanged(channelId);
    if (changes.favorites)
        Q_EMIT favoritesChanged();
    // Follows each publish, even one with nothing collected, and comes after the specific signals.
    Q_EMIT changed();
}

void ChatStore::noteAdded(std::int64_t messageId)
{
    // Read back rather than assembled here, so that listeners see exactly what a later read returns.
    if (auto added = m_db.message(messageId))
        m_pending.added.append(std::move(*added));
}

void ChatStore::noteChanged(std::int64_t channelId)
{
    if (!m_pending.changedChannels.contains(channelId))
        m_pending.changedChannels.append(channelId);
}

void ChatStore::noteMessageChanged(std::int64_t messageId)
{
    const auto message = m_db.message(messageId);
    // A message that is gone (or burnt) no longer says where it was.
    noteChanged(message ? message->channelId : anyChannel);
}

// --- Channels ---

std::int64_t ChatStore::createChannel(const QString &name, const ChannelOptions &options)
{
    // A channel made here lifts an earlier dismissal of its name; otherwise sharedChannelId()
    // would go on refusing what peers share into it.
    m_db.undismissChannelName(name);
    const std::int64_t id = m_db.createChannel(
        name, options.avatarPath, options.publicApi, options.retention, options.retentionValue, options.syncTargets);
    reloadChannels();
    publish();
    return id;
}

void ChatStore::updateChannel(std::int64_t id, const std::optional<QString> &avatarPath, const QString &name,
    bool publicApi, RetentionKind retention, std::optional<std::int64_t> retentionValue, const SyncTargets &syncTargets)
{
    m_db.updateChannel(id, avatarPath, name, publicApi, retention, retentionValue, syncTargets);
    reloadChannels();
    // Looked up after the reload, so that the new retention rule is applied and not the old one.
    // Messages and favourites are announced only when the rule affected something.
    if (const auto channel = findChannel(id); channel && m_db.applyRetention(*channel) > 0) {
        noteChanged(id);
        m_pending.favorites = true;
    }
    publish();
}

void ChatStore::deleteChannel(std::int64_t id)
{
    // The name is needed before the channel goes. Recording it as dismissed keeps a peer's next
    // ordinary share from bringing the channel back.
    if (const auto channel = findChannel(id))
        m_db.dismissChannelName(channel->name);
    m_db.deleteChannel(id);
    reloadChannels();
    noteChanged(id);
    m_pending.favorites = true;
    publish();
}

void ChatStore::applyRetention(std::int64_t channelId)
{
    const auto channel = findChannel(channelId);
    // A result of 0 means that nothing was affected, so listeners are not disturbed.
    if (!channel || m_db.applyRetention(*channel) == 0)
        return;
    noteChanged(channelId);
    m_pending.favorites = true;
    publish();
}

void ChatStore::setChannelSyncEnabled(std::int64_t id, bool enabled)
{
    m_db.setChannelSyncEnabled(id, enabled);
    reloadChannels();
    publish();
}

// The publishing form of sharedChannelId(), for callers without a message to announce. It returns
// -1 for a dismissed name unless the share is explicit.
std::int64_t ChatStore::ensureSharedChannel(
    const QString &channelName, const QString &senderFingerprint, bool explicitShare)
{
    const std::int64_t id = sharedChannelId(channelName, senderFingerprint, explicitShare);
    if (m_pending.channels)
        publish();
    return id;
}

// Finds or creates the channel a peer names and adds the sender to its sync targets. A blank name
// stands for the "Received" channel, and -1 means that the user's deletion holds. Changes are left
// unannounced for the caller.
std::int64_t ChatStore::sharedChannelId(
    const QString &channelName, const QString &senderFingerprint, bool explicitShare)
{
    const QString name = nonBlankTrimmed(channelName).value_or(receivedChannel);
    if (m_db.dismissedChannelNames().contains(name)) {
        // The user deleted this channel; only an explicit share may bring it back.
        if (!explicitShare)
            return -1;
        m_db.undismissChannelName(name);
    }
    const auto existing = findChannelNamed(name);
    const std::int64_t id = existing ? existing->id : addPeerChannel(name);
    // Looked up again because a channel just created is not in `existing`; addPeerChannel() has
    // reloaded the list by now.
    const auto channel = findChannel(id);
    // Keeps each fingerprint in the list once, and spares a write and a reload for each further
    // item from a known sender.
    if (channel && !senderFingerprint.isEmpty() && !channel->syncTargets.contains(senderFingerprint)) {
        m_db.setChannelSyncTargets(id, channel->syncTargets + QStringList {senderFingerprint});
        reloadChannels();
    }
    return id;
}

std::int64_t ChatStore::addPeerChannel(const QString &name)
{
    // Starts without retention, public access or sync targets; sharedChannelId() adds the sender
    // afterwards.
    const std::int64_t id = m_db.createChannel(name, std::nullopt, false, RetentionKind::none, std::nullopt, {});
    reloadChannels();
    return id;
}

std::int64_t ChatStore::ensureTransfersChannel()
{
    if (const auto existing = findChannelNamed(transfersChannel))
        return existing->id;
    // createChannel() publishes by itself and lifts a dismissal of the name, so neither is done
    // here.
    return createChannel(transfersChannel);
}

// --- Content from this device ---

std::int64_t ChatStore::addOutgoingText(std::int64_t channelId, const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || !findChannel(channelId))
        return -1;
    const std::int64_t id = m_db.addMessage(trimmed, channelId, data::classifyText(trimmed), true);
    noteAdded(id);
    publish();
    return id;
}

QList<std::int64_t> ChatStore::addOutgoingFiles(std::int64_t channelId, const QStringList &paths, bool burnAfterRead)
{
    QList<QFileInfo> files;
    // Folders and missing paths are skipped silently. The returned ids can therefore be fewer than
    // the paths and need not line up with them by position.
    for (const QString &path : paths) {
        QFileInfo info(path);
        if (info.isFile())
            files.append(info);
    }
    if (files.isEmpty() || !findChannel(channelId))
        return {};
    QList<std::int64_t> ids;
    // A message without its attachment would show a file that is not there: all of them or none.
    auto transaction = m_db.transaction();
    for (const QFileInfo &file : files) {
        const QString name = file.fileName();
        // Only burn-after-read files are given a peer label, automationBurnPeer; other outgoing
        // files have none.
        const std::int64_t messageId = m_db.addMessage(name, channelId, data::classifyFileName(name), true,
            burnAfterRead, burnAfterRead ? std::optional(automationBurnPeer) : std::nullopt);
        m_db.addAttachment(name, messageId, file.size(), file.absoluteFilePath());
        ids.append(messageId);
    }
    transaction.commit();
    // Noted only after the commit: if adding a file throws, m_pending holds no message that was
    // never stored.
    for (const std::int64_t id : std::as_const(ids))
        noteAdded(id);
    publish();
    return ids;
}

std::int64_t ChatStore::addAutomationBriefing(std::int64_t channelId, const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || !findChannel(channelId))
        return -1;
    // Stored as plain text whatever it contains, without the classifyText() that addOutgoingText()
    // applies.
    const std::int64_t id = m_db.addMessage(trimmed, channelId, MessageKind::text, true, false, automationPeer);
    noteAdded(id);
    publish();
    return id;
}

// --- Content from peers ---

bool ChatStore::hasReceived(const QString &senderFingerprint, const QString &itemId)
{
    // Without both a fingerprint and an item id, nothing counts as received. recordIncoming()
    // follows the same rule and marks nothing then.
    return !senderFingerprint.isEmpty() && !itemId.isEmpty() && m_db.deliveries().isReceived(senderFingerprint, itemId);
}

// `findTarget` gives the channel id, negative to refuse the item; `store` adds the message to that
// channel and returns its id. The result is the message id, or -1 when refused.
template <typename Target, typename Store>
std::int64_t ChatStore::recordIncoming(
    Target findTarget, Store store, const QString &sender, const std::optional<QString> &item)
{
    // Runs before the transaction begins, so a channel created here stays even when storing the
    // message throws.
    const std::int64_t channelId = findTarget();
    if (channelId < 0) {
        if (m_pending.channels)
            publish();
        return -1;
    }
    auto transaction = m_db.transaction();
    const std::int64_t messageId = store(channelId);
    // Marked in the same transaction as the message. Were the two apart, a failure between them
    // could leave a stored item unmarked, and a repeated delivery would be stored twice.
    if (item && !item->isEmpty() && !sender.isEmpty())
        m_db.deliveries().markReceived(sender, *item, messageId);
    transaction.commit();
    noteAdded(messageId);
    publish();
    return messageId;
}

// The place for files and offers that name no channel. Unlike sharedChannelId(), it adds no sync
// target.
std::int64_t ChatStore::receivedChannelId()
{
    // Received content needs a place even when the user deleted "Received" before: it comes back.
    if (const auto existing = findChannelNamed(receivedChannel))
        return existing->id;
    m_db.undismissChannelName(receivedChannel);
    return addPeerChannel(receivedChannel);
}

std::int64_t ChatStore::recordIncomingText(const std::optional<QString> &channelName,
    const std::optional<QString> &senderName, const QString &senderFingerprint, const QString &text,
    const std::optional<QString> &itemId)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return -1;
    return recordIncoming(
        [&] { return sharedChannelId(nonBlankTrimmed(channelName).value_or(receivedChannel), senderFingerprint); },
        [&](std::int64_t channelId) {
            return m_db.addMessage(trimmed, channelId, data::classifyText(trimmed), false, false, peerLabel(senderName),
                senderFingerprint);
        },
        senderFingerprint, itemId);
}

std::int64_t ChatStore::recordIncomingFile(
    const QString &fileName, const QString &localPath, std::int64_t size, const IncomingFile &from)
{
    // A blank channel name counts as none. A missing fingerprint is passed on as an empty one,
    // which adds no sync target and leaves the delivery unmarked.
    const auto channelName = nonBlankTrimmed(from.channelName);
    return recordIncoming(
        [&] {
            return channelName ? sharedChannelId(*channelName, from.senderFingerprint.value_or(QString()))
                               : receivedChannelId();
        },
        [&](std::int64_t channelId) {
            const std::int64_t messageId = m_db.addMessage(fileName, channelId, data::classifyFileName(fileName), false,
                from.burnAfterRead, peerLabel(from.peer), from.senderFingerprint);
            m_db.addAttachment(fileName, messageId, size, localPath);
            return messageId;
        },
        from.senderFingerprint.value_or(QString()), from.itemId);
}

std::int64_t ChatStore::recordIncomingOffer(const IncomingOffer &offer)
{
    const auto channelName = nonBlankTrimmed(offer.channelName);
    return recordIncoming(
        [&] { return channelName ? sharedChannelId(*channelName, offer.senderFingerprint) : receivedChannelId(); },
        [&](std::int64_t channelId) {
            const std::int64_t messageId
                = m_db.addMessage(offer.fileName, channelId, data::classifyFileName(offer.fileName), false,
                    offer.burnAfterRead, peerLabel(offer.senderName), offer.senderFingerprint);
            // There is no local path yet: the file has only been offered. The hash, offer id and
            // token are stored with it, and markOfferDownloaded() supplies the path later.
            m_db.addAttachment(
                offer.fileName, messageId, offer.size, std::nullopt, offer.sha256, offer.offerId, offer.offerToken);
            return messageId;
        },
        offer.senderFingerprint, offer.itemId);
}

void ChatStore::markOfferDownloaded(std::int64_t messageId, const QString &localPath)
{
    m_db.markAttachmentDownloaded(messageId, localPath);
    noteMessageChanged(messageId);
    publish();
}

// --- Messages ---

void ChatStore::markMessageRead(std::int64_t messageId)
{
    // Read first: a burnt message can no longer say which channel it was in.
    noteMessageChanged(messageId);
    m_db.markMessageRead(messageId);
    m_pending.favorites = true;
    publish();
}

void ChatStore::deleteMessage(std::int64_t messageId)
{
    // Noted before the deletion, as the channel is read from the message itself.
    noteMessageChanged(messageId);
    m_db.deleteMessage(messageId);
    m_pending.favorites = true;
    publish();
}

void ChatStore::setNote(std::int64_t messageId, const QString &text)
{
    // Blank text is passed on as no note at all, so clearing the field removes the note.
    m_db.setNote(messageId, nonBlankTrimmed(text));
    noteMessageChanged(messageId);
    publish();
}

void ChatStore::toggleFavorite(std::int64_t messageId)
{
    m_db.toggleFavorite(messageId);
    noteMessageChanged(messageId);
    m_pending.favorites = true;
    publish();
}

// --- Retention ---

void ChatStore::removeBurnedFiles(std::int64_t readAtOrBefore)
{
    // A file that is already gone is passed over, and one that cannot be removed is logged without
    // stopping the rest.
    for (const QString &path : m_db.burnedFilePaths(readAtOrBefore))
        if (QFileInfo(path).isFile() && !QFile::remove(path))
            qCWarning(lcStore) << "cannot remove the burnt file" << path;
}

void ChatStore::sweepRetention()
{
    // Files opened more recently are still being read by the application they were handed to.
    removeBurnedFiles(m_clock() - handedOffBurnDelayMs);
    // Removing burnt files alone is not announced; only a retention run that affected messages is.
    if (m_db.applyRetentionToAll() == 0)
        return;
    // The sweep returns a count and not the channels concerned, so listeners are told that any of
    // them may have changed.
    noteChanged(anyChannel);
    m_pending.favorites = true;
    publish();
}

} // namespace kivo::state
