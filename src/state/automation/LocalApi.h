#pragma once

// The local automation interface: scripts on this computer read a channel's messages and post messages, briefings
// and files to it over HTTP on 127.0.0.1, once the user allowed that client for that channel. Requests are limited
// per client to a sliding minute; every write and every permission decision is audited. Where the server is, and
// the token it wants, is written to automation-api.json in the support folder, readable only by this user.

#include "state/automation/LocalHttpServer.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace kivo::data {
class AppDatabase;
struct Channel;
} // namespace kivo::data

namespace kivo::state {

class AuditLog;
class ChatStore;
class FolderWatchService;
class SendActions;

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

class LocalApi : public QObject {
    Q_OBJECT

public:
    // Microseconds on a clock that only moves forward; the rate windows are measured on it.
    using Clock = std::function<std::int64_t()>;

    LocalApi(data::AppDatabase &db, ChatStore &store, SendActions &send, FolderWatchService &watchers, AuditLog &audit,
        QString supportFolder, QObject *parent = nullptr);
    ~LocalApi() override;

    void setClock(Clock clock) { m_clock = std::move(clock); }

    // Binds 127.0.0.1 on a port the system picks and writes automation-api.json (port and a fresh token, readable
    // only by this user) into the support folder. Throws when it cannot bind. Does nothing while running.
    void start();
    // Closes the server at once, dropping open connections, and removes automation-api.json.
    void stop();
    std::optional<quint16> port() const;
    QString apiFilePath() const;

    std::optional<AutomationAuthRequest> pendingAuth() const;
    QList<AutomationAuthRequest> pendingAuthRequests() const { return {m_pendingAuth.begin(), m_pendingAuth.end()}; }
    void resolveAuth(const AutomationAuthRequest &request, bool allowed);

    // What one request gets, after the server's own checks (loopback host, no browser origin, the token, the size).
    QCoro::Task<HttpAnswer> handleRequest(HttpRequest request);

Q_SIGNALS:
    // Started, stopped, or the permission requests changed.
    void changed();

private:
    QString clientId(const HttpRequest &request) const;
    bool rateAllowed(const QString &client);
    bool pathAllowed(const QString &path) const;
    void requestAuthorization(const QString &client, const data::Channel &channel);
    HttpAnswer answerRequest(const HttpRequest &request, const QString &client);
    void removeApiFile() const;

    data::AppDatabase &m_db;
    ChatStore &m_store;
    SendActions &m_send;
    FolderWatchService &m_watchers;
    AuditLog &m_audit;
    QString m_supportFolder;
    Clock m_clock;
    std::unique_ptr<LocalHttpServer> m_server;
    QHash<QString, std::deque<std::int64_t>> m_rateWindows;
    std::deque<AutomationAuthRequest> m_pendingAuth;
};

} // namespace kivo::state
