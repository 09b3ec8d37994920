/*
 * Picks the endpoint for a request from its path segments, method and keys. answer() tries a
 * canned answer first, then strips the first segment and hands the rest to accountService() or
 * makerServer(), each with its own key check and error shape. The storage and maker endpoints get
 * the same folder below the data folder, so deleting an account through one removes the files
 * uploaded through the other.
 */
#include "Router.h"

#include "Arguments.h"
#include "PolicyFile.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace kivo::devbackend {

namespace {

bool startsWith(const QStringList &route, std::initializer_list<QStringView> prefix)
{
    // at() needs a valid index, so a route shorter than the prefix has to be turned away first.
    if (route.size() < qsizetype(prefix.size()))
        return false;
    qsizetype i = 0;
    for (const QStringView part : prefix) {
        if (route.at(i++) != part)
            return false;
    }
    return true;
}

bool is(const QStringList &route, std::initializer_list<QStringView> whole)
{
    return route.size() == qsizetype(whole.size()) && startsWith(route, whole);
}

Reply accountError(int status, const QString &message)
{
    // Only two error codes exist here: 404 gives not_found and any other status gives
    // method_not_allowed, so a new status needs its own case.
    return Reply::json(status,
        {{u"code"_s, status}, {u"error_code"_s, status == 404 ? u"not_found"_s : u"method_not_allowed"_s},
            {u"msg"_s, message}});
}

Reply makerError(int status, const QString &message)
{
    return Reply::json(status, {{u"ok"_s, false}, {u"error"_s, message}});
}

} // namespace

Router::Router(const Options &options, Store &store, PolicyFile &policy)
    : m_anonKey(options.anonKey.toUtf8()),
      m_appKey(options.appKey.toUtf8()),
      m_policy(policy),
      m_auth(store, options.tokenLifetimeSeconds, options.codesFile),
      m_storage(store, ObjectFolder(QDir(options.dataFolder).filePath(u"storage"_s))),
      m_maker(store, policy, ObjectFolder(QDir(options.dataFolder).filePath(u"storage"_s)))
{ }

Reply Router::answer(const Request &request)
{
    // This runs before the key checks and the routing, so a canned answer can replace an existing
    // endpoint or stand in for a path that has none.
    if (auto canned = cannedAnswer(request))
        return *std::move(canned);
    const QStringList &segments = request.segments;
    if (startsWith(segments, {u"supabase"}))
        return accountService(request, segments.sliced(1));
    if (startsWith(segments, {u"mc"}))
        return makerServer(request, segments.sliced(1));
    return Reply::json(404, {{u"error"_s, u"not_found"_s}, {u"message"_s, u"Nothing is served at this path"_s}});
}

std::optional<Reply> Router::cannedAnswer(const Request &request)
{
    // The entry's name is the method, a space and the decoded path, such as "GET
    // /mc/api/v1/announcements". The query takes no part in the match.
    const QJsonValue canned = m_policy.current()
                                  .value(u"answers"_s)
                                  .toObject()
                                  .value(QString::fromLatin1(request.method) + u' ' + request.path());
    if (!canned.isObject())
        return std::nullopt;
    const QJsonObject answer = canned.toObject();
    // Each field has a fallback, so an empty object {} answers 200 with an empty body typed as
    // JSON.
    return Reply::raw(answer.value(u"status"_s).toInt(200),
        answer.value(u"content_type"_s).toString(u"application/json"_s).toUtf8(),
        answer.value(u"body"_s).toString().toUtf8());
}

Reply Router::accountService(const Request &request, const QStringList &route)
{
    // A public object's URL is handed around without any key, as a public bucket's is.
    if (request.method == "GET" && startsWith(route, {u"storage", u"v1", u"object", u"public"}))
        return m_storage.download(route.sliced(4));
    // Checked before the remaining routes are looked at, so an unknown path without the right key
    // gets 401 rather than 404.
    if (request.header("apikey") != m_anonKey)
        return Reply::json(401, {{u"message"_s, u"Invalid API key"_s}});

    const QByteArray &method = request.method;
    // The handler runs only when the method fits, so a request answered with 405 changes nothing.
    const auto only = [&](const char *allowed, auto &&handle) {
        return method == allowed ? handle() : accountError(405, u"Method not allowed"_s);
    };
    // Exactly three segments make at(2) valid; a longer path or an unknown endpoint falls through
    // to the 404 at the end.
    if (startsWith(route, {u"auth", u"v1"}) && route.size() == 3) {
        const QString &endpoint = route.at(2);
        if (endpoint == u"otp"_s)
            return only("POST", [&] { return m_auth.requestCode(request); });
        if (endpoint == u"verify"_s)
            return only("POST", [&] { return m_auth.verifyCode(request); });
        if (endpoint == u"token"_s)
            return only("POST", [&] { return m_auth.refreshSession(request); });
        if (endpoint == u"logout"_s)
            return only("POST", [&] { return m_auth.signOut(request); });
        // PUT is picked out first because only() admits a single method; what is neither PUT nor
        // GET then ends in the 405 below.
        if (endpoint == u"user"_s && method == "PUT")
            return m_auth.updateUser(request);
        if (endpoint == u"user"_s)
            return only("GET", [&] { return m_auth.currentUser(request); });
    }
    // Cutting three segments leaves the key that upload() expects: storage/v1/object/pics/u1/a.png
    // becomes pics, u1, a.png. The size test ensures that at least a bucket remains.
    if (startsWith(route, {u"storage", u"v1", u"object"}) && route.size() > 3)
        return only("POST", [&] { return m_storage.upload(request, route.sliced(3)); });
    return accountError(404, u"Not found"_s);
}

Reply Router::makerServer(const Request &request, const QStringList &route)
{
    const bool isGet = request.method == "GET";
    // Other methods pass without the app key: deleteAccount(), reached by POST, identifies its
    // user by the bearer token instead.
    if (isGet && request.header("x-app-key") != m_appKey)
        return makerError(401, u"Invalid app key."_s);
    if (is(route, {u"api", u"v1", u"announcements"}))
        return isGet ? m_maker.announcements() : makerError(405, u"Method not allowed."_s);
    if (is(route, {u"api", u"v1", u"version", u"check"}))
        return isGet ? m_maker.versionCheck(request) : makerError(405, u"Method not allowed."_s);
    if (is(route, {u"api", u"v1", u"delete-account"}))
        return request.method == "POST" ? m_maker.deleteAccount(request) : makerError(405, u"Method not allowed."_s);
    return makerError(404, u"Not found."_s);
}

} // namespace kivo::devbackend
