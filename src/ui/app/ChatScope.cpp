/*
 * Turns the chat store, the window's view and the action classes into values, models and calls for
 * QML. Reads go to the store or to the ChatView, which holds the selection, search and filters;
 * channel and message edits go through the action objects, and the changed signal makes bindings
 * read again. An export runs on a worker thread, and m_export holds its watcher for as long as it
 * lasts. Missing values become -1, empty strings or valid = false, since QML gets plain types.
 */
#include "ChatScope.h"

#include "SettingsScope.h"
#include "l10n/AppL10n.h"
#include "logic/ViewFormat.h"
#include "models/ChannelListModel.h"
#include "models/ChatView.h"
#include "models/DeliveryStatus.h"
#include "models/FavoritesModel.h"
#include "models/PairedDeviceModel.h"
#include "models/ThreadModel.h"
#include "state/actions/ChannelActions.h"
#include "state/actions/MessageActions.h"
#include "state/actions/SendActions.h"
#include "state/link/PairedDevices.h"

#include <QDateTime>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

namespace kivo::ui {

namespace {

using data::MessageKind;
using data::RetentionKind;

// The names must match those retentionFromName() accepts, because the channel dialog reads one and
// hands it back through saveChannel().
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

// An unknown name falls back to none, so a misspelt kind switches retention off without an error.
RetentionKind retentionFromName(const QString &name)
{
    if (name == u"byAgeDays")
        return RetentionKind::byAgeDays;
    if (name == u"byCount")
        return RetentionKind::byCount;
    return RetentionKind::none;
}

OpenAction::Value openActionValue(state::OpenAction action)
{
    switch (action) {
    case state::OpenAction::image:
        return OpenAction::Image;
    case state::OpenAction::text:
        return OpenAction::Text;
    case state::OpenAction::system:
        return OpenAction::System;
    case state::OpenAction::download:
        return OpenAction::Download;
    case state::OpenAction::none:
        break;
    }
    return OpenAction::None;
}

} // namespace

// m_view is built before the models that refer to it. Members are destroyed in reverse order of
// declaration, so the thread model goes before m_status and m_view, both of which it uses.
ChatScope::ChatScope(state::ChatStore &store, state::PairedDevices &devices, state::SendActions &send,
    state::ChannelActions &channelActions, state::MessageActions &messageActions, const l10n::AppL10n &l10n,
    SettingsScope *settings, state::OutboxController *outbox, state::TransferMonitor *transfers, QObject *parent)
    : QObject(parent),
      m_store(store),
      m_send(send),
      m_channelActions(channelActions),
      m_messageActions(messageActions),
      m_pairedDevices(devices),
      m_l10n(l10n),
      m_view(std::make_unique<ChatView>(store)),
      m_channels(std::make_unique<ChannelListModel>(*m_view)),
      m_thread(std::make_unique<ThreadModel>(*m_view, devices)),
      m_favorites(std::make_unique<FavoritesModel>(store)),
      m_devices(std::make_unique<PairedDeviceModel>(devices))
{
    connect(&m_store, &state::ChatStore::changed, this, &ChatScope::changed);
    // A change of the store reaches the view inside the store's announcement, which ends with its own `changed`:
    // passing the view's on as well would run every binding on this scope twice for each new message.
    connect(m_view.get(), &ChatView::changed, this, [this] {
        if (!m_store.publishing())
            Q_EMIT changed();
    });
    connect(&devices, &state::PairedDevices::changed, this, &ChatScope::devicesChanged);
    // Delivery states need both sources; with either one null the thread is left without a
    // DeliveryStatus.
    if (outbox && transfers) {
        m_status = std::make_unique<DeliveryStatus>(messageActions, *outbox, *transfers);
        m_thread->setDeliveryStatus(m_status.get());
    }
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
        // The signal reports later changes only, so the profile is also set once here.
        ownProfile();
        connect(settings, &SettingsScope::changed, this, ownProfile);
    }
}

ChatScope::~ChatScope()
{
    // The worker's progress callback posts to this object, so the scope must outlive the running
    // export. This blocks until the archive is done; calls still queued for the scope are dropped
    // with it.
    if (m_export)
        m_export->waitForFinished();
}

void ChatScope::scheduleMidnight()
{
    const QDateTime now = QDateTime::currentDateTime();
    // startOfDay() gives the first valid moment of the date, which also works where a clock change
    // skips midnight.
    const QDateTime next = now.date().addDays(1).startOfDay();
    // A second past midnight, so the new date is certain when the labels are made.
    m_midnight.start(int(std::min<qint64>(now.msecsTo(next) + 1000, 24 * 3600 * 1000)));
}

bool ChatScope::hasSelection() const { return m_view->selectedChannel().has_value(); }

// Doubles hold integers exactly up to 2^53; -1 stands for no selection.
double ChatScope::selectedChannelId() const { return double(m_view->selectedChannelId().value_or(-1)); }

