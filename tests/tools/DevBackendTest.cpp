// The local account service through real HTTP on loopback, as the program and its tests use it.

#include "support/DevBackend.h"
#include "support/TestFolder.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QUrl>
#include <QUuid>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using kivo::test::DevBackend;

namespace {

using Headers = QList<std::pair<QByteArray, QByteArray>>;

// One bound for every wait in these tests: HTTP transfers, raw socket reads, token expiry and
// child processes. It is long on purpose and only ends a hang, so a passing test does not come
// near it.
constexpr int deadlineMs = DevBackend::startDeadlineMs;

// The status stays 0 when no HTTP response came at all, for example on a refused connection or a
// timeout, so a comparison with a real status fails instead of passing by accident.
struct Answer {
    int status = 0;
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;

    // A body that is not a JSON object parses to an empty object. Its members then read as
    // undefined, which differs from null, false and "".
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    // HTTP header names ignore case, so the lookup does too. The first match wins, and a missing
    // header gives an empty value.
    QByteArray header(const QByteArray &name) const
    {
        for (const auto &[key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        }
        return {};
    }
};

// One request through Qt's HTTP client, waited for on the Qt loop. No proxy: the service is on loopback only.
Answer send(const QByteArray &method, const QString &url, const Headers &headers = {}, const QByteArray &body = {})
{
    // The manager must be declared before the reply. It is the reply's parent, and locals are
    // destroyed in reverse order, so the unique_ptr frees the reply first; the other way round the
    // reply would be deleted twice. A manager for each call also keeps connections and cookies
    // from carrying over between requests.
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request {QUrl(url)};
    // A stalled transfer is aborted after this time. The abort also emits finished, which is what
    // lets the loop below end.
    request.setTransferTimeout(deadlineMs);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    std::unique_ptr<QNetworkReply> reply(manager.sendCustomRequest(request, method, body));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that has already finished will not emit the signal again, so entering the loop then
    // would wait forever.
    if (!reply->isFinished())
        loop.exec();
    return {
        reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(), reply->rawHeaderPairs()};
}

QByteArray jsonText(const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// The service's endpoints as the program calls them.
class Api {
public:
    // Only the reference is kept, so the backend must outlive this object. Address and keys are
    // read from it at each call, which is why the same Api still works after restart() has moved
    // the service to another port.
    explicit Api(DevBackend &backend) : m_backend(backend) { }

    // Headers for the /supabase paths. With no token the authorization header is left out entirely
    // rather than sent empty, so one helper serves both anonymous and signed-in calls.
    Headers account(const QString &accessToken = {}) const
    {
        Headers headers {{"apikey", m_backend.anonKey().toUtf8()}, {"content-type", "application/json"}};
        if (!accessToken.isEmpty())
            headers.append({"authorization", "Bearer " + accessToken.toUtf8()});
        return headers;
    }
    // The same for the /mc paths, which take their key in x-app-key instead of apikey.
    Headers maker(const QString &accessToken = {}) const
    {
        Headers headers {{"x-app-key", m_backend.appKey().toUtf8()}, {"content-type", "application/json"}};
        if (!accessToken.isEmpty())
            headers.append({"authorization", "Bearer " + accessToken.toUtf8()});
        return headers;
    }
    // The path must begin with a slash, because the base URL ends at the port. It may carry a
    // query, and it goes through QUrl, so paths that must arrive unaltered need rawStatus()
    // instead.
    Answer call(const QByteArray &method, const QString &path, const Headers &headers, const QByteArray &body = {})
    {
        return send(method, m_backend.baseUrl() + path, headers, body);
    }

    Answer requestCode(const QString &phone)
    {
        return call("POST", u"/supabase/auth/v1/otp"_s, account(), jsonText({{u"phone"_s, phone}}));
    }
    Answer verify(const QString &phone, const QString &code)
    {
        return call("POST", u"/supabase/auth/v1/verify"_s, account(),
            jsonText({{u"phone"_s, phone}, {u"token"_s, code}, {u"type"_s, u"sms"_s}}));
    }
    // Runs the whole code flow: ask for a code, read the newest one for this phone from the
    // service's codes file through lastCode(), then trade it for a session. A refused step is
    // recorded as a failure but does not stop the caller, who then gets an object without tokens.
    QJsonObject signIn(const QString &phone)
    {
        EXPECT_EQ(requestCode(phone).status, 200);
        const Answer verified = verify(phone, m_backend.lastCode(phone));
        EXPECT_EQ(verified.status, 200) << verified.body.toStdString();
        return verified.json();
    }
    Answer user(const QString &accessToken) { return call("GET", u"/supabase/auth/v1/user"_s, account(accessToken)); }
    Answer updateUser(const QString &accessToken, const QJsonObject &changes)
    {
        return call("PUT", u"/supabase/auth/v1/user"_s, account(accessToken), jsonText(changes));
    }
    // Sends no access token: the refresh token in the body is the only proof, so this also works
    // once the access token has expired.
    Answer refresh(const QString &refreshToken)
    {
        return call("POST", u"/supabase/auth/v1/token?grant_type=refresh_token"_s, account(),
            jsonText({{u"refresh_token"_s, refreshToken}}));
    }
    Answer signOut(const QString &accessToken)
    {
        return call("POST", u"/supabase/auth/v1/logout"_s, account(accessToken));
    }
    // Builds its headers by hand because account() would add a JSON content type, and an upload
    // has to carry the type of the object, passed in `extra`. The key is joined to the path as it
    // stands: bucket, user id, file name.
    Answer upload(const QString &accessToken, const QString &key, const QByteArray &bytes, const Headers &extra = {})
    {
        Headers headers {{"apikey", m_backend.anonKey().toUtf8()}, {"authorization", "Bearer " + accessToken.toUtf8()}};
        headers.append(extra);
        return call("POST", u"/supabase/storage/v1/object/"_s + key, headers, bytes);
    }
    // Sends no headers at all, neither key nor token, since these objects are public.
    Answer download(const QString &key) { return call("GET", u"/supabase/storage/v1/object/public/"_s + key, {}); }
    Answer deleteAccount(const QString &accessToken)
    {
        return call("POST", u"/mc/api/v1/delete-account"_s, maker(accessToken), "{}");
    }

private:
    DevBackend &m_backend;
};

// These three give an empty string when the member is missing, so a failed sign-in shows up later
// as a refused request and not as a crash.
QString accessOf(const QJsonObject &session) { return session.value(u"access_token"_s).toString(); }
QString refreshOf(const QJsonObject &session) { return session.value(u"refresh_token"_s).toString(); }
QString userIdOf(const QJsonObject &session) { return session[u"user"_s][u"id"_s].toString(); }

// The status of a request written byte for byte, for paths an HTTP client would tidy up before sending.
int rawStatus(const DevBackend &backend, const QByteArray &target, const Headers &headers, const QByteArray &body)
{
    // A plain socket sends the target exactly as given, with ".." and percent escapes intact. A
    // result of 0 means that there was no connection or no readable status line.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(QUrl(backend.baseUrl()).port()));
    if (!socket.waitForConnected(deadlineMs))
        return 0;
    QByteArray request = "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    for (const auto &[name, value] : headers)
        request += name + ": " + value + "\r\n";
    // Content-Length tells the service where the body ends; the blank line before the body closes
    // the headers.
    request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    socket.write(request);
    QByteArray answer;
    // No event loop runs here, so waitForReadyRead() is also what pushes the written request out.
    // Reading stops once the first line is complete, or when the connection closes or the wait
    // times out.
    while (!answer.contains("\r\n") && socket.waitForReadyRead(deadlineMs))
        answer += socket.readAll();
    // "HTTP/1.1 400 Bad Request" splits at the spaces, and field 1 is "400". Fewer than two fields
    // means no usable answer.
    const QList<QByteArray> statusLine = answer.left(answer.indexOf("\r\n")).split(' ');
    return statusLine.size() >= 2 ? statusLine.at(1).toInt() : 0;
}

// Each test gets a service process of its own over a fresh temporary folder, so phone numbers and
// object keys may repeat between tests. The backend must stay declared before the Api that refers
// to it.
class DevBackendTest : public ::testing::Test {
protected:
    DevBackend backend;
    Api api {backend};
};

// Follows one user through the life of a session. The order matters: each step uses up or revokes
// something that the next step relies on.
TEST_F(DevBackendTest, SignsInByCodeThenRotatesAndRevokesItsTokens)
{
    // The pattern also pins that the address has no trailing slash, which the joining of paths in
    // Api::call() needs.
    EXPECT_TRUE(QRegularExpression(u"^http://127\\.0\\.0\\.1:[0-9]+$"_s).match(backend.baseUrl()).hasMatch());
    const QString phone = u"+8613800138000"_s;
    const Answer requested = api.requestCode(phone);
    ASSERT_EQ(requested.status, 200);
    // The answer does not contain the code, so the test has to fetch it through lastCode().
    EXPECT_EQ(requested.json(), QJsonObject());
    const QString code = backend.lastCode(phone);
    // Any six digits are possible, 000000 included. That is why the wrong guess below switches to
    // 111111 when the real code happens to be 000000.
    ASSERT_TRUE(QRegularExpression(u"^[0-9]{6}$"_s).match(code).hasMatch()) << code.toStdString();

    // A wrong code is refused and leaves the right one usable.
    const Answer wrong = api.verify(phone, code == u"000000"_s ? u"111111"_s : u"000000"_s);
    EXPECT_EQ(wrong.status, 403);
    EXPECT_EQ(wrong.json().value(u"error_code"_s), u"otp_expired"_s);
    const Answer verified = api.verify(phone, code);
    ASSERT_EQ(verified.status, 200) << verified.body.toStdString();
    EXPECT_EQ(verified.header("content-type"), "application/json");
    const QJsonObject session = verified.json();
    EXPECT_EQ(session.value(u"token_type"_s), u"bearer"_s);
    // 3600 is the default of DevBackend::Settings, handed to the service as --token-lifetime.
    EXPECT_EQ(session.value(u"expires_in"_s), 3600);
    EXPECT_GT(session.value(u"expires_at"_s).toInteger(), QDateTime::currentSecsSinceEpoch());
    const QJsonObject user = session.value(u"user"_s).toObject();
    // The number was given with "+" but is reported without it.
    EXPECT_EQ(user.value(u"phone"_s), u"8613800138000"_s);
    EXPECT_EQ(user.value(u"aud"_s), u"authenticated"_s);
    EXPECT_EQ(user.value(u"app_metadata"_s)[u"provider"_s], u"phone"_s);
    EXPECT_EQ(QUuid::fromString(user.value(u"id"_s).toString()).version(), QUuid::Random);
    // The code is used up.
    EXPECT_EQ(api.verify(phone, code).status, 403);

    const Answer me = api.user(accessOf(session));
    ASSERT_EQ(me.status, 200);
    // The whole object is compared, so the user sent with the session and the one served on its
    // own cannot drift apart.
    EXPECT_EQ(me.json(), user);

    // Refreshing hands out a new pair and retires the old refresh token; the old access token lives on.
    const Answer refreshed = api.refresh(refreshOf(session));
    ASSERT_EQ(refreshed.status, 200) << refreshed.body.toStdString();
    const QJsonObject second = refreshed.json();
    EXPECT_NE(accessOf(second), accessOf(session));
    EXPECT_NE(refreshOf(second), refreshOf(session));
    EXPECT_EQ(userIdOf(second), user.value(u"id"_s).toString());
    const Answer reused = api.refresh(refreshOf(session));
    EXPECT_EQ(reused.status, 400);
    EXPECT_EQ(reused.json().value(u"error"_s), u"invalid_grant"_s);
    // Trying the retired refresh token again must not end the session either: the first access
    // token still works here, and the second one is still good enough to sign out with below.
    EXPECT_EQ(api.user(accessOf(session)).status, 200);

    // Signing out revokes every refresh token and the access token it was made with.
    const Answer signedOut = api.signOut(accessOf(second));
    // 204 means success with no content, hence the check for an empty body.
    EXPECT_EQ(signedOut.status, 204);
    EXPECT_TRUE(signedOut.body.isEmpty());
    EXPECT_EQ(api.refresh(refreshOf(second)).status, 400);
    const Answer revoked = api.user(accessOf(second));
    EXPECT_EQ(revoked.status, 401);
    EXPECT_EQ(revoked.json().value(u"error_code"_s), u"bad_jwt"_s);

    // The same phone, with or without "+", is the same user.
    EXPECT_EQ(userIdOf(api.signIn(u"8613800138000"_s)), user.value(u"id"_s).toString());
}

TEST_F(DevBackendTest, UserMetadataIsMergedAndANullRemovesAKey)
{
    const QString token = accessOf(api.signIn(u"+447700900123"_s));
    ASSERT_EQ(
        api.updateUser(token, {{u"data"_s, QJsonObject {{u"name"_s, u"Ada"_s}, {u"avatar"_s, u"a.png"_s}}}}).status,
        200);
    const Answer merged = api.updateUser(token,
        {{u"data"_s, QJsonObject {{u"avatar"_s, QJsonValue::Null}, {u"bio"_s, u"hi"_s}}},
            {u"email"_s, u"ada@example.com"_s}});
    ASSERT_EQ(merged.status, 200) << merged.body.toStdString();
    // The first update left name=Ada and avatar=a.png. The second sends avatar=null and bio=hi:
    // the null drops avatar, bio is added, and name stays because it was not mentioned.
    const QJsonObject expected {{u"name"_s, u"Ada"_s}, {u"bio"_s, u"hi"_s}};
    EXPECT_EQ(merged.json().value(u"user_metadata"_s), expected);
    EXPECT_EQ(merged.json().value(u"email"_s), u"ada@example.com"_s);
    // Read back in a separate request, to show that the merge was stored and not just echoed in
    // the answer.
    EXPECT_EQ(api.user(token).json().value(u"user_metadata"_s), expected);
    EXPECT_EQ(api.updateUser(token, {{u"data"_s, u"not an object"_s}}).status, 400);
}

TEST_F(DevBackendTest, SessionsAndObjectsSurviveARestartAndSigtermEndsItCleanly)
{
    const QJsonObject session = api.signIn(u"+8613800138001"_s);
    // Uploads are accepted only below a folder named after the user's id, so the key has to be
    // built from the session.
    const QString key = u"avatars/"_s + userIdOf(session) + u"/face.png"_s;
    ASSERT_EQ(api.upload(accessOf(session), key, "face").status, 200);

    // Exit code 0 also means the sanitizers found no leak.
    ASSERT_TRUE(backend.stop());
    // stop() has already cleared the process, so the stop inside restart() does nothing and only
    // the start takes effect. Data folder and policy file are the same, but the port may differ.
    backend.restart();

    // Both tokens were issued by the previous process, so they can only be known from the data
    // folder.
    EXPECT_EQ(api.user(accessOf(session)).status, 200);
    EXPECT_EQ(api.refresh(refreshOf(session)).status, 200);
    EXPECT_EQ(api.download(key).body, "face");
}

TEST(DevBackendExpiry, AnExpiredAccessTokenIsRefusedWhileItsRefreshTokenStillServes)
{
    // Made here and not by the fixture because the lifetime must be set before the service starts.
    // The folder is left empty, so the backend uses a temporary one.
    DevBackend backend({.tokenLifetimeSeconds = 1});
    Api api(backend);
    const QJsonObject session = api.signIn(u"+8613800138002"_s);
    EXPECT_EQ(session.value(u"expires_in"_s), 1);
    // Waits for the token to run out, bounded only against a hang.
    const QDeadlineTimer deadline(deadlineMs);
    // Polls until the first refusal. If the token never expires, the loop ends at the deadline
    // with status 200 and the check after it fails.
    Answer answer = api.user(accessOf(session));
    while (answer.status == 200 && !deadline.hasExpired()) {
        QThread::msleep(100);
        answer = api.user(accessOf(session));
    }
    EXPECT_EQ(answer.status, 401);
    EXPECT_EQ(answer.json().value(u"error_code"_s), u"bad_jwt"_s);
    const Answer refreshed = api.refresh(refreshOf(session));
    ASSERT_EQ(refreshed.status, 200);
    // With a life of 1 s, a token made at second 100 ends at 101. It is refreshed only after being
    // refused, so the new one ends at 102 or later, and the strict comparison holds.
    EXPECT_GT(refreshed.json().value(u"expires_at"_s).toInteger(), session.value(u"expires_at"_s).toInteger());
}

TEST_F(DevBackendTest, RefusesWhatItCannotServe)
{
    const Headers anon = api.account();
    const Headers app = api.maker();
    // The apikey in here is valid, so on the account and storage paths the 401 must come from the
    // token. It has no x-app-key, yet delete-account is still expected to complain about the
    // session.
    const Headers badBearer = api.account(u"no-such-token"_s);
    // A number that would be accepted, so that in the cases using it only the apikey can be the
    // reason for the refusal.
    const QByteArray validPhone = R"({"phone":"+8613800138000"})";
    // One request and one telling member of its answer. Error bodies differ between the path
    // groups, so each case names the member to look at; the value is a QJsonValue so that strings,
    // numbers and booleans compare with their type.
    struct Case {
        const char *name;
        QByteArray method;
        QString path;
        Headers headers;
        QByteArray body;
        int status;
        QString member;
        QJsonValue value;
    };
    // All cases share one service, and none may leave state behind. "verify with no code sent"
    // depends on this: the earlier requests for the same phone are refused, so no code exists for
    // it.
    const Case cases[] = {
        {"no apikey", "POST", u"/supabase/auth/v1/otp"_s, {}, validPhone, 401, u"message"_s, u"Invalid API key"_s},
        {"wrong apikey", "POST", u"/supabase/auth/v1/otp"_s, {{"apikey", "nope"}}, validPhone, 401, u"message"_s,
            u"Invalid API key"_s},
        {"phone starting with 0", "POST", u"/supabase/auth/v1/otp"_s, anon, R"({"phone":"+0123456789"})", 400, u"msg"_s,
            u"Invalid phone number format (E.164 required)"_s},
        {"phone too short", "POST", u"/supabase/auth/v1/otp"_s, anon, R"({"phone":"+123456"})", 400, u"error_code"_s,
            u"validation_failed"_s},
        {"phone with letters", "POST", u"/supabase/auth/v1/otp"_s, anon, R"({"phone":"+86138001x8000"})", 400,
            u"error_code"_s, u"validation_failed"_s},
        {"phone as a number", "POST", u"/supabase/auth/v1/otp"_s, anon, R"({"phone":8613800138000})", 400, u"code"_s,
            400},
        {"body not JSON", "POST", u"/supabase/auth/v1/otp"_s, anon, "phone=8613800138000", 400, u"code"_s, 400},
        {"verify of another type", "POST", u"/supabase/auth/v1/verify"_s, anon,
            R"({"phone":"+8613800138000","token":"123456","type":"email"})", 400, u"code"_s, 400},
        {"verify with no code sent", "POST", u"/supabase/auth/v1/verify"_s, anon,
            R"({"phone":"+8613800138000","token":"123456","type":"sms"})", 403, u"error_code"_s, u"otp_expired"_s},
        {"unknown refresh token", "POST", u"/supabase/auth/v1/token?grant_type=refresh_token"_s, anon,
            R"({"refresh_token":"nope"})", 400, u"error"_s, u"invalid_grant"_s},
        {"password grant", "POST", u"/supabase/auth/v1/token?grant_type=password"_s, anon, "{}", 400, u"error"_s,
            u"unsupported_grant_type"_s},
        {"user without a token", "GET", u"/supabase/auth/v1/user"_s, anon, {}, 401, u"error_code"_s, u"bad_jwt"_s},
        {"user with an unknown token", "GET", u"/supabase/auth/v1/user"_s, badBearer, {}, 401, u"error_code"_s,
            u"bad_jwt"_s},
        {"logout with an unknown token", "POST", u"/supabase/auth/v1/logout"_s, badBearer, {}, 401, u"error_code"_s,
            u"bad_jwt"_s},
        {"upload with an unknown token", "POST", u"/supabase/storage/v1/object/avatars/x/y.png"_s, badBearer, "png",
            401, u"error_code"_s, u"bad_jwt"_s},
        {"missing public object", "GET", u"/supabase/storage/v1/object/public/avatars/x/y.png"_s, {}, {}, 404,
            u"message"_s, u"Object not found"_s},
        {"unknown account path", "GET", u"/supabase/auth/v1/nothing"_s, anon, {}, 404, u"code"_s, 404},
        {"announcements without the app key", "GET", u"/mc/api/v1/announcements"_s, {}, {}, 401, u"error"_s,
            u"Invalid app key."_s},
        {"version check with a wrong app key", "GET", u"/mc/api/v1/version/check?current=1.0.0"_s,
            {{"x-app-key", "nope"}}, {}, 401, u"ok"_s, false},
        {"version check without current", "GET", u"/mc/api/v1/version/check"_s, app, {}, 400, u"ok"_s, false},
        {"delete-account with an unknown token", "POST", u"/mc/api/v1/delete-account"_s, badBearer, "{}", 401,
            u"error"_s, u"Invalid or expired session."_s},
        {"unknown maker path", "GET", u"/mc/api/v1/nothing"_s, app, {}, 404, u"ok"_s, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Answer answer = api.call(c.method, c.path, c.headers, c.body);
        EXPECT_EQ(answer.status, c.status) << answer.body.toStdString();
        EXPECT_EQ(answer.header("content-type"), "application/json");
        // A missing member reads as undefined, which is not equal to false, so the cases expecting
        // ok=false also prove that the member is there.
        EXPECT_EQ(answer.json().value(c.member), c.value) << answer.body.toStdString();
    }
}

TEST_F(DevBackendTest, StorageKeepsEachUserInsideItsOwnFolder)
{
    const QJsonObject owner = api.signIn(u"+8613800138003"_s);
    const QJsonObject other = api.signIn(u"+8613800138004"_s);
    const QString key = u"avatars/"_s + userIdOf(owner) + u"/face.png"_s;
    const Headers png {{"content-type", "image/png"}, {"cache-control", "max-age=60"}};

    const Answer stored = api.upload(accessOf(owner), key, "first", png);
    ASSERT_EQ(stored.status, 200) << stored.body.toStdString();
    EXPECT_EQ(stored.json().value(u"Key"_s), key);
    // Pins the layout on disk: an object lies under storage/ in the data folder at the path its
    // key spells out.
    QFile onDisk(backend.dataFolder() + u"/storage/"_s + key);
    ASSERT_TRUE(onDisk.open(QIODevice::ReadOnly));
    EXPECT_EQ(onDisk.readAll(), "first");

    // A public URL ignores its query (clients add one to get past caches).
    const Answer fetched = api.download(key + u"?v=2"_s);
    EXPECT_EQ(fetched.status, 200);
    EXPECT_EQ(fetched.body, "first");
    EXPECT_EQ(fetched.header("content-type"), "image/png");
    // The type and cache lifetime sent with the upload come back with the download, so the service
    // has to store them beside the bytes.
    EXPECT_EQ(fetched.header("cache-control"), "max-age=60");

    // Without x-upsert an existing object is not replaced; the next upload sends the header and
    // overwrites it.
    const Answer duplicate = api.upload(accessOf(owner), key, "second", png);
    EXPECT_EQ(duplicate.status, 409);
    EXPECT_EQ(duplicate.json().value(u"error"_s), u"Duplicate"_s);
    EXPECT_EQ(api.upload(accessOf(owner), key, "second", {{"x-upsert", "true"}}).status, 200);
    EXPECT_EQ(api.download(key).body, "second");

    // The intruder sends x-upsert on purpose. Without it, the refusal could be the 409 for an
    // existing object and would say nothing about ownership.
    const Answer intruder = api.upload(accessOf(other), key, "theirs", {{"x-upsert", "true"}});
    EXPECT_EQ(intruder.status, 403);
    EXPECT_EQ(intruder.json().value(u"message"_s), u"new row violates row-level security policy"_s);
    EXPECT_EQ(api.download(key).body, "second");
}

TEST_F(DevBackendTest, ObjectKeysThatCouldLeaveTheirFolderAreRefused)
{
    const QJsonObject session = api.signIn(u"+8613800138005"_s);
    const QByteArray userId = userIdOf(session).toUtf8();
    // A valid key and the session of the folder's owner: what is left to refuse is the shape of
    // the object key.
    const Headers headers {
        {"apikey", backend.anonKey().toUtf8()}, {"authorization", "Bearer " + accessOf(session).toUtf8()}};
    const QByteArray base = "/supabase/storage/v1/object/";
    // Covers dot segments both plain and escaped (%2E is "."), an empty segment, an escaped
    // backslash (%5C) and slash (%2F), a control character (%01), and a bucket named "..". The
    // escaped forms look harmless until they are decoded.
    const QByteArray keys[] = {
        "avatars/" + userId + "/../escape.png", "avatars/" + userId + "/%2E%2E/escape.png",
        "avatars/" + userId + "/./face.png", "avatars/" + userId + "//face.png", "avatars/" + userId + "/a%5Cb.png",
        "avatars/" + userId + "/a%2Fb.png", "avatars/" + userId + "/face%01.png", "%2E%2E/" + userId + "/face.png",
        "avatars/" + userId, // the folder itself
    };
    for (const QByteArray &key : keys) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_EQ(rawStatus(backend, base + key, headers, "bytes"), 400);
    }
    // Nothing was written anywhere.
    EXPECT_FALSE(QDir(backend.dataFolder() + u"/storage"_s).exists()
        && !QDir(backend.dataFolder() + u"/storage"_s).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
}

TEST_F(DevBackendTest, BodiesOfUpTo8MiBAreTakenAndLargerOnesRefused)
{
    const QJsonObject session = api.signIn(u"+8613800138006"_s);
    const QString folder = u"avatars/"_s + userIdOf(session);
    // 8388608 bytes. The limit itself is allowed, and one byte more, 8388609, gets 413.
    constexpr qsizetype limit = 8 * 1024 * 1024;
    EXPECT_EQ(api.upload(accessOf(session), folder + u"/fits.bin"_s, QByteArray(limit, 'x')).status, 200);
    EXPECT_EQ(api.upload(accessOf(session), folder + u"/big.bin"_s, QByteArray(limit + 1, 'x')).status, 413);
    // A refused body must leave no object behind, not even a shortened one.
    EXPECT_EQ(api.download(folder + u"/big.bin"_s).status, 404);
}

TEST_F(DevBackendTest, PolicyChangesAreSeenAndABrokenFileKeepsTheLastGoodOne)
{
    const auto announcements = [&] { return api.call("GET", u"/mc/api/v1/announcements"_s, api.maker()); };
    // The backend starts with an empty policy, which reads as no announcements and not as an
    // error.
    EXPECT_EQ(announcements().json(), (QJsonObject {{u"ok"_s, true}, {u"announcements"_s, QJsonArray()}}));

    // Canned answers come before anything else, keys included, and are served verbatim.
    backend.setPolicy({{u"answers"_s,
        QJsonObject {{u"GET /mc/api/v1/announcements"_s,
                         QJsonObject {{u"status"_s, 503}, {u"body"_s, u"down for maintenance"_s},
                             {u"content_type"_s, u"text/plain"_s}}},
            {u"POST /supabase/auth/v1/otp"_s, QJsonObject {{u"status"_s, 429}, {u"body"_s, u"[1,null]"_s}}}}}});
    // Sent without any key and with a query. The canned entry is listed without a query, so the
    // match must be on method and path alone.
    const Answer canned = api.call("GET", u"/mc/api/v1/announcements?since=1"_s, {});
    EXPECT_EQ(canned.status, 503);
    EXPECT_EQ(canned.body, "down for maintenance");
    EXPECT_EQ(canned.header("content-type"), "text/plain");
    const Answer limited = api.requestCode(u"+8613800138000"_s);
    EXPECT_EQ(limited.status, 429);
    EXPECT_EQ(limited.body, "[1,null]");
    // This entry names no content type, so JSON is the default.
    EXPECT_EQ(limited.header("content-type"), "application/json");

    const QJsonArray list {QJsonObject {{u"id"_s, u"a1"_s}, {u"title"_s, u"Hello"_s}}};
    // setPolicy() replaces the whole file, so the canned answers vanish with it. The code request
    // below gets 200 again instead of 429, which proves it.
    backend.setPolicy({{u"announcements"_s, list}});
    EXPECT_EQ(announcements().json().value(u"announcements"_s), list);
    EXPECT_EQ(api.requestCode(u"+8613800138000"_s).status, 200);

    // A policy of the same size written within the same second is still seen.
    const QJsonArray sameSize {QJsonObject {{u"id"_s, u"a2"_s}, {u"title"_s, u"Hello"_s}}};
    // Only a1 became a2, so the size is unchanged. What gives the change away is the file time,
    // which setPolicyText() moves on by at least a second with each write.
    backend.setPolicy({{u"announcements"_s, sameSize}});
    EXPECT_EQ(announcements().json().value(u"announcements"_s), sameSize);

    // Neither an unreadable policy nor, further down, a deleted one may empty the announcements:
    // the last good list keeps being served.
    backend.setPolicyText("{ not json");
    EXPECT_EQ(announcements().json().value(u"announcements"_s), sameSize);
    QFile::remove(backend.policyPath());
    EXPECT_EQ(announcements().json().value(u"announcements"_s), sameSize);
}

TEST_F(DevBackendTest, VersionCheckComparesDottedNumbers)
{
    const QString sha256(64, u'a');
    // force_update is off here, so wherever an answer below has it set, the reason is a version
    // under min_version.
    backend.setPolicy({{u"version"_s,
        QJsonObject {{u"channel"_s, u"stable"_s}, {u"latest_version"_s, u"1.0.50"_s}, {u"min_version"_s, u"1.0.40"_s},
            {u"force_update"_s, false}, {u"download_url"_s, u"https://example.com/kivo"_s}, {u"sha256"_s, sha256},
            {u"notes"_s, u"Fixes"_s}}}});
    struct Case {
        const char *current;
        const char *channel; // empty: not sent
        bool hasUpdate;
        const char *latest;
        bool force;
    };
    const Case cases[] = {
        {"1.0.42", "", true, "1.0.50", false}, {"1.0.42", "stable", true, "1.0.50", false},
        {"1.0.40", "", true, "1.0.50", false}, // the minimum itself is allowed
        {"1.0.39", "", true, "1.0.50", true}, {"1.0.9", "", true, "1.0.50", true}, // 9 < 40 as numbers, not as text
        {"1.0", "", true, "1.0.50", true}, // a missing part is 0
        {"1.0.4x", "", true, "1.0.50", true}, // a part that is not a number is 0
        {"1.0.50", "", false, "1.0.50", false}, {"1.0.50.0", "", false, "1.0.50", false},
        {"1.0.100", "", false, "1.0.50", false}, {"2", "", false, "1.0.50", false},
        {"1.0.42", "beta", false, "1.0.42", false}, // another channel has nothing
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.current) + " " + c.channel);
        QString path = u"/mc/api/v1/version/check?current="_s + QLatin1StringView(c.current);
        if (*c.channel)
            path += u"&channel="_s + QLatin1StringView(c.channel);
        const Answer answer = api.call("GET", path, api.maker());
        ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
        const QJsonObject json = answer.json();
        EXPECT_EQ(json.value(u"ok"_s), true);
        EXPECT_EQ(json.value(u"has_update"_s), c.hasUpdate);
        EXPECT_EQ(json.value(u"latest_version"_s), QLatin1StringView(c.latest));
        EXPECT_EQ(json.value(u"force_update"_s), c.force);
        // The download details are checked only when there is an update to fetch.
        if (c.hasUpdate) {
            EXPECT_EQ(json.value(u"download_url"_s), u"https://example.com/kivo"_s);
            EXPECT_EQ(json.value(u"sha256"_s), sha256);
            EXPECT_EQ(json.value(u"notes"_s), u"Fixes"_s);
        }
    }

    // The record's own flag forces any update; absent checksum and notes read as null and "".
    backend.setPolicy({{u"version"_s, QJsonObject {{u"latest_version"_s, u"1.0.50"_s}, {u"force_update"_s, true}}}});
    // This record has no min_version, so the force can only come from its flag. 1.0.45 is below
    // 1.0.50, so there is an update to force.
    const QJsonObject forced = api.call("GET", u"/mc/api/v1/version/check?current=1.0.45"_s, api.maker()).json();
    EXPECT_EQ(forced.value(u"force_update"_s), true);
    // Requires an explicit null in the answer: a member left out would read as undefined and fail.
    EXPECT_EQ(forced.value(u"sha256"_s), QJsonValue(QJsonValue::Null));
    EXPECT_EQ(forced.value(u"notes"_s), u""_s);
}

TEST_F(DevBackendTest, DeletingAnAccountRemovesItsUserTokensAndObjects)
{
    const QString phone = u"+8613800138007"_s;
    const QJsonObject doomed = api.signIn(phone);
    // A second account, untouched by the deletion, shows that only the one user's data goes.
    const QJsonObject kept = api.signIn(u"+8613800138008"_s);
    const QString doomedKey = u"avatars/"_s + userIdOf(doomed) + u"/a.png"_s;
    const QString keptKey = u"avatars/"_s + userIdOf(kept) + u"/b.png"_s;
    ASSERT_EQ(api.upload(accessOf(doomed), doomedKey, "a").status, 200);
    ASSERT_EQ(api.upload(accessOf(kept), keptKey, "b").status, 200);

    const Answer deleted = api.deleteAccount(accessOf(doomed));
    ASSERT_EQ(deleted.status, 200) << deleted.body.toStdString();
    EXPECT_EQ(deleted.json(), (QJsonObject {{u"ok"_s, true}}));

    EXPECT_EQ(api.download(doomedKey).status, 404);
    // The user's folder itself must be gone, not just the object in it.
    EXPECT_FALSE(QDir(backend.dataFolder() + u"/storage/avatars/"_s + userIdOf(doomed)).exists());
    EXPECT_EQ(api.user(accessOf(doomed)).status, 401);
    EXPECT_EQ(api.refresh(refreshOf(doomed)).status, 400);
    // Deleting twice is refused like any unknown session, because the token went with the account.
    EXPECT_EQ(api.deleteAccount(accessOf(doomed)).status, 401);

    EXPECT_EQ(api.download(keptKey).body, "b");
    EXPECT_EQ(api.user(accessOf(kept)).status, 200);
    // Signing in again with the same phone makes a new user with a new id; nothing of the old
    // account is picked up.
    EXPECT_NE(userIdOf(api.signIn(phone)), userIdOf(doomed));
}

TEST(DevBackendCommandLine, RefusesUnsafeOrIncompleteSettings)
{
    kivo::test::TestFolder folder;
    // Keys and data folder together are what the service needs. Each case leaves out one of these
    // or adds one bad setting, so the refusal has a single cause.
    const QStringList keys {u"--anon-key"_s, u"a"_s, u"--app-key"_s, u"b"_s};
    const QStringList data {u"--data"_s, folder.path()};
    struct Case {
        const char *name;
        QStringList arguments;
    };
    const Case cases[] = {
        {"every address", data + keys + QStringList {u"--listen"_s, u"0.0.0.0"_s}},
        {"a LAN address", data + keys + QStringList {u"--listen"_s, u"192.168.1.10"_s}},
        {"every IPv6 address", data + keys + QStringList {u"--listen"_s, u"::"_s}},
        {"a host name", data + keys + QStringList {u"--listen"_s, u"localhost"_s}},
        {"no keys", data},
        {"no app key", data + QStringList {u"--anon-key"_s, u"a"_s}},
        {"no data folder", keys},
        {"a port out of range", data + keys + QStringList {u"--port"_s, u"70000"_s}},
        {"a zero token lifetime", data + keys + QStringList {u"--token-lifetime"_s, u"0"_s}},
    };
    // The child would inherit these variables, and with keys set in the developer's own shell the
    // cases that lack them would start normally.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(u"KIVO_ANON_KEY"_s);
    environment.remove(u"KIVO_APP_KEY"_s);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(KIVO_DEVBACKEND_BINARY), c.arguments);
        // A service that wrongly accepted its settings would keep running, so the wait times out
        // and fails here.
        ASSERT_TRUE(process.waitForFinished(deadlineMs));
        // Exit code 2, a message on the error stream and no listening line together tell a
        // deliberate refusal from a crash or a late failure.
        EXPECT_EQ(process.exitCode(), 2);
        EXPECT_FALSE(process.readAllStandardOutput().contains("listening"));
        EXPECT_FALSE(process.readAllStandardError().isEmpty());
    }
}

