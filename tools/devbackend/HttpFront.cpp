/*
 * Converts between Qt's HTTP server types and the endpoints' Request and Reply. handleRequest()
 * drives one exchange: answer() checks the body size, converts the request and calls the handler,
 * then the status is logged and send() writes the reply out. An exception derived from
 * std::exception becomes a 500 reply, so the client still gets an answer when an endpoint fails
 * that way.
 */
#include "HttpFront.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMetaEnum>

#include <exception>

Q_LOGGING_CATEGORY(lcHttp, "kivo.devbackend.http")

using namespace Qt::StringLiterals;

namespace kivo::devbackend {

namespace {

QByteArray methodName(QHttpServerRequest::Method method)
{
    // valueToKey() gives null for a value that is no enumerator, hence the fallback. Upper case
    // matters because the router compares the method with literals such as "POST".
    const char *key = QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(int(method));
    return key ? QByteArray(key).toUpper() : QByteArray("UNKNOWN");
}

Request requestOf(const QHttpServerRequest &request)
{
    Request result;
    result.method = methodName(request.method());
    // Split before decoding: only the separators the client wrote separate segments.
    const QString encodedPath = request.url().path(QUrl::FullyEncoded);
    // Dropping the leading slash avoids an empty first segment: "/mc/api" gives "mc" and "api". A
    // trailing slash still yields an empty last segment, since split() keeps empty parts.
    const QStringList parts = encodedPath.sliced(encodedPath.startsWith(u'/') ? 1 : 0).split(u'/');
    for (const QString &part : parts)
        result.segments.append(QUrl::fromPercentEncoding(part.toUtf8()));
    result.query = request.query();
    // Request::header() compares names exactly, so they have to be in lower case here.
    for (const auto &[name, value] : request.headers())
        result.headers.append({name.toLower(), value});
    result.body = request.body();
    return result;
}

// HTTP allows no body with these statuses, so send() drops whatever body the reply holds and adds
// no content-length of its own.
bool mayHaveBody(int status) { return status >= 200 && status != 204 && status != 304; }

void send(QHttpServerResponder &responder, const Reply &reply)
{
    // Status line, headers and body have to be written in this order, because each goes straight
    // out to the connection.
    responder.writeStatusLine(QHttpServerResponder::StatusCode(reply.status));
    for (const auto &[name, value] : reply.headers)
        responder.writeHeader(name, value);
    if (mayHaveBody(reply.status)) {
        responder.writeHeader("content-length", QByteArray::number(reply.body.size()));
        responder.writeBody(reply.body);
    } else {
        responder.writeBody(QByteArray());
    }
}

} // namespace

HttpFront::HttpFront(Handler handler, QObject *parent) : QAbstractHttpServer(parent), m_handler(std::move(handler)) { }

Reply HttpFront::answer(const QHttpServerRequest &request) const
{
    // Qt has read the whole body by now; refusing it still keeps an oversized upload out of the store.
    if (request.body().size() > maxBodyBytes)
        return Reply::json(413,
            {{u"statusCode"_s, u"413"_s}, {u"error"_s, u"Payload too large"_s},
                {u"message"_s, u"The request body is larger than 8 MiB"_s}});
    const Request parsed = requestOf(request);
    try {
        return m_handler(parsed);
    } catch (const std::exception &failure) {
        qCWarning(lcHttp).noquote() << parsed.method << parsed.path() << "failed:" << failure.what();
        return Reply::json(500, {{u"error"_s, u"internal_error"_s}, {u"message"_s, QString::fromUtf8(failure.what())}});
    }
}

bool HttpFront::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    const Reply reply = answer(request);
    qCInfo(lcHttp).noquote() << methodName(request.method()) << request.url().path(QUrl::FullyEncoded) << reply.status;
    auto responder = makeResponder(request, socket);
    send(responder, reply);
    return true;
}

void HttpFront::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // Every request is handled above; this only satisfies the base class.
    auto responder = makeResponder(request, socket);
    send(responder, Reply::json(404, {{u"error"_s, u"not_found"_s}}));
}

} // namespace kivo::devbackend
