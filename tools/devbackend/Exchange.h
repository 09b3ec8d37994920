#pragma once

// A request and its reply as the endpoints see them, free of the HTTP server's own types so that every endpoint is a
// plain function from one to the other.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrlQuery>

#include <optional>
#include <utility>

namespace kivo::devbackend {

using HeaderList = QList<std::pair<QByteArray, QByteArray>>;

struct Request {
    QByteArray method; // upper case: GET, POST, ...
    // Each segment is decoded on its own, so an encoded "/" inside one ("a%2Fb") never passes for a separator.
    QStringList segments;
    QUrlQuery query;
    HeaderList headers; // names in lower case
    QByteArray body;

    // The segments joined with "/", with a leading "/": what routes and canned answers match.
    QString path() const;
    // The first value of a header; the name is given in lower case.
    QByteArray header(QByteArrayView name) const;
    // The token of "Authorization: Bearer <token>", or empty.
    QString bearerToken() const;
};

struct Reply {
    int status = 200;
    HeaderList headers; // content-type among them whenever there is a body
    QByteArray body;

    static Reply json(int status, const QJsonObject &object);
    static Reply raw(int status, const QByteArray &contentType, const QByteArray &body);
    // No body at all, as for 204.
    static Reply empty(int status);
};

// The body as a JSON object; nothing when it is not JSON or not an object.
std::optional<QJsonObject> jsonObjectBody(const QByteArray &body);

} // namespace kivo::devbackend
