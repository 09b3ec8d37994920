#include "ChatScope.h"

#include "SettingsScope.h"
#include "logic/ChannelExport.h"
#include "logic/ViewFormat.h"
#include "models/ChannelListModel.h"
#include "models/FavoritesModel.h"
#include "models/ThreadModel.h"
#include "platform/DesktopServices.h"
#include "state/link/OutboxController.h"
#include "state/actions/SendActions.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

namespace kivo::ui {

namespace {

using data::MessageKind;
using data::RetentionKind;

QString retentionName(RetentionKind kind)
{
    switch (kind) {
    case RetentionKind::byAgeDays:
        return u"byAgeDays"_s;
    case RetentionKind::byCount:
        return u"byCount"_s;
    case RetentionKind::none:
        break;
    }
    return u"none"_s;
}

RetentionKind retentionFromName(const QString &name)
{
    if (name == u"byAgeDays")
        return RetentionKind::byAgeDays;
    if (name == u"byCount")
        return RetentionKind::byCount;
    return RetentionKind::none;
}

bool hasFile(MessageKind kind)
{
    return kind == MessageKind::file || kind == MessageKind::media || kind == MessageKind::voice;
}

} // namespace

ChatScope::ChatScope(state::ChatStore &store, state::SendActions &send, state::OutboxController &outbox,
    SettingsScope *settings, QObject *parent)
    : QObject(parent),
      m_store(store),
      m_send(send),
      m_outbox(outbox),
      m_channels(std::make_unique<ChannelListModel>(store)),
      m_thread(std::make_unique<ThreadModel>(store)),
      m_favorites(std::make_unique<FavoritesModel>(store))
{
    connect(&m_store, &state::ChatStore::changed, this, &ChatScope::changed);
    m_midnight.setSingleShot(true);
    connect(&m_midnight, &QTimer::timeout, this, [this] {
        m_thread->relabelDays();
        m_favorites->relabel();
        scheduleMidnight();
    });
    scheduleMidnight();
    if (settings) {
        const auto ownProfile
            = [this, settings] { m_thread->setOwnProfile(settings->displayName(), settings->avatarPath()); };
        ownProfile();
        connect(settings, &SettingsScope::changed, this, ownProfile);
    }
}

ChatScope::~ChatScope()
{
    if (m_export)
        m_export->waitForFinished();
}

void ChatScope::scheduleMidnight()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime next = now.date().addDays(1).startOfDay();
    // A second past midnight, so the new date is certain when the labels are made.
    m_midnight.start(int(std::min<qint64>(now.msecsTo(next) + 1000, 24 * 3600 * 1000)));
}

QAbstractListModel *ChatScope::channels() const { return m_channels.get(); }
QAbstractListModel *ChatScope::thread() const { return m_thread.get(); }
QAbstractListModel *ChatScope::favorites() const { return m_favorites.get(); }

double ChatScope::selectedChannelId() const { return double(m_store.selectedChannelId().value_or(-1)); }

QString ChatScope::selectedChannelName() const
{
    const auto selected = m_store.selectedChannel();
    return selected ? selected->name : QString();
}

bool ChatScope::selectedSyncEnabled() const
{
    const auto selected = m_store.selectedChannel();
    return selected && selected->syncEnabled;
}

QStringList ChatScope::activeFilters() const
{
    QStringList names;
    for (const MessageKind kind : m_store.activeFilters())
        names.append(kindName(kind));
    return names;
}

int ChatScope::trustedSyncDeviceCount() const
{
    const auto devices = m_store.pairedDevices();
    return int(std::count_if(devices.begin(), devices.end(), [](const auto &d) { return d.trusted && d.syncEnabled; }));
}

void ChatScope::selectChannel(double id) { m_store.selectChannel(std::int64_t(id)); }

QVariantMap ChatScope::channel(double id) const
{
    for (const state::Channel &c : m_store.channels()) {
        if (c.id != std::int64_t(id))
            continue;
        return {
            {u"id"_s, double(c.id)},
            {u"name"_s, c.name},
            {u"avatarPath"_s, c.avatarPath.value_or(QString())},
            {u"retentionKind"_s, retentionName(c.retentionKind)},
            {u"retentionValue"_s, c.retentionValue ? QString::number(*c.retentionValue) : QString()},
            {u"publicApi"_s, c.publicApi},
            {u"syncEnabled"_s, c.syncEnabled},
            {u"syncTargets"_s, c.syncTargets},
        };
    }
    return {};
}