QString ChatScope::selectedChannelName() const
{
    const auto selected = m_view->selectedChannel();
    return selected ? selected->name : QString();
}

bool ChatScope::selectedSyncEnabled() const
{
    const auto selected = m_view->selectedChannel();
    return selected && selected->syncEnabled;
}

int ChatScope::messageCount() const { return int(m_view->messages().size()); }

QString ChatScope::searchText() const { return m_view->searchText(); }

QStringList ChatScope::activeFilters() const
{
    QStringList names;
    for (const MessageKind kind : m_view->activeFilters())
        names.append(kindName(kind));
    return names;
}

int ChatScope::trustedSyncDeviceCount() const { return m_devices->trustedSyncCount(); }

void ChatScope::selectChannel(double id) { m_view->selectChannel(std::int64_t(id)); }

ChannelInfo ChatScope::channel(double id) const
{
    const auto c = m_store.findChannel(std::int64_t(id));
    if (!c)
        return {};
    return {
        .valid = true,
        .id = double(c->id),
        .name = c->name,
        .avatarPath = c->avatarPath.value_or(QString()),
        .retentionKind = retentionName(c->retentionKind),
        .retentionValue = c->retentionValue ? QString::number(*c->retentionValue) : QString(),
        .publicApi = c->publicApi,
        .syncEnabled = c->syncEnabled,
        .syncTargets = c->syncTargets,
    };
}

bool ChatScope::saveChannel(double id, const QString &name, const QString &avatarPath, const QString &retentionKind,
    const QString &retentionValue, bool publicApi, const QStringList &syncTargets)
{
    // An empty avatar path is stored as no avatar, the reverse of what channel() does when it
    // fills the dialog.
    state::ChannelDraft draft {
        .name = name,
        .options = {
            .avatarPath = avatarPath.isEmpty() ? std::nullopt : std::optional(avatarPath),
            .publicApi = publicApi,
            .retention = retentionFromName(retentionKind),
            .syncTargets = syncTargets,
        },
    };
    // Without an id the draft describes a new channel.
    if (id >= 0)
        draft.id = std::int64_t(id);
    bool ok = false;
    // " 30 " gives 30. Blank or non-numeric text leaves retentionValue unset, and the save still
    // goes ahead.
    const qlonglong value = retentionValue.trimmed().toLongLong(&ok);
    if (ok)
        draft.options.retentionValue = value;
    // Must be read before the draft is moved into save().
    const bool created = !draft.id;
    const std::optional<std::int64_t> saved = m_channelActions.save(std::move(draft));
    // A channel the user has just made is the one they want to see.
    if (saved && created)
        m_view->selectChannel(*saved);
    return saved.has_value();
}

void ChatScope::deleteChannel(double id) { m_channelActions.remove(std::int64_t(id)); }

void ChatScope::setChannelSyncEnabled(double id, bool enabled)
{
    m_channelActions.setSyncEnabled(std::int64_t(id), enabled);
}

double ChatScope::sendText(const QString &text)
{
    const auto channel = m_view->selectedChannelId();
    // -1 tells the caller that no channel is selected and nothing was sent.
    return channel ? double(m_send.sendText(*channel, text)) : -1.0;
}

int ChatScope::sendFiles(const QStringList &paths, bool burnAfterRead)
{
    // With no channel shown the files go to "Transfers", which the window then shows.
    return m_send.sendFiles(m_view->selectedChannelId().value_or(-1), paths, burnAfterRead);
}

void ChatScope::setSearch(const QString &text) { m_view->setSearch(text); }

void ChatScope::toggleFilter(const QString &kind)
{
    // A name that kindFromName() does not know changes nothing.
    if (const auto parsed = kindFromName(kind))
        m_view->toggleFilter(*parsed);
}

void ChatScope::clearFilters() { m_view->clearFilters(); }

bool ChatScope::inboxSelected() const
{
    const auto &filters = m_view->activeFilters();
    const auto has
        = [&filters](MessageKind k) { return std::find(filters.begin(), filters.end(), k) != filters.end(); };
    // The size check makes the match exact: files, media and one more kind is not the inbox.
    return filters.size() == 2 && has(MessageKind::file) && has(MessageKind::media);
}

void ChatScope::toggleInbox()
{
    // Has to be asked before the filters are cleared, or the inbox could never be switched off.
    const bool wasSelected = inboxSelected();
    // toggleFilter() flips a kind, so starting from none makes both calls below switch on. With
    // files already active, a toggle alone would turn them off.
    m_view->clearFilters();
    if (wasSelected)
        return;
    m_view->toggleFilter(MessageKind::file);
    m_view->toggleFilter(MessageKind::media);
}

