/*
 * Keeps watches on the folders of the enabled rules and sends files that appear or change there
 * into each rule's channel. An event passes the cooldown and the pattern in handleFileEvent(),
 * waits in recordWhenWritten() until the file is at rest, and is then given to SendActions, which
 * stores it and queues it for the devices. Rules live in the database and are read anew at each
 * start, so creating or deleting one writes the row first and then restarts the watches.
 */
#include "FolderWatchService.h"

#include "data/AppDatabase.h"
#include "platform/FolderWatcher.h"
#include "state/actions/SendActions.h"
#include "state/automation/AuditLog.h"
#include "state/automation/SteadyClock.h"
#include "state/automation/WatchPattern.h"
#include "state/store/ChatStore.h"
#include "tasks/Tasks.h"

#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QFileInfo>

#include <tuple>

using namespace Qt::StringLiterals;

namespace kivo::state {

Q_LOGGING_CATEGORY(lcAutomation, "kivo.automation")

namespace {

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
    // Reached only by a value outside the enumeration. With no default case in the switch, a
    // compiler can warn when a new kind is left out.
    return {};
}

QString withoutTrailingSeparators(QString path)
{
    // Both kinds of separator are removed, however many there are: "/data/in//" becomes
    // "/data/in", while "/" alone stays.
    while (path.size() > 1 && (path.endsWith(u'/') || path.endsWith(u'\\')))
        path.chop(1);
    return path;
}

} // namespace

FolderWatchService::FolderWatchService(
    data::AppDatabase &db, ChatStore &store, SendActions &send, AuditLog &audit, QObject *parent)
    : QObject(parent),
      m_db(db),
      m_store(store),
      m_send(send),
      m_audit(audit),
      m_clock(steadyMicroseconds),
      m_watchFactory(
          [](const QString &folder, bool recursive) { return platform::FolderWatcher::watch(folder, recursive); })
{ }

FolderWatchService::~FolderWatchService() = default;

QList<AutomationRule> FolderWatchService::rules() const { return m_db.automationRules(); }

QList<AutomationRule> FolderWatchService::rulesForChannel(std::int64_t channelId) const
{
    QList<AutomationRule> forChannel = rules();
    forChannel.removeIf([channelId](const AutomationRule &rule) { return rule.channelId != channelId; });
    return forChannel;
}

void FolderWatchService::stopWatchers()
{
    // Cooldown times are not cleared here, so a restart does not let a rule's next event through
    // early.
    m_watchers.clear();
    Q_EMIT changed();
}