bool ChatScope::saveChannel(const QVariantMap &draft)
{
    const QString name = draft.value(u"name"_s).toString().trimmed();
    if (name.isEmpty())
        return false;
    const RetentionKind retention = retentionFromName(draft.value(u"retentionKind"_s).toString());
    std::optional<std::int64_t> value;
    if (retention != RetentionKind::none) {
        bool ok = false;
        const qlonglong parsed = draft.value(u"retentionValue"_s).toString().trimmed().toLongLong(&ok);
        if (ok)
            value = parsed;
    }
    const QString avatar = draft.value(u"avatarPath"_s).toString();
    const std::optional<QString> avatarPath = avatar.isEmpty() ? std::nullopt : std::optional<QString>(avatar);
    const bool publicApi = draft.value(u"publicApi"_s).toBool();
    QStringList targets;
    for (const QString &fingerprint : draft.value(u"syncTargets"_s).toStringList())
        if (!targets.contains(fingerprint))
            targets.append(fingerprint);

    if (draft.contains(u"id"_s)) {
        m_store.updateChannel(
            std::int64_t(draft.value(u"id"_s).toDouble()), avatarPath, name, publicApi, retention, value, targets);
    } else {
        m_store.createChannel(name, {avatarPath, publicApi, retention, value, targets});
    }
    if (!targets.isEmpty())
        m_outbox.announceChannel(name, targets);
    return true;
}

void ChatScope::deleteChannel(double id) { m_store.deleteChannel(std::int64_t(id)); }

void ChatScope::setChannelSyncEnabled(double id, bool enabled)
{
    m_store.setChannelSyncEnabled(std::int64_t(id), enabled);
}

QVariantList ChatScope::pairedDevices() const
{
    QVariantList devices;
    for (const state::PairedDevice &d : m_store.pairedDevices())
        devices.append(QVariantMap {{u"id"_s, double(d.id)}, {u"name"_s, d.name}, {u"fingerprint"_s, d.fingerprint}});
    return devices;
}

double ChatScope::sendText(const QString &text) { return double(m_send.sendText(text)); }

int ChatScope::sendFiles(const QStringList &paths, bool burnAfterRead)
{
    return m_send.sendFiles(paths, burnAfterRead);
}

void ChatScope::setSearch(const QString &text) { m_store.setSearch(text); }

void ChatScope::toggleFilter(const QString &kind)
{
    if (const auto parsed = kindFromName(kind))
        m_store.toggleFilter(*parsed);
}

void ChatScope::clearFilters() { m_store.clearFilters(); }

bool ChatScope::inboxSelected() const
{
    const auto &filters = m_store.activeFilters();
    const auto has
        = [&filters](MessageKind k) { return std::find(filters.begin(), filters.end(), k) != filters.end(); };
    return filters.size() == 2 && has(MessageKind::file) && has(MessageKind::media);
}

void ChatScope::toggleInbox()
{
    const bool wasSelected = inboxSelected();
    m_store.clearFilters();
    if (wasSelected)
        return;
    m_store.toggleFilter(MessageKind::file);
    m_store.toggleFilter(MessageKind::media);
}

QVariantMap ChatScope::message(double id) const
{
    const auto m = m_store.message(std::int64_t(id));
    if (!m)
        return {};
    return {
        {u"id"_s, double(m->id)},
        {u"kind"_s, kindName(m->kind)},
        {u"body"_s, m->body},
        {u"note"_s, m->note.value_or(QString())},
        {u"hasNote"_s, m->note.has_value()},
        {u"outgoing"_s, m->outgoing},
        {u"peer"_s, m->peer.value_or(QString())},
        {u"burnAfterRead"_s, m->burnAfterRead},
        {u"isFavorite"_s, m->isFavorite},
        {u"createdAtMs"_s, double(m->createdAtMs)},
    };
}

std::optional<QString> ChatScope::existingLocalPath(std::int64_t id) const
{
    const auto path = m_store.localPathForMessage(id);
    if (path && !path->trimmed().isEmpty() && QFileInfo(*path).isFile())
        return path;
    return std::nullopt;
}