MessageInfo ChatScope::message(double id) const
{
    const auto m = m_store.message(std::int64_t(id));
    if (!m)
        return {};
    return {
        .valid = true,
        .id = double(m->id),
        .kind = kindName(m->kind),
        .body = m->body,
        .note = m->note.value_or(QString()),
        .hasNote = m->note.has_value(),
        .outgoing = m->outgoing,
        .peer = m->peer.value_or(QString()),
        .burnAfterRead = m->burnAfterRead,
        .isFavorite = m->isFavorite,
        .createdAtMs = double(m->createdAtMs),
    };
}

MessageMenuInfo ChatScope::menuFor(double id) const
{
    const auto menu = m_messageActions.menuFor(std::int64_t(id));
    if (!menu)
        return {};
    return {*menu, true};
}

void ChatScope::toggleFavorite(double id) { m_messageActions.toggleFavorite(std::int64_t(id)); }

void ChatScope::setNote(double id, const QString &text) { m_messageActions.setNote(std::int64_t(id), text); }

void ChatScope::deleteMessage(double id) { m_messageActions.remove(std::int64_t(id)); }

OpeningInfo ChatScope::openAttachment(double id)
{
    const state::Opening opening = m_messageActions.open(std::int64_t(id));
    return {openActionValue(opening.action), opening.path};
}

void ChatScope::finishViewing(double id) { m_messageActions.finishViewing(std::int64_t(id)); }

QList<DeliveryInfo> ChatScope::deliveries(double messageId) const
{
    // Deliveries name their device by fingerprint; this table finds the readable name without
    // searching the list for each one.
    QHash<QString, QString> names;
    for (const data::PairedDevice &device : m_pairedDevices.list())
        names.insert(device.fingerprint, device.name);
    QList<DeliveryInfo> list;
    for (const data::Delivery &d : m_messageActions.deliveries(std::int64_t(messageId))) {
        // Any state other than delivered or failed is shown as waiting.
        const QString state = d.state == data::DeliveryState::delivered ? u"delivered"_s
            : d.state == data::DeliveryState::failed                    ? u"failed"_s
                                                                        : u"waiting"_s;
        // A device no longer in the paired list appears as the first 8 characters of its
        // fingerprint. deliveredAtMs is 0 until there is a delivery time.
        list.append({.deliveryId = double(d.id),
            .device = names.value(d.device, d.device.left(8)),
            .state = state,
            .deliveredAtMs = double(d.deliveredAtMs.value_or(0)),
            .error = d.lastError.value_or(QString())});
    }
    return list;
}

bool ChatScope::retryDelivery(double deliveryId) { return m_messageActions.retryDelivery(std::int64_t(deliveryId)); }

bool ChatScope::cancelTransfer(double messageId) { return m_messageActions.cancelTransfer(std::int64_t(messageId)); }

QString ChatScope::suggestedArchiveName(double channelId) const
{
    return m_channelActions.suggestedArchiveName(std::int64_t(channelId));
}

void ChatScope::exportChannel(double channelId, const QString &chosenPath)
{
    // One export at a time: a non-null m_export marks a running one, and a second call returns
    // without any signal. An empty path is ignored the same way.
    if (m_export || chosenPath.isEmpty())
        return;
    const auto plan = m_channelActions.planExport(std::int64_t(channelId), chosenPath);
    if (!plan) {
        // m_export is still null here, so exporting never became true and exportingChanged is not
        // needed.
        Q_EMIT exportFinished(m_l10n.noLocalFiles());
        return;
    }
    // The archive is written on a worker thread so the window keeps drawing; progress comes back queued.
    m_export = std::make_unique<QFutureWatcher<std::optional<QString>>>();
    // Target and count are copied because the plan is a local that is gone when the worker
    // finishes.
    connect(m_export.get(), &QFutureWatcherBase::finished, this,
        [this, target = plan->target, count = plan->entries.size()] {
            const std::optional<QString> error = m_export->result();
            // The result lives in the watcher, so it is read first. The reset comes before the
            // signals so that their handlers see exporting() as false.
            m_export.reset();
            Q_EMIT exportingChanged();
            Q_EMIT exportFinished(error ? m_l10n.exportFailed(*error) : m_l10n.exportedFiles(int(count), target));
        });
    const state::ArchiveProgress progress = [this](int done, int total) {
        // Called on the worker thread; invokeMethod queues the signal to the scope's own thread,
        // where QML may receive it.
        QMetaObject::invokeMethod(this, [this, done, total] { Q_EMIT exportProgress(done, total); });
        return true;
    };
    // The future is set only after finished is connected, so even a very short export is not
    // missed. The lambda owns a copy of the plan, since this method returns while the worker still
    // reads it.
    m_export->setFuture(QtConcurrent::run(
        [plan = *plan, progress] { return state::writeArchive(plan.target, plan.entries, progress); }));
    // The watcher reports finished through the event loop, so this start is announced before the
    // end.
    Q_EMIT exportingChanged();
}

} // namespace kivo::ui
