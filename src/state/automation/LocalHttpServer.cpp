#include "LocalHttpServer.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>

#include <limits>
#include <optional>
#include <stdexcept>

using namespace Qt::StringLiterals;
namespace http = boost::beast::http;

namespace kivo::state {

namespace {

Q_LOGGING_CATEGORY(lcLocalHttp, "kivo.automation.http")

// What Qt reads ahead from a socket; beyond it the client waits (TCP flow control) instead of filling our memory.
constexpr qint64 readAhead = 64 * 1024;

struct Refusal {
    int status;
    const char *code;
};

QByteArray bytes(boost::beast::string_view text) { return QByteArray(text.data(), qsizetype(text.size())); }

QByteArray errorJson(const QString &code)
{
    return QJsonDocument(QJsonObject {{u"ok"_s, false}, {u"error"_s, code}}).toJson(QJsonDocument::Compact);
}

// The status line and headers; the body is written after them as it is, not copied behind them (a listing may be
// tens of megabytes).
QByteArray responseHead(int status, qsizetype bodyBytes)
{
    const auto known = http::int_to_status(unsigned(status));
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ';
    if (known != http::status::unknown)
        out += bytes(http::obsolete_reason(known));
    out += "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " + QByteArray::number(bodyBytes)
        + "\r\nConnection: close\r\n\r\n";
    return out;
}

// Compares in a time that depends only on the expected token's length, so that timing tells nothing of its content.
bool sameToken(const QByteArray &given, const QByteArray &expected)
{
    unsigned difference = given.size() == expected.size() ? 0 : 1;
    for (qsizetype i = 0; i < expected.size(); ++i)
        difference |= uchar(expected[i]) ^ uchar(i < given.size() ? given[i] : 0);
    return difference == 0 && !expected.isEmpty();
}

bool hostAllowed(const QByteArray &host, quint16 port)
{
    const qsizetype colon = host.lastIndexOf(':');
    if (colon < 0 || host.mid(colon + 1) != QByteArray::number(port))
        return false;
    const QByteArray name = host.left(colon).toLower();
    return name == "127.0.0.1" || name == "localhost";
}

bool authorized(const http::request<http::string_body> &head, const QByteArray &token)
{
    if (head.count(http::field::authorization) != 1)
        return false;
    const QByteArray value = bytes(head[http::field::authorization]);
    const QByteArray scheme = "bearer ";
    return value.left(scheme.size()).toLower() == scheme && sameToken(value.mid(scheme.size()), token);
}

// The checks a request's header must pass before anything of it goes further, in the order they are answered.
std::optional<Refusal> screen(
    const http::request_parser<http::string_body> &parser, const QByteArray &token, qint64 maxBodyBytes, quint16 port)
{
    const auto &head = parser.get();
    if (head.count(http::field::transfer_encoding) > 0)
        return Refusal {411, "length_required"};
    if (!head.target().starts_with('/'))
        return Refusal {400, "bad_request"};
    // Browsers send an Origin with every cross-site request; scripts have no reason to.
    if (head.count(http::field::origin) > 0)
        return Refusal {403, "forbidden_origin"};
    // A page that rebinds its own name to 127.0.0.1 still sends that name here.
    if (head.count(http::field::host) != 1 || !hostAllowed(bytes(head[http::field::host]), port))
        return Refusal {403, "forbidden_host"};
    if (!authorized(head, token))
        return Refusal {401, "unauthorized"};
    if (parser.content_length() && *parser.content_length() > quint64(maxBodyBytes))
        return Refusal {413, "body_too_large"};
    return std::nullopt;
}

bool expectsContinue(const http::request<http::string_body> &head)
{
    return bytes(head[http::field::expect]).toLower() == "100-continue";
}

} // namespace

class LocalHttpServer::Connection : public QObject {
public:
    enum class Stage { Idle, Reading, Queued, Handled, Closing };