TEST(DevBackendCommandLine, KeysMayComeFromTheEnvironment)
{
    kivo::test::TestFolder folder;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"KIVO_ANON_KEY"_s, u"env-anon"_s);
    environment.insert(u"KIVO_APP_KEY"_s, u"env-app"_s);
    QProcess process;
    process.setProcessEnvironment(environment);
    // No key arguments are given, so the two variables are the only source. There is no --policy
    // either, so the service must also start without one.
    process.start(QStringLiteral(KIVO_DEVBACKEND_BINARY), {u"--data"_s, folder.path()});
    QByteArray line;
    // Output may arrive in pieces, and readLine() then returns part of a line, so the pieces are
    // joined until the newline.
    while (!line.endsWith('\n') && process.waitForReadyRead(deadlineMs))
        line += process.readLine();
    ASSERT_TRUE(line.startsWith("devbackend: listening on http://127.0.0.1:")) << line.toStdString();
    // 25 is the length of "devbackend: listening on ". The assertion above guarantees the line is
    // longer than that, and trimming removes the newline.
    const QString base = QString::fromUtf8(line.sliced(25).trimmed());
    EXPECT_EQ(send("GET", base + u"/mc/api/v1/announcements"_s, {{"x-app-key", "env-app"}}).status, 200);
    // With the right key but no token, the request gets as far as the token check and fails there,
    // which shows that the key was accepted. The wrong key in the next request is stopped earlier.
    EXPECT_EQ(send("GET", base + u"/supabase/auth/v1/user"_s, {{"apikey", "env-anon"}}).json().value(u"error_code"_s),
        u"bad_jwt"_s);
    EXPECT_EQ(send("GET", base + u"/supabase/auth/v1/user"_s, {{"apikey", "other"}}).json().value(u"message"_s),
        u"Invalid API key"_s);
    // Nothing else stops this process in an orderly way, as it was started without DevBackend.
    // Exit code 0 shows that it shut down by itself.
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(deadlineMs));
    EXPECT_EQ(process.exitCode(), 0);
}

} // namespace