QVariantMap ChatScope::menuFor(double id) const
{
    const auto m = m_store.message(std::int64_t(id));
    if (!m)
        return {};
    const bool copy = m->kind == MessageKind::text || m->kind == MessageKind::link;
    // Counted in characters as the user sees them, not UTF-16 units.
    const bool exportImage = m->kind == MessageKind::text && m->body.toUcs4().size() > 80;
    const std::optional<QString> path = hasFile(m->kind) ? existingLocalPath(m->id) : std::nullopt;
    return {
        {u"copy"_s, copy},
        {u"exportImage"_s, exportImage},
        {u"save"_s, path.has_value()},
        {u"localPath"_s, path.value_or(QString())},
        {u"isFavorite"_s, m->isFavorite},
        {u"hasNote"_s, m->note.has_value()},
    };
}

void ChatScope::toggleFavorite(double id) { m_store.toggleFavorite(std::int64_t(id)); }

void ChatScope::setNote(double id, const QString &text) { m_store.setNote(std::int64_t(id), text); }

void ChatScope::deleteMessage(double id)
{
    const auto m = m_store.message(std::int64_t(id));
    if (!m)
        return;
    if (!m->outgoing && hasFile(m->kind))
        if (const auto path = existingLocalPath(m->id))
            platform::removeQuietly(*path);
    m_store.deleteMessage(m->id);
}

QVariantMap ChatScope::openAttachment(double id)
{
    const auto none = QVariantMap {{u"action"_s, u"none"_s}, {u"path"_s, QString()}};
    const auto m = m_store.message(std::int64_t(id));
    // A voice clip plays inside its bubble; texts and links have no file.
    if (!m || m->kind == MessageKind::voice)
        return none;
    const auto path = existingLocalPath(m->id);
    if (!path)
        return none;
    if (isImagePath(*path))
        return {{u"action"_s, u"image"_s}, {u"path"_s, *path}};
    if (isTextPreviewPath(*path))
        return {{u"action"_s, u"text"_s}, {u"path"_s, *path}};
    platform::openWithSystem(*path);
    burnAfterReading(m->id, handedOffBurnDelayMs);
    return {{u"action"_s, u"system"_s}, {u"path"_s, *path}};
}

void ChatScope::finishViewing(double id) { burnAfterReading(std::int64_t(id), 0); }

void ChatScope::burnAfterReading(std::int64_t id, int fileDelayMs)
{
    const auto m = m_store.message(id);
    if (!m || !m->burnAfterRead || m->outgoing)
        return;
    const QString path = m_store.localPathForMessage(id).value_or(QString());
    m_store.markMessageRead(id);
    if (fileDelayMs == 0)
        platform::removeQuietly(path);
    else
        QTimer::singleShot(fileDelayMs, this, [path] { platform::removeQuietly(path); });
}

QString ChatScope::suggestedArchiveName(double channelId) const
{
    return safeExportName(channel(channelId).value(u"name"_s).toString()) + u".zip"_s;
}

void ChatScope::exportChannel(double channelId, const QString &chosenPath)
{
    if (m_export || chosenPath.isEmpty())
        return;
    const QString target = withZipSuffix(chosenPath);
    const QList<ArchiveEntry> entries = archiveEntries(m_store.attachmentsForChannel(std::int64_t(channelId)));
    if (entries.isEmpty()) {
        Q_EMIT exportFinished(u"No local files are available in this channel."_s);
        return;
    }
    // The archive is written on a worker thread so the window keeps drawing; progress comes back queued.
    m_export = std::make_unique<QFutureWatcher<std::optional<QString>>>();
    connect(m_export.get(), &QFutureWatcherBase::finished, this, [this, target, count = entries.size()] {
        const std::optional<QString> error = m_export->result();
        m_export.reset();
        Q_EMIT exportingChanged();
        Q_EMIT exportFinished(
            error ? u"Export failed: "_s + *error : u"Exported "_s + QString::number(count) + u" files to "_s + target);
    });
    const ArchiveProgress progress = [this](int done, int total) {
        QMetaObject::invokeMethod(this, [this, done, total] { Q_EMIT exportProgress(done, total); });
        return true;
    };
    m_export->setFuture(
        QtConcurrent::run([target, entries, progress] { return writeArchive(target, entries, progress); }));
    Q_EMIT exportingChanged();
}

} // namespace kivo::ui
