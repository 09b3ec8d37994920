#pragma once

// The HTTP server under the local automation interface: JSON requests from scripts on this computer, on 127.0.0.1
// only. It refuses what a browser page or another local user could send (any Origin, a foreign Host, a missing or
// wrong token) before the routes see anything, and it answers one request at a time so that the routes never run
// side by side.

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrlQuery>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>

class QTcpServer;

namespace kivo::state {

struct HttpRequest {
    QByteArray method; // "GET", "POST", ...
    QString path; // the target's path, percent-decoded, without the query
    QUrlQuery query;
    QByteArray body;
    QString clientHeader; // the "x-kivo-client" header, untrimmed (empty when absent)
    QString remoteAddress; // "127.0.0.1", or empty when unknown
};

struct HttpAnswer {
    int status = 200;
    QByteArray json; // the whole body
};

// A loopback HTTP/1.1 server for JSON requests, answered one at a time in arrival order: a request is handed to the
// handler only after the previous answer was written. One request per connection (no keep-alive); bodies only with
// Content-Length. An exception escaping the handler is answered with 500 and its text.
class LocalHttpServer : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<QCoro::Task<HttpAnswer>(HttpRequest)>;
    struct Limits {
        qint64 maxBodyBytes = 1024 * 1024;
        qint64 maxHeaderBytes = 16 * 1024;
        std::chrono::milliseconds requestTimeout = std::chrono::seconds(30); // whole request must arrive by then
        int maxConnections = 64; // beyond: closed at once
    };

    // Binds 127.0.0.1 on a port the system chooses; throws std::runtime_error with the reason when it cannot.
    // An empty token lets no request through.
    LocalHttpServer(Handler handler, QByteArray token, Limits limits, QObject *parent = nullptr);
    ~LocalHttpServer() override; // closes at once, dropping every connection

    quint16 port() const;

    // Closes the listener and drops every open connection at once (also the one being answered). A handler still
    // running goes on to its end; its answer is dropped.
    void close();

private:
    class Connection;

    void accept();
    void received(Connection &connection);
    void expired(Connection &connection);
    void refuse(Connection &connection, int status, const char *code);
    void respond(Connection &connection, int status, const QByteArray &json);
    void enqueue(Connection &connection);
    void drop(std::uint64_t id);
    // Hands the oldest waiting request to the handler unless one is being answered; the caller's last step.
    void pump();
    void answered(std::uint64_t id, const HttpAnswer &answer);
    static QCoro::Task<> serve(QPointer<LocalHttpServer> server, std::shared_ptr<const Handler> handler,
        std::uint64_t id, HttpRequest request);

    // Shared with every running handler: a handler's captures must outlive the server when it is destroyed mid-way.
    std::shared_ptr<const Handler> m_handler;
    QByteArray m_token;
    Limits m_limits;
    QTcpServer *m_listener;
    std::uint64_t m_nextId = 1;
    std::map<std::uint64_t, Connection *> m_connections; // owned as children
    std::deque<std::uint64_t> m_queue; // complete requests waiting for the handler
    bool m_busy = false; // a handler is running
};

} // namespace kivo::state
