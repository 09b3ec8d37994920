/*
 * Turns changes in watched folders into channel messages and pushes the files to the channel's
 * devices; it also applies changes to paired devices and audits them. startWatchers() builds one
 * watcher per usable rule, and its events go through handleFileEvent(), which filters them, to
 * recordWhenWritten(), which waits for the file, stores it and launches syncToDevices().
 * finishFileEvent() closes an accepted event. The time of a rule's last event is kept apart from
 * the watchers, so its cooldown carries on when they are rebuilt.
 */
#include "AutomationController.h"

#include "platform/FolderWatcher.h"
#include "state/Tasks.h"
#include "state/automation/WatchPattern.h"
#include "state/link/DiscoveryController.h"
#include "state/link/LanLink.h"
#include "state/link/SentinelTransport.h"
#include "state/store/ChatStore.h"

#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <tuple>

using namespace Qt::StringLiterals;

namespace kivo::state {

Q_LOGGING_CATEGORY(lcAutomation, "kivo.automation")

namespace {

std::int64_t steadyMicroseconds()
{
    // The timer starts at the first call, so readings begin near zero and mean something only as
    // differences within this run. A change of the system's date does not move them.
    static QElapsedTimer started = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return started.nsecsElapsed() / 1000;
}

QString eventKindName(platform::FolderEventKind kind)
{
    switch (kind) {
    case platform::FolderEventKind::created:
        return u"created"_s;
    case platform::FolderEventKind::modified:
        return u"modified"_s;
    case platform::FolderEventKind::deleted:
        return u"deleted"_s;
    case platform::FolderEventKind::moved:
        return u"moved"_s;
    }
    return {};
}

QString withoutTrailingSeparators(QString path)
{
    // Cuts "/home/a//" down to "/home/a". The size check keeps a lone "/" from becoming an empty
    // path.
    while (path.size() > 1 && (path.endsWith(u'/') || path.endsWith(u'\\')))
        path.chop(1);
    return path;
}

} // namespace

AutomationController::AutomationController(ChatStore &store, DiscoveryController &discovery, LanLink &link,
    SendActions &send, QString supportFolder, QObject *parent)
    : QObject(parent),
      m_store(store),
      m_discovery(discovery),
      m_link(link),
      m_send(send),
      m_supportFolder(std::move(supportFolder)),
      m_clock(steadyMicroseconds),
      m_watchFactory(
          [](const QString &folder, bool recursive) { return platform::FolderWatcher::watch(folder, recursive); })
{ }

AutomationController::~AutomationController()
{
    // A script must not find the address of a server that is gone.
    if (m_server)
        removeApiFile();
}

// -- paired devices ---------------------------------------------------------------------------------------------

void AutomationController::renameDevice(std::int64_t deviceId, const QString &name)
{
    // The trimmed name is what gets stored and audited: device 7 renamed to "  Desk " is stored as
    // "Desk", with the detail "7 Desk".
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return;
    m_store.renamePairedDevice(deviceId, trimmed);
    m_store.addAutomationAudit(
        u"device_renamed"_s, u"user"_s, std::nullopt, QString::number(deviceId) + u' ' + trimmed);
    Q_EMIT changed();
}

void AutomationController::revokeDevice(std::int64_t deviceId)
{
    m_store.revokeDevice(deviceId);
    m_store.addAutomationAudit(u"device_revoked"_s, u"user"_s, std::nullopt, QString::number(deviceId));
    Q_EMIT changed();
}

void AutomationController::setDeviceSyncEnabled(std::int64_t deviceId, bool enabled)
{
    m_store.setDeviceSyncEnabled(deviceId, enabled);
    // The new state is in the action's name, since the detail holds only the device's id.
    m_store.addAutomationAudit(enabled ? u"device_sync_enabled"_s : u"device_sync_disabled"_s, u"user"_s, std::nullopt,
        QString::number(deviceId));
    Q_EMIT changed();
}

// -- watched folders --------------------------------------------------------------------------------------------

QList<AutomationRule> AutomationController::rules() const { return m_store.automationRules(); }

QList<AutomationRule> AutomationController::rulesForChannel(std::int64_t channelId) const
{
    QList<AutomationRule> forChannel = rules();
    forChannel.removeIf([channelId](const AutomationRule &rule) { return rule.channelId != channelId; });
    return forChannel;
}

void AutomationController::stopWatchers()
{
    // Dropping the watchers ends new events only. A recording that is still waiting for its file
    // has its own copies of rule and event, and goes on to store it.
    m_watchers.clear();
    Q_EMIT changed();
}

void AutomationController::startWatchers()
{
    // Starting from an empty map is what drops the watches of rules that were deleted or disabled
    // since the last start.
    m_watchers.clear();
    for (const AutomationRule &rule : rules()) {
        if (!rule.enabled || !QFileInfo(rule.rootPath).isDir())
            continue;
        std::unique_ptr<platform::FolderWatcher> watcher;
        // A folder that cannot be watched costs only its own rule; the loop goes on with the
        // others.
        try {
            watcher = m_watchFactory(withoutTrailingSeparators(rule.rootPath), rule.recursive);
        } catch (const std::exception &failure) {
            qCWarning(lcAutomation) << "cannot watch" << rule.rootPath << ":" << failure.what();
            continue;
        }
        if (!watcher)
            continue;
        // The rule as read now: a changed row reaches its events only at the next start.
        connect(watcher.get(), &platform::FolderWatcher::eventOccurred, this,
            [this, rule](const platform::FolderEvent &event) { handleFileEvent(rule, event); });
        connect(watcher.get(), &platform::FolderWatcher::failed, this, [rule](const QString &reason) {
            qCWarning(lcAutomation) << "the watch of" << rule.rootPath << "failed:" << reason;
        });
        m_watchers[rule.id] = std::move(watcher);
    }
    Q_EMIT changed();
}

std::int64_t AutomationController::createWatchRule(
    std::int64_t channelId, const QString &folder, const QString &pattern)
{
    // Checked before anything is written, so a refused folder leaves neither a rule nor an audit
    // entry behind.
    if (!QFileInfo(folder).isDir())
        throw std::invalid_argument("Watch path does not exist: " + folder.toStdString());
    // Stored as an absolute path, so the rule does not depend on the working directory of a later
    // run.
    const QString absolute = QFileInfo(folder).absoluteFilePath();
    const QString stored = pattern.trimmed().isEmpty() ? u"*"_s : pattern.trimmed();
    const std::int64_t id = m_store.createAutomationRule(channelId, stored, absolute);
    m_store.addAutomationAudit(u"watch_rule_created"_s, u"user"_s, channelId, absolute);
    // Rebuilds all watches, not just the new one, so this also resumes the other enabled rules
    // after a stopWatchers().
    startWatchers();
    return id;
}

void AutomationController::deleteRule(std::int64_t ruleId)
{
    m_store.deleteAutomationRule(ruleId);
    m_store.addAutomationAudit(u"watch_rule_deleted"_s, u"user"_s, std::nullopt, QString());
    startWatchers();
}

void AutomationController::handleFileEvent(const AutomationRule &rule, const platform::FolderEvent &event)
{
    const std::int64_t now = m_clock();
    // A rule without an earlier event is told apart from one whose last event was at time 0, so
    // the first event passes. With a cooldown of 1000 ms, an event 999,999 µs after the last
    // counts as 999 ms and is dropped; at 1,000,000 µs it passes. Dropped events do not move the
    // stored time, so a steady stream cannot hold the rule quiet for good.
    const auto last = m_lastEventAtUs.constFind(rule.id);
    if (last != m_lastEventAtUs.cend() && (now - *last) / 1000 < rule.cooldownMs)
        return;
    // A rejected event still starts a new quiet period.
    m_lastEventAtUs.insert(rule.id, now);

    if (!watchPatternMatches(rule.pattern, event.path))
        return;
    // A deleted file has no content to wait for or send, so the event is only summarised and
    // audited.
    if (event.kind == platform::FolderEventKind::deleted) {
        finishFileEvent(rule, event);
        return;
    }
    launch(recordWhenWritten(rule, event), lcAutomation(), "recording a watched file");
}

// Rule and event are taken by value because the coroutine outlives the call that started it;
// references would dangle after the first wait.
QCoro::Task<> AutomationController::recordWhenWritten(AutomationRule rule, platform::FolderEvent event)
{
    // A file's first event comes when it is created, usually before its writer is done: wait until its size and
    // time stop changing. A writer still busy after ten minutes is given up on, with a line in the log.
    constexpr auto patience = std::chrono::minutes(10);
    if (m_settleTime.count() > 0) {
        // Builds a new QFileInfo each time, since one object caches what it has read and would
        // never show the file growing.
        const auto signature = [&] {
            const QFileInfo file(event.path);
            return std::tuple(file.isFile(), file.size(), file.lastModified().toMSecsSinceEpoch());
        };
        const QDeadlineTimer deadline(patience);
        auto before = signature();
        for (;;) {
            // At least one settle time passes before a file is taken. With 400 ms, a file of 0
            // bytes at the start, 5 MB after 400 ms and still 5 MB after 800 ms is taken at the
            // third look.
            co_await within(this, QCoro::sleepFor(m_settleTime));
            const auto after = signature();
            if (after == before)
                break;
            if (deadline.hasExpired()) {
                qCWarning(lcAutomation) << "a watched file is still being written after ten minutes; left out:"
                                        << event.path;
                co_return;
            }
            before = after;
        }
    }
    // Read once more, because a file that vanished during the wait also counts as unchanged. A
    // file of exactly maxBytes is still taken; a larger one ends here without summary or audit
    // entry.
    const QFileInfo file(event.path);
    if (!file.isFile() || file.size() > rule.maxBytes)
        co_return;
    m_store.sendFiles({event.path}, rule.burnAfterRead, rule.channelId);
    // Not awaited, so a slow device does not delay the summary and the audit entry. That entry
    // therefore says nothing about whether a device has received the file.
    launch(syncToDevices(event.path, rule), lcAutomation(), "pushing a watched file");
    finishFileEvent(rule, event);
}

// The last step for recorded and deleted files alike. Only the summary is optional, such as
// "Automation sync created: a.txt"; the rule is touched and the event audited either way.
void AutomationController::finishFileEvent(const AutomationRule &rule, const platform::FolderEvent &event)
{
    if (rule.sendSummary) {
        m_store.addAutomationBriefing(rule.channelId,
            u"Automation sync "_s + eventKindName(event.kind) + u": "_s + QFileInfo(event.path).fileName());
    }
    m_store.touchAutomationRule(rule.id);
    m_store.addAutomationAudit(u"file_event"_s, u"watcher"_s, rule.channelId, event.path);
}

// Returns a copy, which the caller can keep across its waits while the store's own list changes.
std::optional<data::Channel> AutomationController::channelById(std::int64_t id) const
{
    for (const data::Channel &channel : m_store.channels())
        if (channel.id == id)
            return channel;
    return std::nullopt;
}

QCoro::Task<> AutomationController::syncToDevices(QString path, AutomationRule rule)
{
    const std::optional<data::Channel> channel = channelById(rule.channelId);
    if (!channel || channel->syncTargets.isEmpty())
        co_return;
    // Works on its own copy of the devices in reach at this moment, cut down to the channel's sync
    // targets. A target that is away now is not pushed to by this pass.
    QList<LanDevice> targets = m_discovery.devices();
    targets.removeIf([&](const LanDevice &device) { return !channel->syncTargets.contains(device.fingerprint); });
    const LanIdentity identity = m_discovery.identity();
    for (const LanDevice &device : std::as_const(targets)) {
        const QString pin = m_store.pinnedCertificate(device.fingerprint);
        // Devices are served one after another, so a slow one holds up those behind it. A failure
        // is logged and the loop moves on to the next device.
        const SendResult sent = co_await within(
            this, pushAnnouncedFile(m_link, identity, device, path, channel->name, rule.burnAfterRead, pin));
        if (!sent.ok())
            qCInfo(lcAutomation) << "a watched file did not reach" << device.fingerprint << ":" << *sent.error;
    }
}

} // namespace kivo::state