void FolderWatchService::startWatchers()
{
    m_watchers.clear();
    for (const AutomationRule &rule : rules()) {
        // Skipped rules stay in the database and get another chance whenever the watches are
        // started again.
        if (!rule.enabled || !QFileInfo(rule.rootPath).isDir())
            continue;
        std::unique_ptr<platform::FolderWatcher> watcher;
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
    // Sent even when no watch could be set up, so a listener has to ask isWatching() for the
    // outcome.
    Q_EMIT changed();
}

std::int64_t FolderWatchService::createWatchRule(std::int64_t channelId, const QString &folder, const QString &pattern)
{
    // Has to come before the database call: the exception then leaves no half-made rule, no audit
    // entry and the running watches untouched.
    if (!QFileInfo(folder).isDir())
        throw std::invalid_argument("Watch path does not exist: " + folder.toStdString());
    const QString absolute = QFileInfo(folder).absoluteFilePath();
    // A blank pattern would leave the rule without a usable filter, so it is stored as "*"; "
    // *.pdf " is stored as "*.pdf".
    const QString stored = pattern.trimmed().isEmpty() ? u"*"_s : pattern.trimmed();
    const std::int64_t id = m_db.createAutomationRule(channelId, stored, absolute);
    m_audit.record(u"watch_rule_created"_s, u"user"_s, channelId, absolute);
    startWatchers();
    return id;
}

void FolderWatchService::deleteRule(std::int64_t ruleId)
{
    m_db.deleteAutomationRule(ruleId);
    m_audit.record(u"watch_rule_deleted"_s, u"user"_s, std::nullopt, QString());
    // The row is gone by now, so the restart leaves this rule without a watch and renews those of
    // the others.
    startWatchers();
}

void FolderWatchService::handleFileEvent(const AutomationRule &rule, const platform::FolderEvent &event)
{
    const std::int64_t now = m_clock();
    const auto last = m_lastEventAtUs.constFind(rule.id);
    // The clock counts microseconds and the cooldown milliseconds. With cooldownMs 500 and a last
    // event at 2,000,000 µs, one at 2,400,000 µs gives 400 and is dropped, and one at 2,500,000 µs
    // gives 500 and goes on. The limit is per rule, not per file.
    if (last != m_lastEventAtUs.cend() && (now - *last) / 1000 < rule.cooldownMs)
        return;
    // A rejected event still starts a new quiet period.
    m_lastEventAtUs.insert(rule.id, now);

    if (!watchPatternMatches(rule.pattern, event.path))
        return;
    // Taken out before the wait, which would end with no file there and drop the event without a
    // summary or audit entry.
    if (event.kind == platform::FolderEventKind::deleted) {
        finishFileEvent(rule, event);
        return;
    }
    launch(recordWhenWritten(rule, event), lcAutomation(), "recording a watched file");
}

// Holds its own rule and event, since the watcher that sent them may be replaced while this waits.
// A rule edited or deleted in the meantime is therefore still applied as it was when its watch
// began.
QCoro::Task<> FolderWatchService::recordWhenWritten(AutomationRule rule, platform::FolderEvent event)
{
    // A file's first event comes when it is created, usually before its writer is done: wait until its size and
    // time stop changing. A writer still busy after ten minutes is given up on, with a line in the log.
    constexpr auto patience = std::chrono::minutes(10);
    if (m_settleTime.count() > 0) {
        const auto signature = [&] {
            const QFileInfo file(event.path);
            // Includes whether the file exists, so that one removed and written again during the
            // wait counts as changed if a look falls in between.
            return std::tuple(file.isFile(), file.size(), file.lastModified().toMSecsSinceEpoch());
        };
        const QDeadlineTimer deadline(patience);
        auto before = signature();
        for (;;) {
            co_await within(this, QCoro::sleepFor(m_settleTime));
            const auto after = signature();
            if (after == before)
                break;
            // Tested only after a change was seen, so a file that has come to rest is accepted
            // even when the ten minutes are over.
            if (deadline.hasExpired()) {
                qCWarning(lcAutomation) << "a watched file is still being written after ten minutes; left out:"
                                        << event.path;
                co_return;
            }
            before = after;
        }
    }
    const QFileInfo file(event.path);
    // The size cap is applied to the finished file, since its size at the first event may be far
    // smaller. A file over the cap is dropped without a trace in the audit log.
    if (!file.isFile() || file.size() > rule.maxBytes)
        co_return;
    // One call both stores the file and queues it for its recipients, so no separate push is
    // needed here.
    m_send.sendFiles(rule.channelId, {event.path}, rule.burnAfterRead);
    finishFileEvent(rule, event);
}

void FolderWatchService::finishFileEvent(const AutomationRule &rule, const platform::FolderEvent &event)
{
    // The summary shows only the file's name in the channel, while the audit entry below keeps the
    // full path.
    if (rule.sendSummary) {
        m_store.addAutomationBriefing(rule.channelId,
            u"Automation sync "_s + eventKindName(event.kind) + u": "_s + QFileInfo(event.path).fileName());
    }
    m_db.touchAutomationRule(rule.id);
    m_audit.record(u"file_event"_s, u"watcher"_s, rule.channelId, event.path);
}

} // namespace kivo::state
