/*
 * Sends one HTTP request and turns its outcome into either a response or a typed failure, and
 * turns answers and failures into JSON objects or user texts. sendRest throws a RestFailure when
 * no HTTP status arrived; friendlyErrorText later picks the wording from its kind. Error answers
 * that did arrive go through serviceErrorText instead.
 */
#include "RestCall.h"

#include <QCoroNetworkReply>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

using namespace Qt::StringLiterals;

namespace kivo::auth {

namespace {

// Sorts Qt's errors by what the user can be told. Whatever is not listed becomes other, for which
// friendlyErrorText shows Qt's own text.
RestFailure::Kind failureKind(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::SslHandshakeFailedError:
        return RestFailure::Kind::tls;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: // the transfer time-out aborts this way
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return RestFailure::Kind::network;
    default:
        return RestFailure::Kind::other;
    }
}

} // namespace

RestFailure::RestFailure(Kind kind, const QString &detail) : std::runtime_error(detail.toStdString()), m_kind(kind) { }

QCoro::Task<RestResponse> sendRest(RestRequest request)
{
    QNetworkAccessManager client;
    // Qt would otherwise follow redirects itself. This way a 302 comes back as a response with
    // status 302, which isSuccess() rejects.
    client.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    QNetworkRequest networkRequest(request.url);
    networkRequest.setTransferTimeout(int(request.connectTimeout.count()));
    for (const auto &[name, value] : std::as_const(request.headers))
        networkRequest.setRawHeader(name, value);

    // Qt makes the reply a child of its manager. Declared after the client, the reply is destroyed
    // first; in the other order it would be deleted twice.
    std::unique_ptr<QNetworkReply> reply(request.body.isEmpty() && request.method == "GET"
            ? client.get(networkRequest)
            : client.sendCustomRequest(networkRequest, request.method, request.body));
    co_await reply.get();

    // Qt also sets an error for statuses such as 404, so the presence of a status, not error(),
    // decides whether an answer came.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        // No HTTP answer at all: say why, in the user's terms.
        throw RestFailure(failureKind(reply->error()), reply->errorString());
    }
    co_return RestResponse {status.toInt(), reply->readAll()};
}

QJsonObject jsonObjectOf(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // An empty body is not valid JSON either and throws.
    if (error.error != QJsonParseError::NoError)
        throw std::runtime_error("The server's answer is not valid JSON: " + error.errorString().toStdString());
    return document.object();
}

QJsonObject jsonObjectOrEmpty(const QByteArray &body) { return QJsonDocument::fromJson(body).object(); }

QString serviceErrorText(const QByteArray &body, int status)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (document.isObject()) {
        const QJsonObject object = document.object();
        // For {"msg": "", "message": "Expired"} the blank msg ends the search and the status text
        // is used; for {"msg": null, "message": "Expired"} the result is "Expired".
        for (const auto *name : {"error_description", "msg", "message", "error"}) {
            const QJsonValue value = object.value(QLatin1StringView(name));
            if (value.isUndefined() || value.isNull())
                continue;
            // Only the first member present counts, even when it is not usable.
            if (value.isString() && !value.toString().trimmed().isEmpty())
                return value.toString().trimmed();
            break;
        }
    }
    return u"Request failed (HTTP %1)."_s.arg(status);
}

QString friendlyErrorText(std::exception_ptr error)
{
    // Rethrowing is how the type behind the pointer is found, so the pointer must not be null.
    // RestFailure is caught first because it is a std::runtime_error too.
    try {
        std::rethrow_exception(error);
    } catch (const RestFailure &failure) {
        switch (failure.kind()) {
        case RestFailure::Kind::network:
            return u"Network error — check your connection."_s;
        case RestFailure::Kind::tls:
            return u"Secure connection failed."_s;
        case RestFailure::Kind::other:
            return QString::fromStdString(failure.what());
        }
    } catch (const std::exception &other) {
        return QString::fromStdString(other.what());
    } catch (...) { }
    return u"Unexpected error."_s;
}

} // namespace kivo::auth