    Connection(std::uint64_t id, QTcpSocket *socket, const Limits &limits, QObject *parent)
        : QObject(parent), id(id), socket(socket)
    {
        socket->setParent(this);
        socket->setReadBufferSize(readAhead);
        deadline.setSingleShot(true);
        parser.header_limit(std::uint32_t(qBound<qint64>(0, limits.maxHeaderBytes, UINT32_MAX)));
        // The body's size is checked with the others, after the header passed the checks that come first. (Not
        // boost::none: Boost 1.74 then refuses every body.)
        parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    }

    HttpRequest request() const
    {
        const auto &message = parser.get();
        const QByteArray target = bytes(message.target());
        const qsizetype question = target.indexOf('?');
        HttpRequest request;
        request.method = bytes(message.method_string());
        request.path = QUrl::fromPercentEncoding(question < 0 ? target : target.left(question));
        if (question >= 0)
            request.query = QUrlQuery(QString::fromUtf8(target.mid(question + 1)));
        request.body = QByteArray::fromStdString(message.body());
        request.clientHeader = QString::fromUtf8(bytes(message["x-kivo-client"]));
        const QHostAddress peer = socket->peerAddress();
        if (!peer.isNull())
            request.remoteAddress = peer.toString();
        return request;
    }

    bool headOnly() const { return parser.is_header_done() && parser.get().method() == http::verb::head; }

