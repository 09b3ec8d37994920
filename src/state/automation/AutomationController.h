#pragma once

// The automation side of Kivo: watched folders whose new and changed files flow into a channel and on to its
// devices, and the local HTTP interface through which scripts read a channel and post to it once the user allowed
// them. Every step is written to the automation audit log. The paired-device operations of the devices panel live
// here too, so that the window, the headless console and the interface share them.

#include "data/Records.h"
#include "state/automation/LocalHttpServer.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

namespace kivo::platform {
class FolderWatcher;
struct FolderEvent;
} // namespace kivo::platform

namespace kivo::state {

// Where this module logs.
Q_DECLARE_LOGGING_CATEGORY(lcAutomation)

class ChatStore;
class DiscoveryController;
class LanLink;
class SendActions;
using data::AutomationRule;

// One question to the user: may this client use this channel?
struct AutomationAuthRequest {
    QString source;
    std::int64_t channelId = 0;
    QString channelName;

    bool sameAs(const AutomationAuthRequest &other) const
    {
        return source == other.source && channelId == other.channelId;
    }
};

class AutomationController : public QObject {
    Q_OBJECT

public:
    using WatchFactory = std::function<std::unique_ptr<platform::FolderWatcher>(const QString &folder, bool recursive)>;
    // Microseconds on a clock that only moves forward; cooldowns and rate windows are measured on it.
    using Clock = std::function<std::int64_t()>;

    AutomationController(ChatStore &store, DiscoveryController &discovery, LanLink &link, SendActions &send,
        QString supportFolder, QObject *parent = nullptr);
    ~AutomationController() override;

    ChatStore &store() const { return m_store; }
    void setClock(Clock clock) { m_clock = std::move(clock); }
    void setWatchFactory(WatchFactory factory) { m_watchFactory = std::move(factory); }

    // -- paired devices (the devices panel) ----------------------------------------------------------------------
    // A name of blanks only changes nothing and is not audited.
    void renameDevice(std::int64_t deviceId, const QString &name);
    void revokeDevice(std::int64_t deviceId);
    void setDeviceSyncEnabled(std::int64_t deviceId, bool enabled);

    // -- watched folders -----------------------------------------------------------------------------------------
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
    // One event of a rule's watch: cooldown, pattern, size cap, then recorded, pushed, summarised and audited. A
    // file that is still being written is taken once it has stopped changing (see setSettleTime), so that no
    // device receives half a file.
    void handleFileEvent(const AutomationRule &rule, const platform::FolderEvent &event);
    // How long a file's size and time must stay the same before it counts as written; 0 takes it as it is.
    void setSettleTime(std::chrono::milliseconds settle) { m_settleTime = settle; }

    // -- local automation interface ------------------------------------------------------------------------------
    // Binds 127.0.0.1 on a port the system picks and writes automation-api.json (port and a fresh token, readable
    // only by this user) into the support folder. Throws when it cannot bind. Does nothing while running.
    void startLocalApi();
    // Closes the server at once, dropping open connections, and removes automation-api.json.
    void stopLocalApi();
    std::optional<quint16> port() const;
    QString apiFilePath() const;
    std::optional<AutomationAuthRequest> pendingAuth() const;
    QList<AutomationAuthRequest> pendingAuthRequests() const { return {m_pendingAuth.begin(), m_pendingAuth.end()}; }
    void resolveAuth(const AutomationAuthRequest &request, bool allowed);
    // What one request gets, after the server's own checks (loopback host, no browser origin, the token, the size).
    QCoro::Task<HttpAnswer> handleRequest(HttpRequest request);

Q_SIGNALS:
    void changed();

private:
    QString clientId(const HttpRequest &request) const;
    bool rateAllowed(const QString &client);
    bool pathAllowed(const QString &path) const;
    void requestAuthorization(const QString &client, const data::Channel &channel);
    HttpAnswer answerRequest(const HttpRequest &request, const QString &client);
    QCoro::Task<> syncToDevices(QString path, AutomationRule rule);
    QCoro::Task<> recordWhenWritten(AutomationRule rule, platform::FolderEvent event);
    void finishFileEvent(const AutomationRule &rule, const platform::FolderEvent &event);
    std::optional<data::Channel> channelById(std::int64_t id) const;
    void removeApiFile() const;

    ChatStore &m_store;
    DiscoveryController &m_discovery;
    LanLink &m_link;
    SendActions &m_send;
    QString m_supportFolder;
    Clock m_clock;
    WatchFactory m_watchFactory;
    std::chrono::milliseconds m_settleTime = std::chrono::milliseconds(400);

    std::map<std::int64_t, std::unique_ptr<platform::FolderWatcher>> m_watchers;
    QHash<std::int64_t, std::int64_t> m_lastEventAtUs;

    std::unique_ptr<LocalHttpServer> m_server;
    QHash<QString, std::deque<std::int64_t>> m_rateWindows;
    std::deque<AutomationAuthRequest> m_pendingAuth;
};

} // namespace kivo::state
