#pragma once

// Watched folders: each enabled rule's folder is watched (recursively), and a file that appears or changes in it
// flows into the rule's channel and on to that channel's devices, through the same send path as the composer. A
// file that is still being written is taken once it has stopped changing, so that no device gets half a file; a
// rule's events closer together than its cooldown are taken as one.

#include "data/Records.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace kivo::data {
class AppDatabase;
}

namespace kivo::platform {
class FolderWatcher;
struct FolderEvent;
} // namespace kivo::platform

namespace kivo::state {

// Where the automation side logs.
Q_DECLARE_LOGGING_CATEGORY(lcAutomation)

class AuditLog;
class ChatStore;
class SendActions;
using data::AutomationRule;

class FolderWatchService : public QObject {
    Q_OBJECT

public:
    using WatchFactory = std::function<std::unique_ptr<platform::FolderWatcher>(const QString &folder, bool recursive)>;
    // Microseconds on a clock that only moves forward; cooldowns are measured on it.
    using Clock = std::function<std::int64_t()>;

    FolderWatchService(
        data::AppDatabase &db, ChatStore &store, SendActions &send, AuditLog &audit, QObject *parent = nullptr);
    ~FolderWatchService() override;

    void setClock(Clock clock) { m_clock = std::move(clock); }
    void setWatchFactory(WatchFactory factory) { m_watchFactory = std::move(factory); }
    // How long a file's size and time must stay the same before it counts as written; 0 takes it as it is.
    void setSettleTime(std::chrono::milliseconds settle) { m_settleTime = settle; }

    QList<AutomationRule> rules() const;
    QList<AutomationRule> rulesForChannel(std::int64_t channelId) const;
    bool isWatching() const { return !m_watchers.empty(); }
    // Watches every enabled rule's folder anew (a missing folder is skipped until the next start).
    void startWatchers();
    void stopWatchers();
    // The new rule's id. Throws std::invalid_argument "Watch path does not exist: <path>" without a folder there.
    std::int64_t createWatchRule(
        std::int64_t channelId, const QString &folder, const QString &pattern = QStringLiteral("*"));
    void deleteRule(std::int64_t ruleId);
    // One event of a rule's watch: cooldown, pattern, size cap, then recorded and sent, summarised and audited.
    void handleFileEvent(const AutomationRule &rule, const platform::FolderEvent &event);

Q_SIGNALS:
    // Rules or watchers changed.
    void changed();

private:
    QCoro::Task<> recordWhenWritten(AutomationRule rule, platform::FolderEvent event);
    void finishFileEvent(const AutomationRule &rule, const platform::FolderEvent &event);

    data::AppDatabase &m_db;
    ChatStore &m_store;
    SendActions &m_send;
    AuditLog &m_audit;
    Clock m_clock;
    WatchFactory m_watchFactory;
    std::chrono::milliseconds m_settleTime = std::chrono::milliseconds(400);
    std::map<std::int64_t, std::unique_ptr<platform::FolderWatcher>> m_watchers;
    QHash<std::int64_t, std::int64_t> m_lastEventAtUs;
};

} // namespace kivo::state
