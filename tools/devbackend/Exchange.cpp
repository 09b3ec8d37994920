/*
 * Looks up parts of a parsed request and builds JSON, raw and bodiless replies. json() goes
 * through raw(), so content-type is set in one place, while content-length is left to the HTTP
 * side.
 */
#include "Exchange.h"

#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace kivo::devbackend {

QString Request::path() const { return u'/' + segments.join(u'/'); }

QByteArray Request::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        if (key == name)
            return value;
    }
    return {};
}

QString Request::bearerToken() const
{
    const QByteArray value = header("authorization").trimmed();
    constexpr QByteArrayView scheme = "bearer ";
    // The size test comes first because first() needs that many bytes, and the scheme matches in
    // any case. "Bearer abc" has 10 bytes against 7, so sliced(7) yields "abc"; "Bearer" alone
    // gives an empty token.
    if (value.size() <= scheme.size() || value.first(scheme.size()).toLower() != scheme)
        return {};
    return QString::fromLatin1(value.sliced(scheme.size()).trimmed());
}

Reply Reply::json(int status, const QJsonObject &object)
{
    return raw(status, "application/json", QJsonDocument(object).toJson(QJsonDocument::Compact));
}

Reply Reply::raw(int status, const QByteArray &contentType, const QByteArray &body)
{
    return Reply {status, {{"content-type", contentType}}, body};
}

Reply Reply::empty(int status) { return Reply {status, {}, {}}; }

std::optional<QJsonObject> jsonObjectBody(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace kivo::devbackend
