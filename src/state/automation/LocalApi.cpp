/*
 * Answers the automation requests that the HTTP server has let through. A request passes the
 * client's rate limit, the channel lookup and the stored permission of that client for that
 * channel before its route runs; GET /status needs only the first of these. A client without a
 * decision leaves a pending question and gets 403, and resolveAuth() stores the user's choice for
 * later tries. start() publishes the address file once the port is bound, and stop() or the
 * destructor removes it.
 */
#include "LocalApi.h"

#include "MessageListing.h"
#include "data/AppDatabase.h"
#include "platform/AppFolders.h"
#include "platform/ReplaceFile.h"
#include "state/actions/SendActions.h"
#include "state/automation/AuditLog.h"
#include "state/automation/FolderWatchService.h"
#include "state/automation/SteadyClock.h"
#include "state/store/ChatStore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

namespace kivo::state {

namespace {

// In microseconds, the unit of m_clock: one minute.
constexpr std::int64_t rateWindowUs = 60'000'000;
constexpr int rateLimit = 60;

// Thrown for a request that cannot be understood; its text is the answer's error.
class RequestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An error text may quote bytes of the request that are not UTF-8: they are replaced, never a reason to fail.
HttpAnswer answer(int status, const Json &body)
{
    // The default error handler would throw on a bad byte, and failure() is also called from a
    // catch block, where a second exception would escape handleRequest(). The -1 keeps the JSON on
    // one line.
    return {status, QByteArray::fromStdString(body.dump(-1, ' ', false, Json::error_handler_t::replace))};
}
HttpAnswer success(const Json &data) { return answer(200, Json {{"ok", true}, {"data", data}}); }
HttpAnswer failure(int status, const std::string &code)
{
    return answer(status, Json {{"ok", false}, {"error", code}});
}

std::string utf8(const QString &text) { return text.toStdString(); }

// A blank body is an empty object, so is any JSON value that is not one; text that is not UTF-8 or not JSON fails.
Json requestBody(const QByteArray &body)
{
    if (body.trimmed().isEmpty())
        return Json::object();
    Json parsed;
    try {
        parsed = Json::parse(body.constBegin(), body.constEnd());
    } catch (const Json::exception &error) {
        throw RequestError(std::string("the body is not JSON: ") + error.what());
    }
    // A body such as [1,2] becomes {} here, so it ends as channel_id_required and not as a parse
    // error.
    return parsed.is_object() ? parsed : Json::object();
}

// Empty for a missing or null member, which the caller answers with channel_id_required; a member
// of the wrong type or size throws instead.
std::optional<std::int64_t> postedChannelId(const Json &body)
{
    const auto found = body.find("channel_id");
    if (found == body.end() || found->is_null())
        return std::nullopt;
    if (!found->is_number())
        throw RequestError("channel_id must be a number");
    if (found->is_number_float()) {
        const double value = found->get<double>();
        // The bound lies just under 2^53, up to which a double holds every whole number exactly,
        // and it keeps the cast below defined. 42.0 gives 42, and a fraction is cut toward zero.
        // Integers too long for 64 bits are parsed as floating point, so they are refused here
        // too.
        if (!std::isfinite(value) || std::fabs(value) > 9.0e15)
            throw RequestError("channel_id is out of range");
        return std::int64_t(std::trunc(value));
    }
    // The parser stores non-negative integers as unsigned. Without this check 9223372036854775808
    // would wrap to a negative id.
    if (found->is_number_unsigned() && found->get<std::uint64_t>() > std::uint64_t(INT64_MAX))
        throw RequestError("channel_id is out of range");
    return found->get<std::int64_t>();
}

// Missing and null both give an empty string, so each route has to cope with empty text;
// pathAllowed() refuses it.
QString textMember(const Json &body, const char *name)
{
    const auto found = body.find(name);
    if (found == body.end() || found->is_null())
        return {};
    if (!found->is_string())
        throw RequestError(std::string(name) + " must be a string");
    return QString::fromStdString(found->get<std::string>());
}

// A query parameter that must be a whole number in [min, max] when present: digits only, no sign, no spaces.
struct NumberParameter {
    const char *name;
    std::int64_t min;
    std::int64_t max;
    const char *rule; // what the error's message says a good value is
};

// The message spells out the upper bound, so it has to change together with MessagePage::maxLimit.
constexpr NumberParameter limitParameter {"limit", 1, MessagePage::maxLimit, "a whole number from 1 to 1000"};
constexpr NumberParameter beforeIdParameter {"before_id", 1, INT64_MAX, "a message id, a whole number above 0"};

// False when the parameter is there but not a good value; `value` is set when it is there and good.
bool readNumberParameter(const QUrlQuery &query, const NumberParameter &parameter, std::optional<std::int64_t> &value)
{
    const QString name = QString::fromLatin1(parameter.name);
    if (!query.hasQueryItem(name))
        return true;
    const QString text = query.queryItemValue(name);
    // INT64_MAX has 19 digits, so longer text cannot fit. Text of 19 digits may still overflow, as
    // 9999999999999999999 does, and then toLongLong clears ok. The digit test is needed because
    // toLongLong alone would accept "+5" or " 5".
    bool ok = !text.isEmpty() && text.size() <= 19
        && std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    const qint64 number = ok ? text.toLongLong(&ok) : 0;
    if (!ok || number < parameter.min || number > parameter.max)
        return false;
    value = number;
    return true;
}

// For limit this gives the error "invalid_limit" and the message "limit must be a whole number
// from 1 to 1000".
HttpAnswer badParameter(const NumberParameter &parameter)
{
    return answer(400,
        Json {{"ok", false}, {"error", std::string("invalid_") + parameter.name},
            {"message", std::string(parameter.name) + " must be " + parameter.rule}});
}

QByteArray freshToken()
{
    QByteArray bytes(32, Qt::Uninitialized);
    // Fills whole 32-bit words, eight for 32 bytes. A size that is no multiple of 4 would leave
    // its last bytes uninitialized.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

} // namespace

LocalApi::LocalApi(data::AppDatabase &db, ChatStore &store, SendActions &send, FolderWatchService &watchers,
    AuditLog &audit, QString supportFolder, QObject *parent)
    : QObject(parent),
      m_db(db),
      m_store(store),
      m_send(send),
      m_watchers(watchers),
      m_audit(audit),
      m_supportFolder(std::move(supportFolder)),
      m_clock(steadyMicroseconds)
{ }

// Unlike stop(), this neither audits nor signals. The server itself closes afterwards, when
// m_server is destroyed.
LocalApi::~LocalApi()
{
    // A script must not find the address of a server that is gone.
    if (m_server)
        removeApiFile();
}

QString LocalApi::apiFilePath() const { return QDir(m_supportFolder).filePath(u"automation-api.json"_s); }

void LocalApi::removeApiFile() const { QFile::remove(apiFilePath()); }

std::optional<quint16> LocalApi::port() const
{
    if (!m_server)
        return std::nullopt;
    return m_server->port();
}

void LocalApi::start()
{
    if (m_server)
        return;
    const QByteArray token = freshToken();
    // Held in a local until the file is written: if that fails, the throw destroys the server,
    // which frees the port, and m_server stays empty so that start() can be tried again.
    auto server = std::make_unique<LocalHttpServer>(
        [this](HttpRequest request) { return handleRequest(std::move(request)); }, token, LocalHttpServer::Limits {});
    const quint16 boundPort = server->port();

    // Scripts of this user learn where the server is, and the token it wants, from a file only they can read.
    const Json file {
        {"url", "http://127.0.0.1:" + std::to_string(boundPort)}, {"port", boundPort}, {"token", token.toStdString()}};
    platform::makePrivateFolder(m_supportFolder);
    if (auto error = platform::replaceFile(
            apiFilePath(), QByteArray::fromStdString(file.dump(2)), platform::FileAccess::ownerOnly))
        throw std::runtime_error(error->toStdString());

    // Set before the signal, so that a slot connected to changed() already sees the port.
    m_server = std::move(server);
    m_audit.record(u"local_api_started"_s, u"system"_s, std::nullopt, u"127.0.0.1:"_s + QString::number(boundPort));
    Q_EMIT changed();
}

void LocalApi::stop()
{
    // Moved out first, so that port() is empty and a nested stop() finds nothing to close while
    // this one is still working. changed() is emitted even when no server was running.
    std::unique_ptr<LocalHttpServer> server = std::move(m_server);
    if (server) {
        server->close();
        removeApiFile();
        m_audit.record(u"local_api_stopped"_s, u"system"_s, std::nullopt, QString());
    }
    Q_EMIT changed();
}

std::optional<AutomationAuthRequest> LocalApi::pendingAuth() const
{
    if (m_pendingAuth.empty())
        return std::nullopt;
    return m_pendingAuth.front();
}

// Stores the decision whether or not a question is pending. Questions are matched by client and
// channel id, so one that carries an older channel name is cleared as well.
void LocalApi::resolveAuth(const AutomationAuthRequest &request, bool allowed)
{
    m_db.setAutomationAuthorization(request.source, request.channelId, allowed);
    m_audit.record(allowed ? u"api_authorized"_s : u"api_denied"_s, request.source, request.channelId, {});
    std::erase_if(m_pendingAuth, [&](const AutomationAuthRequest &pending) { return pending.sameAs(request); });
    Q_EMIT changed();
}

// A client that retries before the user has decided adds no second question and causes no further
// signal.
void LocalApi::requestAuthorization(const QString &client, const data::Channel &channel)
{
    const AutomationAuthRequest request {client, channel.id, channel.name};
    for (const AutomationAuthRequest &pending : m_pendingAuth)
        if (pending.sameAs(request))
            return;
    m_pendingAuth.push_back(request);
    Q_EMIT changed();
}

// The result is the key for rate windows, permissions and audit entries. A script that changes its
// header therefore counts as a new client and has to be approved again.
QString LocalApi::clientId(const HttpRequest &request) const
{
    const QString named = request.clientHeader.trimmed();
    if (!named.isEmpty())
        return named;
    return request.remoteAddress.isEmpty() ? u"unknown"_s : request.remoteAddress;
}

// Holds the times of the accepted requests, oldest first. Refused tries are not recorded, so a
// client that keeps trying gets through as soon as its oldest accepted request is more than 60
// seconds old; at exactly 60 seconds that request still counts.
bool LocalApi::rateAllowed(const QString &client)
{
    const std::int64_t now = m_clock();
    std::deque<std::int64_t> &window = m_rateWindows[client];
    while (!window.empty() && now - window.front() > rateWindowUs)
        window.pop_front();
    if (int(window.size()) >= rateLimit)
        return false;
    window.push_back(now);
    return true;
}

bool LocalApi::pathAllowed(const QString &path) const
{
    if (path.trimmed().isEmpty())
        return false;
    const QFileInfo file(path);
    if (!file.isFile())
        return false;
    // Resolved paths, so that neither ".." nor a symbolic link leads out of a watched folder.
    const QString resolved = file.canonicalFilePath();
    if (resolved.isEmpty())
        return false;
    // Goes by the enabled rules, not by the running watchers, so files can be posted from these
    // folders while watching is stopped.
    for (const data::AutomationRule &rule : m_watchers.rules()) {
        if (!rule.enabled)
            continue;
        const QString root = QFileInfo(rule.rootPath).canonicalFilePath();
        // A folder that no longer exists resolves to an empty path. Without this check its prefix
        // would become "/" and match every absolute path.
        if (root.isEmpty())
            continue;
        // The slash keeps a root /data/in from matching /data/inbox/x. A root that already ends in
        // one, such as "/", must not get a second.
        if (resolved == root || resolved.startsWith(root.endsWith(u'/') ? root : root + u'/'))
            return true;
    }
    return false;
}

// There is no co_await inside, so a request runs to its end within the call. The rate check comes
// first, so every route counts against the limit, /status included.
QCoro::Task<HttpAnswer> LocalApi::handleRequest(HttpRequest request)
{
    const QString client = clientId(request);
    if (!rateAllowed(client))
        co_return failure(429, "rate_limited");
    try {
        co_return answerRequest(request, client);
    } catch (const std::exception &error) {
        qCInfo(lcAutomation) << "an automation request failed:" << error.what();
        co_return failure(500, error.what());
    }
}

HttpAnswer LocalApi::answerRequest(const HttpRequest &request, const QString &client)
{
    const bool isPost = request.method == "POST";
    if (request.method == "GET" && request.path == u"/status")
        return success(Json {{"watchers_running", m_watchers.isWatching()}, {"rules", m_watchers.rules().size()}});

    const Json body = isPost ? requestBody(request.body) : Json::object();
    std::optional<std::int64_t> channelId;
    if (isPost) {
        channelId = postedChannelId(body);
    } else {
        bool ok = false;
        // A missing or malformed parameter leaves ok false, and so channelId empty.
        const qint64 parsed = request.query.queryItemValue(u"channel_id"_s).toLongLong(&ok);
        if (ok)
            channelId = parsed;
    }
    if (!channelId)
        return failure(400, "channel_id_required");

    const std::optional<data::Channel> channel = m_store.findChannel(*channelId);
    // An unknown channel and one not opened to the API get the same answer, so the client cannot
    // tell them apart.
    if (!channel || !channel->publicApi)
        return failure(403, "not_automation_channel");

    const std::optional<bool> allowed = m_db.automationAuthorization(client, channel->id);
    // Three states: an empty optional is not equal to false, so a client without a decision passes
    // this test and is caught by the next, which asks whether a value exists and not whether it is
    // true.
    if (allowed == false)
        return failure(403, "authorization_denied");
    if (!allowed) {
        requestAuthorization(client, *channel);
        return answer(403,
            Json {{"ok", false}, {"error", "authorization_pending"},
                {"message", utf8(u"Approve \"%1\" in Kivo, then retry."_s.arg(client))}});
    }

    if (request.method == "GET" && request.path == u"/messages") {
        MessagePage page;
        // An absent parameter leaves the page's own default in place.
        if (!readNumberParameter(request.query, limitParameter, page.limit))
            return badParameter(limitParameter);
        if (!readNumberParameter(request.query, beforeIdParameter, page.beforeId))
            return badParameter(beforeIdParameter);
        return {200, listChannelMessages(m_db, channel->id, page)};
    }
    if (isPost && request.path == u"/messages") {
        const std::int64_t id = m_send.sendText(channel->id, textMember(body, "body"));
        // Recorded after the send, so a send that throws leaves no entry. The entry does not hold
        // the message text.
        m_audit.record(u"api_message"_s, client, channel->id, {});
        return success(Json {{"message_id", id}});
    }
    if (isPost && request.path == u"/briefings") {
        const std::int64_t id = m_store.addAutomationBriefing(channel->id, textMember(body, "body"));
        m_audit.record(u"api_briefing"_s, client, channel->id, {});
        return success(Json {{"message_id", id}});
    }
    if (isPost && request.path == u"/files") {
        const QString path = textMember(body, "path");
        if (!pathAllowed(path))
            return failure(403, "path_denied");
        const auto burn = body.find("burn_after_read");
        // Only a JSON true turns this on; 1 or "true" counts as false, without an error.
        const bool burnAfterRead = burn != body.end() && burn->is_boolean() && burn->get<bool>();
        const int files = m_send.sendFiles(channel->id, {path}, burnAfterRead);
        m_audit.record(u"api_file"_s, client, channel->id, path);
        return success(Json {{"files", files}});
    }
    // Reached only after the channel and permission checks, so an unknown path without a channel
    // id gets 400, not 404.
    return failure(404, "not_found");
}

} // namespace kivo::state
