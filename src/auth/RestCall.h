#pragma once

// One request to a REST server, the way every account and maker call is made: its own short-lived HTTP client, a
// connection time-out, the whole answer read, redirects not followed. An answer of any status is a response; only a
// failure to get one (network, TLS) throws.

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QUrl>

#include <chrono>
#include <exception>
#include <stdexcept>
#include <utility>

namespace kivo::auth {

struct RestRequest {
    QByteArray method = "GET";
    QUrl url;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Qt bounds a transfer by the time without progress; before the first byte that is the connection time-out.
    std::chrono::milliseconds connectTimeout = std::chrono::seconds(20);
};

struct RestResponse {
    int status = 0;
    QByteArray body;
    bool isSuccess() const { return status >= 200 && status <= 299; }
};

// No answer came: the kind decides the text the user sees.
class RestFailure : public std::runtime_error {
public:
    enum class Kind { network, tls, other };
    RestFailure(Kind kind, const QString &detail);
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

QCoro::Task<RestResponse> sendRest(RestRequest request);

// The body as a JSON object: a JSON value that is not an object counts as an empty object; text that is not JSON
// (or not UTF-8) throws.
QJsonObject jsonObjectOf(const QByteArray &body);

// The same, but text that is not JSON also counts as an empty object.
QJsonObject jsonObjectOrEmpty(const QByteArray &body);

// How an error answer of the account service becomes one line: the first of error_description, msg, message and
// error that is present and not null, when it is a non-blank text; else "Request failed (HTTP <status>)."
QString serviceErrorText(const QByteArray &body, int status);

// The user's text for a failure: the network and TLS texts, else the failure's own text.
QString friendlyErrorText(std::exception_ptr error);

} // namespace kivo::auth