    const std::uint64_t id;
    QTcpSocket *const socket;
    QTimer deadline;
    http::request_parser<http::string_body> parser;
    QByteArray pending; // received, not yet taken by the parser
    Stage stage = Stage::Idle;
    bool screened = false;
};

LocalHttpServer::LocalHttpServer(Handler handler, QByteArray token, Limits limits, QObject *parent)
    : QObject(parent),
      m_handler(std::make_shared<const Handler>(std::move(handler))),
      m_token(std::move(token)),
      m_limits(limits),
      m_listener(new QTcpServer(this))
{
    if (!m_listener->listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("cannot listen on 127.0.0.1: " + m_listener->errorString().toStdString());
    connect(m_listener, &QTcpServer::newConnection, this, &LocalHttpServer::accept);
}

LocalHttpServer::~LocalHttpServer() { close(); }

quint16 LocalHttpServer::port() const { return m_listener->serverPort(); }

void LocalHttpServer::close()
{
    m_listener->close();
    m_queue.clear();
    while (!m_connections.empty())
        drop(m_connections.begin()->first);
}

void LocalHttpServer::accept()
{
    while (QTcpSocket *socket = m_listener->nextPendingConnection()) {
        if (qsizetype(m_connections.size()) >= m_limits.maxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto *connection = new Connection(m_nextId++, socket, m_limits, this);
        m_connections.emplace(connection->id, connection);
        const std::uint64_t id = connection->id;
        connect(socket, &QTcpSocket::readyRead, this, [this, connection] { received(*connection); });
        connect(socket, &QTcpSocket::disconnected, this, [this, id] { drop(id); });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, id] { drop(id); });
        connect(&connection->deadline, &QTimer::timeout, this, [this, connection] { expired(*connection); });
        // A connection that never sends a byte is let go after the same time a request may take.
        connection->deadline.start(m_limits.requestTimeout);
    }
}

void LocalHttpServer::received(Connection &connection)
{
    const QByteArray incoming = connection.socket->readAll();
    // One request per connection: whatever follows it is read only to notice the client leaving.
    if (incoming.isEmpty()
        || (connection.stage != Connection::Stage::Idle && connection.stage != Connection::Stage::Reading))
        return;
    if (connection.stage == Connection::Stage::Idle) {
        connection.stage = Connection::Stage::Reading;
        connection.deadline.start(m_limits.requestTimeout);
    }
    connection.pending += incoming;
    auto &parser = connection.parser;
    while (!connection.pending.isEmpty() && !parser.is_done()) {
        boost::beast::error_code error;
        const std::size_t used = parser.put(
            boost::asio::const_buffer(connection.pending.constData(), std::size_t(connection.pending.size())), error);
        connection.pending.remove(0, qsizetype(used));
        if (error == http::error::need_more)
            break;
        if (error == http::error::header_limit)
            return refuse(connection, 431, "headers_too_large");
        if (error)
            return refuse(connection, 400, "bad_request");
        if (parser.is_header_done() && !connection.screened) {
            if (const auto refusal = screen(parser, m_token, m_limits.maxBodyBytes, port()))
                return refuse(connection, refusal->status, refusal->code);
            connection.screened = true;
            // From here on the body is taken as it comes, up to the announced length.
            parser.eager(true);
            if (!parser.is_done() && connection.pending.isEmpty() && expectsContinue(parser.get()))
                connection.socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        }
        if (used == 0)
            break;
    }
    if (parser.is_done())
        enqueue(connection);
}

void LocalHttpServer::expired(Connection &connection)
{
    switch (connection.stage) {
    case Connection::Stage::Reading:
        // A slow client must not hold the queue behind it.
        return refuse(connection, 408, "request_timeout");
    case Connection::Stage::Idle:
    case Connection::Stage::Closing:
        return drop(connection.id);
    case Connection::Stage::Queued:
    case Connection::Stage::Handled:
        return;
    }
}

void LocalHttpServer::refuse(Connection &connection, int status, const char *code)
{
    respond(connection, status, errorJson(QString::fromLatin1(code)));
}

void LocalHttpServer::respond(Connection &connection, int status, const QByteArray &json)
{
    connection.socket->write(responseHead(status, json.size()));
    if (!connection.headOnly())
        connection.socket->write(json);
    connection.stage = Connection::Stage::Closing;
    // A client that does not take its answer is let go after the same time a request may take.
    connection.deadline.start(m_limits.requestTimeout);
    // Closes once the answer is out (or at once, which drops this connection right here).
    connection.socket->disconnectFromHost();
}

void LocalHttpServer::enqueue(Connection &connection)
{
    connection.stage = Connection::Stage::Queued;
    connection.deadline.stop();
    m_queue.push_back(connection.id);
    pump();
}

void LocalHttpServer::drop(std::uint64_t id)
{
    const auto found = m_connections.find(id);
    if (found == m_connections.end())
        return;
    Connection *connection = found->second;
    m_connections.erase(found);
    connection->deadline.stop();
    disconnect(connection->socket, nullptr, this, nullptr);
    disconnect(&connection->deadline, nullptr, this, nullptr);
    connection->socket->abort();
    // Later: this may run inside one of the connection's own signals.
    connection->deleteLater();
}

void LocalHttpServer::pump()
{
    if (m_busy)
        return;
    while (!m_queue.empty()) {
        const std::uint64_t id = m_queue.front();
        m_queue.pop_front();
        const auto found = m_connections.find(id);
        if (found == m_connections.end())
            continue; // its client left while waiting
        Connection &connection = *found->second;
        connection.stage = Connection::Stage::Handled;
        m_busy = true;
        serve(this, m_handler, id, connection.request());
        // Nothing more here: the handler may have closed or destroyed this server before its first suspension.
        return;
    }
}

QCoro::Task<> LocalHttpServer::serve(
    QPointer<LocalHttpServer> server, std::shared_ptr<const Handler> handler, std::uint64_t id, HttpRequest request)
{
    HttpAnswer answer;
    try {
        answer = co_await (*handler)(std::move(request));
    } catch (const std::exception &error) {
        qCWarning(lcLocalHttp, "a request failed: %s", error.what());
        answer = {500, errorJson(QString::fromUtf8(error.what()))};
    } catch (...) {
        qCWarning(lcLocalHttp, "a request failed: an unknown exception");
        answer = {500, errorJson(u"unknown error"_s)};
    }
    if (server)
        server->answered(id, answer);
}

void LocalHttpServer::answered(std::uint64_t id, const HttpAnswer &answer)
{
    m_busy = false;
    const auto found = m_connections.find(id);
    if (found != m_connections.end()) {
        // A status HTTP cannot carry as a final answer is a fault of the handler, not of the client.
        if (answer.status < 200 || answer.status > 599) {
            qCWarning(lcLocalHttp, "a handler answered with status %d", answer.status);
            respond(*found->second, 500, errorJson(u"internal_error"_s));
        } else {
            respond(*found->second, answer.status, answer.json);
        }
    }
    pump();
}

} // namespace kivo::state
