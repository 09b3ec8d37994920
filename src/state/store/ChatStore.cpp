#include "ChatStore.h"

#include "platform/AppFolders.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRandomGenerator>

#include <algorithm>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcStore, "kivo.store")

namespace kivo::state {

namespace {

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

std::unique_ptr<ChatStore> ChatStore::open(const QString &folder, data::Clock clock)
{
    // Every message, note and offer token lives here, and home folders are often open to every local user.
    if (!platform::makePrivateFolder(folder))
        throw data::DatabaseError("cannot create the folder " + folder.toStdString());
    data::AppDatabase db = data::AppDatabase::open(QDir(folder).filePath(u"kivo.sqlite"_s), clock);
    return std::make_unique<ChatStore>(std::move(db), std::move(clock));
}

ChatStore::ChatStore(data::AppDatabase db, data::Clock clock) : m_db(std::move(db)), m_clock(std::move(clock))
{
    reloadChannels();
    if (m_db.applyRetentionToAll() > 0)
        reloadChannels();
    // A file handed to another application waits a while before it goes; a quit in between left it behind.
    removeBurnedFiles(m_clock());
    if (!m_channels.isEmpty()) {
        m_selectedId = m_channels.front().id;
        reloadMessages();
    }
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
    quint32 words[2];
    QRandomGenerator::system()->fillRange(words);
    const QByteArray hex = QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex();
    return u"kivo-text-"_s + QString::fromLatin1(hex) + u".kivotxt"_s;
}

bool ChatStore::isTextTransfer(const QString &fileName)
{
    return fileName.startsWith(u"kivo-text-"_s) && fileName.endsWith(u".kivotxt"_s);
}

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

std::optional<Channel> ChatStore::selectedChannel() const
{
    return m_selectedId ? findChannel(*m_selectedId) : std::nullopt;
}

void ChatStore::reloadMessages()
{
    m_channelMessages = m_selectedId ? m_db.messages(*m_selectedId, m_filters) : QList<Message>();
    applySearch();
}

bool ChatStore::matchesSearch(const Message &message, const QString &query)
{
    return message.body.contains(query, Qt::CaseInsensitive)
        || (message.note && message.note->contains(query, Qt::CaseInsensitive));
}

void ChatStore::applySearch()
{
    const QString query = m_search.trimmed().toLower();
    m_messages = m_channelMessages;
    if (!query.isEmpty())
        m_messages.removeIf([&query](const Message &m) { return !matchesSearch(m, query); });
    m_pending.messagesReset = true;
}

QDate ChatStore::today() const { return QDateTime::fromMSecsSinceEpoch(m_clock()).date(); }

void ChatStore::setSelected(std::optional<std::int64_t> id)
{
    if (m_selectedId == id)
        return;
    m_selectedId = id;
    m_pending.selection = true;
}

void ChatStore::publish()
{
    const PendingChanges changes = std::exchange(m_pending, {});
    if (changes.channels)
        Q_EMIT channelsChanged();
    if (changes.selection)
        Q_EMIT selectionChanged();
    if (changes.messagesReset)
        Q_EMIT messagesReset();
    else if (changes.appended > 0)
        Q_EMIT messagesAppended(changes.appended);
    if (changes.favorites)
        Q_EMIT favoritesChanged();
    if (changes.devices)
        Q_EMIT devicesChanged();
    Q_EMIT changed();
}

void ChatStore::showAddedMessage(std::int64_t messageId)
{
    // The store is the only writer and every operation reloads what it touched, so the list
    // read last is current; a message that sorts last can be appended instead of re-reading the
    // whole channel. Anything else (a clock that went back) takes the full reload.
    if (!m_selectedId)
        return;
    const auto added = m_db.message(messageId);
    if (!added || added->channelId != *m_selectedId)
        return;
    if (!m_filters.empty() && std::find(m_filters.cbegin(), m_filters.cend(), added->kind) == m_filters.cend())
        return;
    if (!m_channelMessages.isEmpty() && added->createdAtMs < m_channelMessages.back().createdAtMs) {
        reloadMessages();
        return;
    }
    m_channelMessages.append(*added);
    const QString query = m_search.trimmed().toLower();
    if (!query.isEmpty() && !matchesSearch(*added, query))
        return;
    m_messages.append(*added);
    ++m_pending.appended;
}

// --- Channels ---

std::int64_t ChatStore::createChannel(const QString &name, const ChannelOptions &options)
{
    m_db.undismissChannelName(name);
    const std::int64_t id = m_db.createChannel(
        name, options.avatarPath, options.publicApi, options.retention, options.retentionValue, options.syncTargets);
    reloadChannels();
    setSelected(id);
    reloadMessages();
    publish();
    return id;
}

void ChatStore::updateChannel(std::int64_t id, const std::optional<QString> &avatarPath, const QString &name,
    bool publicApi, RetentionKind retention, std::optional<std::int64_t> retentionValue, const SyncTargets &syncTargets)
{
    m_db.updateChannel(id, avatarPath, name, publicApi, retention, retentionValue, syncTargets);
    reloadChannels();
    if (m_selectedId == id) {
        if (const auto channel = findChannel(id))
            applyRetention(*channel);
        reloadMessages();
    }
    publish();
}

void ChatStore::deleteChannel(std::int64_t id)
{
    if (const auto channel = findChannel(id))
        m_db.dismissChannelName(channel->name);
    m_db.deleteChannel(id);
    reloadChannels();
    m_pending.favorites = true;
    if (m_selectedId == id) {
        setSelected(m_channels.isEmpty() ? std::nullopt : std::optional(m_channels.front().id));
        reloadMessages();
    }
    publish();
}

void ChatStore::selectChannel(std::int64_t id)
{
    if (m_selectedId == id)
        return;
    setSelected(id);
    if (const auto channel = findChannel(id))
        applyRetention(*channel);
    reloadMessages();
    publish();
}

void ChatStore::applyRetention(const Channel &channel)
{
    if (m_db.applyRetention(channel) > 0)
        m_pending.favorites = true;
}

void ChatStore::setChannelSyncEnabled(std::int64_t id, bool enabled)
{
    m_db.setChannelSyncEnabled(id, enabled);
    reloadChannels();
    publish();
}

std::int64_t ChatStore::ensureSharedChannel(
    const QString &channelName, const QString &senderFingerprint, bool explicitShare)
{
    const std::int64_t id = sharedChannelId(channelName, senderFingerprint, explicitShare);
    if (id > 0 && !m_selectedId) {
        setSelected(id);
        reloadMessages();
    }
    if (m_pending.channels)
        publish();
    return id;
}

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
    const auto channel = findChannel(id);
    if (channel && !senderFingerprint.isEmpty() && !channel->syncTargets.contains(senderFingerprint)) {
        m_db.setChannelSyncTargets(id, channel->syncTargets + QStringList {senderFingerprint});
        reloadChannels();
    }
    return id;
}

std::int64_t ChatStore::addPeerChannel(const QString &name)
{
    // Listed, not selected: what a peer sends never takes the user away from the channel they read.
    const std::int64_t id = m_db.createChannel(name, std::nullopt, false, RetentionKind::none, std::nullopt, {});
    reloadChannels();
    return id;
}

// --- Content from this device ---

std::int64_t ChatStore::ensureSelectedChannel()
{
    if (m_selectedId && findChannel(*m_selectedId))
        return *m_selectedId;
    if (m_channels.isEmpty())
        return createChannel(transfersChannel);
    setSelected(m_channels.front().id);
    return *m_selectedId;
}

std::int64_t ChatStore::sendText(const QString &text)
{
    if (!m_selectedId)
        return -1;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return -1;
    const std::int64_t id = m_db.addMessage(trimmed, *m_selectedId, data::classifyText(trimmed), true);
    showAddedMessage(id);
    publish();
    return id;
}

int ChatStore::sendFiles(const QStringList &paths, bool burnAfterRead, std::optional<std::int64_t> channelId)
{
    QList<QFileInfo> files;
    for (const QString &path : paths) {
        QFileInfo info(path);
        if (info.isFile())
            files.append(info);
    }
    if (files.isEmpty())
        return 0;
    const std::int64_t target = channelId ? *channelId : ensureSelectedChannel();
    // A message without its attachment would show a file that is not there: all of them or none.
    auto transaction = m_db.transaction();
    for (const QFileInfo &file : files) {
        const QString name = file.fileName();
        const std::int64_t messageId = m_db.addMessage(name, target, data::classifyFileName(name), true, burnAfterRead,
            burnAfterRead ? std::optional(automationBurnPeer) : std::nullopt);
        m_db.addAttachment(name, messageId, file.size(), file.absoluteFilePath());
    }
    transaction.commit();
    reloadMessages();
    publish();
    return int(files.size());
}

std::int64_t ChatStore::addAutomationBriefing(std::int64_t channelId, const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return -1;
    const std::int64_t id = m_db.addMessage(trimmed, channelId, MessageKind::text, true, false, automationPeer);
    showAddedMessage(id);
    publish();
    return id;
}

// --- Content from peers ---

template <typename Target, typename Store> std::int64_t ChatStore::recordIncoming(Target findTarget, Store store)
{
    const std::optional<std::int64_t> remembered = m_selectedId;
    const std::int64_t channelId = findTarget();
    if (channelId < 0) {
        setSelected(remembered);
        return -1;
    }
    const std::int64_t messageId = store(channelId);
    reloadChannels();
    if (remembered) {
        showAddedMessage(messageId);
    } else {
        // Nothing was selected: the channel with the new content is.
        setSelected(channelId);
        reloadMessages();
    }
    publish();
    return messageId;
}

std::int64_t ChatStore::receivedChannelId()
{
    const auto existing = findChannelNamed(receivedChannel);
    return existing ? existing->id : addPeerChannel(receivedChannel);
}

std::int64_t ChatStore::recordIncomingText(const std::optional<QString> &channelName,
    const std::optional<QString> &senderName, const QString &senderFingerprint, const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return -1;
    return recordIncoming(
        [&] { return sharedChannelId(nonBlankTrimmed(channelName).value_or(receivedChannel), senderFingerprint); },
        [&](std::int64_t channelId) {
            return m_db.addMessage(trimmed, channelId, data::classifyText(trimmed), false, false, peerLabel(senderName),
                senderFingerprint);
        });
}

std::int64_t ChatStore::recordIncomingFile(
    const QString &fileName, const QString &localPath, std::int64_t size, const IncomingFile &from)
{
    const auto channelName = nonBlankTrimmed(from.channelName);
    return recordIncoming(
        [&] {
            return channelName ? sharedChannelId(*channelName, from.senderFingerprint.value_or(QString()))
                               : receivedChannelId();
        },
        [&](std::int64_t channelId) {
            auto transaction = m_db.transaction();
            const std::int64_t messageId = m_db.addMessage(fileName, channelId, data::classifyFileName(fileName), false,
                from.burnAfterRead, peerLabel(from.peer), from.senderFingerprint);
            m_db.addAttachment(fileName, messageId, size, localPath);
            transaction.commit();
            return messageId;
        });
}

std::int64_t ChatStore::recordIncomingOffer(const IncomingOffer &offer)
{
    const auto channelName = nonBlankTrimmed(offer.channelName);
    return recordIncoming(
        [&] { return channelName ? sharedChannelId(*channelName, offer.senderFingerprint) : receivedChannelId(); },
        [&](std::int64_t channelId) {
            auto transaction = m_db.transaction();
            const std::int64_t messageId
                = m_db.addMessage(offer.fileName, channelId, data::classifyFileName(offer.fileName), false,
                    offer.burnAfterRead, peerLabel(offer.senderName), offer.senderFingerprint);
            m_db.addAttachment(
                offer.fileName, messageId, offer.size, std::nullopt, offer.sha256, offer.offerId, offer.offerToken);
            transaction.commit();
            return messageId;
        });
}

void ChatStore::markOfferDownloaded(std::int64_t messageId, const QString &localPath)
{
    m_db.markAttachmentDownloaded(messageId, localPath);
    reloadMessages();
    publish();
}

// --- Messages ---

void ChatStore::markMessageRead(std::int64_t messageId)
{
    m_db.markMessageRead(messageId);
    m_pending.favorites = true;
    reloadMessages();
    publish();
}

void ChatStore::deleteMessage(std::int64_t messageId)
{
    m_db.deleteMessage(messageId);
    m_pending.favorites = true;
    reloadMessages();
    publish();
}

void ChatStore::setNote(std::int64_t messageId, const QString &text)
{
    m_db.setNote(messageId, nonBlankTrimmed(text));
    reloadMessages();
    publish();
}

void ChatStore::toggleFavorite(std::int64_t messageId)
{
    m_db.toggleFavorite(messageId);
    m_pending.favorites = true;
    reloadMessages();
    publish();
}

QList<QDate> ChatStore::messageDays() const
{
    QList<QDate> days;
    for (const Message &m : m_messages)
        days.append(m.createdAt().date());
    std::sort(days.begin(), days.end(), std::greater<>());
    days.erase(std::unique(days.begin(), days.end()), days.end());
    return days;
}

// --- Filters and search ---

void ChatStore::setSearch(const QString &text)
{
    if (text == m_search)
        return;
    m_search = text;
    applySearch();
    publish();
}

void ChatStore::toggleFilter(MessageKind kind)
{
    const auto it = std::find(m_filters.begin(), m_filters.end(), kind);
    if (it != m_filters.end())
        m_filters.erase(it);
    else
        m_filters.push_back(kind);
    reloadMessages();
    publish();
}

void ChatStore::clearFilters()
{
    if (m_filters.empty())
        return;
    m_filters.clear();
    reloadMessages();
    publish();
}

// --- Paired devices ---

std::int64_t ChatStore::upsertPairedDevice(const QString &fingerprint, const QString &name)
{
    const QString trimmed = fingerprint.trimmed();
    if (trimmed.isEmpty())
        return -1;
    const std::int64_t id = m_db.upsertPairedDevice(trimmed, name);
    m_pending.devices = true;
    publish();
    return id;
}

bool ChatStore::isDevicePaired(const QString &fingerprint)
{
    if (fingerprint.isEmpty())
        return false;
    const QList<PairedDevice> devices = m_db.pairedDevices();
    return std::any_of(devices.cbegin(), devices.cend(),
        [&fingerprint](const PairedDevice &d) { return d.fingerprint == fingerprint; });
}

// Asked for every device discovery lists anew: one read of the paired devices answers both questions.
std::optional<QString> ChatStore::pairingPin(const QString &fingerprint)
{
    if (fingerprint.isEmpty())
        return std::nullopt;
    for (const PairedDevice &device : m_db.pairedDevices()) {
        if (device.fingerprint == fingerprint)
            return device.certSha256.value_or(QString());
    }
    return std::nullopt;
}

bool ChatStore::isAuthenticPeer(const QString &fingerprint, const QString &certSha256)
{
    if (fingerprint.isEmpty() || certSha256.isEmpty())
        return false;
    const QList<PairedDevice> devices = m_db.pairedDevices();
    const auto it = std::find_if(devices.cbegin(), devices.cend(),
        [&fingerprint](const PairedDevice &d) { return d.fingerprint == fingerprint; });
    if (it == devices.cend())
        return false;
    // A row from before certificates were pinned is not handed to whoever claims it first: it pairs again.
    if (!it->certSha256 || it->certSha256->isEmpty())
        return false;
    return it->certSha256->compare(certSha256, Qt::CaseInsensitive) == 0;
}

void ChatStore::pinCertificate(const QString &fingerprint, const QString &certSha256)
{
    m_db.pinCertificate(fingerprint, certSha256.toLower());
    // The link reserves room for paired devices by their certificates.
    m_pending.devices = true;
    publish();
}

void ChatStore::recordPeerProfile(
    const QString &announcedName, const std::optional<QString> &avatarPath, const QString &fingerprint)
{
    if (fingerprint.isEmpty())
        return;
    if (avatarPath)
        m_db.setPeerAvatar(fingerprint, *avatarPath);
    if (!announcedName.trimmed().isEmpty())
        m_db.setPeerName(fingerprint, announcedName);
    m_pending.devices = true;
    publish();
}

void ChatStore::renamePairedDevice(std::int64_t id, const QString &name)
{
    m_db.renamePairedDevice(id, name);
    m_pending.devices = true;
    publish();
}

void ChatStore::revokeDevice(std::int64_t id)
{
    m_db.revokeDevice(id);
    m_pending.devices = true;
    publish();
}

void ChatStore::setDeviceSyncEnabled(std::int64_t id, bool enabled)
{
    m_db.setDeviceSyncEnabled(id, enabled);
    m_pending.devices = true;
    publish();
}

std::optional<QString> ChatStore::peerAvatarPath(const std::optional<QString> &fingerprint)
{
    if (!fingerprint || fingerprint->isEmpty())
        return std::nullopt;
    return m_db.peerAvatarPath(*fingerprint);
}

// --- Automation ---

std::int64_t ChatStore::createAutomationRule(std::int64_t channelId, const QString &pattern, const QString &rootPath)
{
    const std::int64_t id = m_db.createAutomationRule(channelId, pattern, rootPath);
    publish();
    return id;
}

void ChatStore::deleteAutomationRule(std::int64_t id)
{
    m_db.deleteAutomationRule(id);
    publish();
}

void ChatStore::setAutomationAuthorization(const QString &source, std::int64_t channelId, bool authorized)
{
    m_db.setAutomationAuthorization(source, channelId, authorized);
    publish();
}

// --- Retention ---

void ChatStore::removeBurnedFiles(std::int64_t readAtOrBefore)
{
    for (const QString &path : m_db.burnedFilePaths(readAtOrBefore))
        if (QFileInfo(path).isFile() && !QFile::remove(path))
            qCWarning(lcStore) << "cannot remove the burnt file" << path;
}

void ChatStore::sweepRetention()
{
    // Files opened more recently are still being read by the application they were handed to.
    removeBurnedFiles(m_clock() - handedOffBurnDelayMs);
    if (m_db.applyRetentionToAll() == 0)
        return;
    m_pending.favorites = true;
    reloadChannels();
    reloadMessages();
    publish();
}

} // namespace kivo::state
