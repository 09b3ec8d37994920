// The account layer against the local account service as a real server on loopback: sign-in by code, the error
// texts of every answer shape, the session kept and renewed, the profile, announcements, the version policy and
// account deletion.

#include "auth/AccountClient.h"
#include "auth/AccountConfig.h"
#include "auth/AuthController.h"
#include "auth/RestCall.h"
#include "auth/SeenAnnouncements.h"
#include "auth/SessionVault.h"
#include "profile/AccountFollowUps.h"
#include "state/store/AppSettingsStore.h"
#include "support/DevBackend.h"
#include "support/TestFolder.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace kivo;
using kivo::test::DevBackend;
using kivo::test::TestFolder;

namespace {

// Already in the form that number normalisation yields, so it can be used both as input and as the
// key for `lastCode`.
const QString phone = u"+8613800138000"_s;

// Whether the task ends with the account service's refusal. QCoro's waitFor never returns from a task that throws,
// so the failure is caught inside a coroutine of its own.
template <typename T> bool refusedByService(QCoro::Task<T> task)
{
    // The task is a parameter and not a capture: a coroutine keeps its parameters in its own
    // frame, while captures live in the lambda object and could be gone when it resumes.
    const auto outcome = [](QCoro::Task<T> inner) -> QCoro::Task<bool> {
        try {
            co_await std::move(inner);
        } catch (const auth::AuthError &) {
            // Only `AuthError` counts as a refusal; a task that finishes normally yields false.
            co_return true;
        }
        co_return false;
    };
    return QCoro::waitFor(outcome(std::move(task)));
}

// Builds a policy for the local service that fixes the answer of one route, keyed by method and
// path: {"answers": {"POST /x": {"status": 502, "body": "..."}}}. The body travels as text, so it
// may be malformed JSON or HTML.
QJsonObject cannedAnswer(const QString &route, int status, const QByteArray &body)
{
    return {{u"answers"_s,
        QJsonObject {{route, QJsonObject {{u"status"_s, status}, {u"body"_s, QString::fromUtf8(body)}}}}}};
}

// One installation: its support folder, the vault, the client and the controller, on a given server.
struct Installation {
    // `serverUrl` is separate from `backend`, so a test can aim the client at another server and
    // still use valid keys.
    Installation(const QString &support, const QString &serverUrl, const DevBackend &backend)
        : config {serverUrl, backend.anonKey(), backend.appKey(), u"https://kivo.example/download"_s},
          vault(support),
          client(config.accountServiceUrl(), config.anonKey, vault),
          auth(client, config, support)
    { }

    // The order of these members matters: the client holds on to the vault and the controller is
    // built from the client, so each must be constructed after, and destroyed before, what it
    // uses.
    auth::AccountConfig config;
    auth::SessionVault vault;
    auth::AccountClient client;
    auth::AuthController auth;
};

// GoogleTest makes a new object for each test, so each starts with an empty folder and a service
// that knows no accounts. Installations made in a test body are gone before these two are.
class AccountTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // No keychain here: the vault keeps the session in its file (the keychain has a test of its own).
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        // D-Bus can also find or start a session bus through the X11 display, so clearing its own
        // variable is not enough.
        qunsetenv("DISPLAY");
    }

    // Calls within a test share one folder, so a later installation finds the session file an
    // earlier one left: that is how a restart is played.
    std::unique_ptr<Installation> install(const QString &serverUrl = {})
    {
        return std::make_unique<Installation>(
            folder.path(), serverUrl.isEmpty() ? backend.baseUrl() : serverUrl, backend);
    }

    // A failed ASSERT leaves only this helper, not the test that called it; the caller then goes
    // on signed out.
    void signIn(auth::AuthController &auth)
    {
        const auth::AuthResult sent = QCoro::waitFor(auth.sendPhoneOtp(phone));
        ASSERT_EQ(sent.error, std::nullopt);
        // The code is asked for only after the send has finished, because the service makes it on
        // that request.
        const auth::AuthResult verified = QCoro::waitFor(auth.verifyPhoneOtp(phone, backend.lastCode(phone)));
        ASSERT_EQ(verified.error, std::nullopt);
        ASSERT_TRUE(auth.isSignedIn());
    }

    TestFolder folder;
    DevBackend backend;
};

} // namespace

TEST(AccountRules, ServiceErrorTextsTakeTheFirstMemberPresentAndFallBackToTheStatus)
{
    // The table fixes the precedence. "error_description" wins over "error", and null counts as
    // absent. A member of the wrong type still counts as present: with 42 the search stops, "msg"
    // is not consulted and the status text is used. Texts are trimmed, and one of blanks alone
    // falls back as well.
    const struct {
        QByteArray body;
        QString expected;
    } cases[] = {
        {R"({"msg":"  Too many requests  "})", u"Too many requests"_s},
        {R"({"error":"invalid_grant","error_description":"Refresh token revoked"})", u"Refresh token revoked"_s},
        {R"({"error_description":null,"error":"otp_expired"})", u"otp_expired"_s},
        {R"({"error_description":42,"msg":"ignored"})", u"Request failed (HTTP 429)."_s},
        {R"({"message":"   "})", u"Request failed (HTTP 429)."_s},
        {"<html>Bad gateway</html>", u"Request failed (HTTP 429)."_s},
        {R"(["msg","array"])", u"Request failed (HTTP 429)."_s},
        {"null", u"Request failed (HTTP 429)."_s},
        {"", u"Request failed (HTTP 429)."_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(auth::serviceErrorText(c.body, 429), c.expected) << c.body.toStdString();
}

TEST(AccountRules, PhoneNumbersAreNormalisedOnlyForMainlandMobiles)
{
    // Spaces and hyphens go in every case, but +86 is added only to eleven digits that start with
    // 1. 23800138000 has the length but not the first digit, and the 0044 number merely loses its
    // separators.
    const struct {
        QString entered;
        QString sent;
    } cases[] = {
        {u"138 0013-8000"_s, u"+8613800138000"_s},
        {u"  13800138000 "_s, u"+8613800138000"_s},
        {u"+8613800138000"_s, u"+8613800138000"_s},
        {u"0044 20 7946-0958"_s, u"00442079460958"_s},
        {u"1380013800"_s, u"1380013800"_s}, // ten digits: no prefix
        {u"23800138000"_s, u"23800138000"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(auth::normalizedPhone(c.entered), c.sent) << c.entered.toStdString();
}

TEST(AccountRules, ServerUrlsMustBeHttpsExceptOnLoopback)
{
    const struct {
        QString url;
        bool usable;
    } cases[] = {
        {u"https://kivo.example"_s, true},
        {u"http://127.0.0.1:8080/"_s, true},
        {u"http://localhost:8080"_s, true},
        {u"http://[::1]:8080"_s, true},
        {u"http://192.168.1.10:8080"_s, false},
        {u"http://kivo.example"_s, false},
        {u"ftp://127.0.0.1"_s, false},
        {u"kivo.example"_s, false},
    };
    for (const auto &c : cases) {
        // The last two members, app key and download page, are empty here: neither is needed for
        // the configuration to be usable.
        const auth::AccountConfig config {c.url, u"key"_s, {}, {}};
        EXPECT_EQ(config.isConfigured(), c.usable) << c.url.toStdString() << ": " << config.problem().toStdString();
    }
    // Without the anon key even a good address is not enough. The extra parentheses keep the macro
    // from splitting its argument at the commas inside the braces.
    EXPECT_FALSE((auth::AccountConfig {u"https://kivo.example"_s, {}, {}, {}}.isConfigured()));
    const auth::AccountConfig config {u"https://kivo.example///"_s, u"key"_s, {}, {}};
    // All trailing slashes are removed before the path is added, so no address gets a double
    // slash.
    EXPECT_EQ(config.smsAuthBase(), u"https://kivo.example/supabase/auth/v1"_s);
    EXPECT_EQ(config.restBase(), u"https://kivo.example/mc"_s);
}

TEST(AccountRules, SeenAnnouncementsKeepTheNewest200AndSurviveBadFiles)
{
    TestFolder folder;
    // One object is used throughout, while the file changes under it: `ids` has to read the file
    // at each call.
    const auth::SeenAnnouncements seen(folder.file(u"announcements_seen.json"_s));
    EXPECT_TRUE(seen.ids().isEmpty());

    // Text that is no JSON, an object where an array belongs, and a file of 2 MiB: each counts as
    // nothing seen, and none may throw or crash.
    for (const QByteArray &bad :
        {QByteArray("{not json"), QByteArray(R"({"ids":["a"]})"), QByteArray(2 * 1024 * 1024, '[')}) {
        folder.write(u"announcements_seen.json"_s, bad);
        EXPECT_TRUE(seen.ids().isEmpty());
    }
    // Entries that are not strings are skipped one by one; they do not spoil the rest of the list.
    folder.write(u"announcements_seen.json"_s, R"(["a", 7, null, "b"])");
    EXPECT_EQ(seen.ids(), (QStringList {u"a"_s, u"b"_s}));

    // "a" and "b" are still in the file, so 201 more make 203. The oldest three, "a", "b" and
    // "id-0", are dropped, which leaves "id-1" to "id-200".
    for (int i = 0; i < 201; ++i)
        seen.markSeen(u"id-%1"_s.arg(i));
    const QStringList ids = seen.ids();
    ASSERT_EQ(ids.size(), 200);
    EXPECT_EQ(ids.constFirst(), u"id-1"_s);
    EXPECT_EQ(ids.constLast(), u"id-200"_s);
    seen.markSeen({});
    EXPECT_EQ(seen.ids().size(), 200);
}

TEST_F(AccountTest, SignInByCodeKeepsTheSessionAndARestartRestoresIt)
{
    auto first = install();
    QSignalSpy changes(&first->auth, &auth::AuthController::changed);
    // Records the flag as a listener sees it during the signal. The expected {true, false} means
    // that the flag is changed before each notification and that one request notifies exactly
    // twice.
    QList<bool> busyWhenNotified;
    QObject::connect(&first->auth, &auth::AuthController::changed, &first->auth,
        [&] { busyWhenNotified.append(first->auth.busy()); });

    const auth::AuthResult sent = QCoro::waitFor(first->auth.sendPhoneOtp(u"  "_s + phone + u" "_s));
    EXPECT_EQ(sent.error, std::nullopt);
    EXPECT_EQ(sent.message, u"Verification code sent by SMS."_s);
    EXPECT_EQ(busyWhenNotified, (QList<bool> {true, false}));
    EXPECT_FALSE(first->auth.isSignedIn());

    // A wrong attempt must not use up the code: the check below succeeds with the one already
    // sent.
    const auth::AuthResult wrong = QCoro::waitFor(first->auth.verifyPhoneOtp(phone, u"000000x"_s));
    EXPECT_EQ(wrong.error, u"Token has expired or is invalid"_s);
    EXPECT_FALSE(first->auth.busy());

    const auth::AuthResult verified = QCoro::waitFor(first->auth.verifyPhoneOtp(phone, backend.lastCode(phone)));
    EXPECT_EQ(verified.error, std::nullopt);
    EXPECT_EQ(verified.message, std::nullopt);
    ASSERT_TRUE(first->auth.isSignedIn());
    // The service stores the number without the plus sign.
    EXPECT_EQ(first->auth.user().value(u"phone").toString(), u"8613800138000"_s);
    EXPECT_EQ(first->auth.email(), QString());
    EXPECT_TRUE(first->vault.usesFile());
    // The mask covers the group and other bits of Qt's permission flags, so only the owner may
    // have access to the session file.
    EXPECT_EQ(QFile::permissions(first->vault.filePath()) & 0x0077, QFileDevice::Permissions {});

    // The program starts again: the session comes back without signing in.
    const QString userId = first->client.session()->userId();
    // The first installation is destroyed before the second is made, so what the second knows can
    // come only from the file.
    first.reset();
    auto second = install();
    // Connected before `initialize`, otherwise the event of the restored session would be missed.
    // Exactly one is expected.
    QSignalSpy events(&second->client, &auth::AccountClient::authStateChanged);
    QCoro::waitFor(second->client.initialize());
    ASSERT_TRUE(second->auth.isSignedIn());
    EXPECT_EQ(second->client.session()->userId(), userId);
    EXPECT_EQ(events.size(), 1);
    const QJsonObject user = QCoro::waitFor(second->client.fetchUser());
    EXPECT_EQ(user.value(u"id").toString(), userId);

    // Signing out forgets it on this device and at the service.
    const QString refreshToken = second->client.session()->refreshToken;
    // The refresh token was copied above because the session is gone after this call.
    QCoro::waitFor(second->auth.signOut());
    EXPECT_FALSE(second->auth.isSignedIn());
    EXPECT_FALSE(QFile::exists(second->vault.filePath()));
    auto third = install();
    QCoro::waitFor(third->client.initialize());
    EXPECT_FALSE(third->auth.isSignedIn());
    // Offering the old token again shows that the service itself has revoked it; the missing file
    // proves only the local half.
    EXPECT_TRUE(refusedByService(third->client.setSession(refreshToken)));
}

TEST_F(AccountTest, EverySignInFailureIsOneLineForTheUser)
{
    auto account = install();
    EXPECT_EQ(QCoro::waitFor(account->auth.sendPhoneOtp(u"   "_s)).error, u"Enter your phone number."_s);
    EXPECT_EQ(QCoro::waitFor(account->auth.verifyPhoneOtp(phone, u" "_s)).error, u"Enter the phone number and code."_s);
    EXPECT_EQ(
        QCoro::waitFor(account->auth.sendPhoneOtp(u"12ab"_s)).error, u"Invalid phone number format (E.164 required)"_s);

    const struct {
        QString route;
        int status;
        QByteArray body;
        QString error;
    } cases[] = {
        {u"POST /supabase/auth/v1/otp"_s, 502, "<html>upstream down</html>", u"Request failed (HTTP 502)."_s},
        {u"POST /supabase/auth/v1/otp"_s, 429, R"({"msg":"Too many requests"})", u"Too many requests"_s},
        {u"POST /supabase/auth/v1/otp"_s, 400, R"([1,2])", u"Request failed (HTTP 400)."_s},
        {u"POST /supabase/auth/v1/verify"_s, 200, R"([{"refresh_token":"x"}])",
            u"Sign-in failed: no session was returned."_s},
        {u"POST /supabase/auth/v1/verify"_s, 200, R"({"refresh_token":""})",
            u"Sign-in failed: no session was returned."_s},
        {u"POST /supabase/auth/v1/verify"_s, 200, R"({"refresh_token":"not-known"})",
            u"Invalid Refresh Token: Refresh Token Not Found"_s},
    };
    for (const auto &c : cases) {
        backend.setPolicy(cannedAnswer(c.route, c.status, c.body));
        const auth::AuthResult result = c.route.endsWith(u"otp")
            ? QCoro::waitFor(account->auth.sendPhoneOtp(phone))
            : QCoro::waitFor(account->auth.verifyPhoneOtp(phone, u"123456"_s));
        EXPECT_EQ(result.error, c.error) << c.body.toStdString();
        // A failure must release the busy flag, or the next attempt would find the controller
        // still occupied.
        EXPECT_FALSE(account->auth.busy());
        EXPECT_FALSE(account->auth.isSignedIn());
    }

    // A malformed success answer is reported, not taken for a session.
    backend.setPolicy(cannedAnswer(u"POST /supabase/auth/v1/verify"_s, 200, "{oops"));
    const auth::AuthResult malformed = QCoro::waitFor(account->auth.verifyPhoneOtp(phone, u"123456"_s));
    ASSERT_TRUE(malformed.error);
    // Only the word is checked, since the rest of the message is the parser's own wording.
    EXPECT_TRUE(malformed.error->contains(u"JSON"_s));

    // Nobody answers: the network text.
    backend.stop();
    EXPECT_EQ(QCoro::waitFor(account->auth.sendPhoneOtp(phone)).error, u"Network error — check your connection."_s);

    // A server that does not speak TLS where TLS is expected: the TLS text.
    QTcpServer notTls;
    ASSERT_TRUE(notTls.listen(QHostAddress::LocalHost));
    // Speaks first with something that is no TLS record, so the handshake fails at once instead of
    // waiting for an answer. The handler runs within the event loop of the `waitFor` below.
    QObject::connect(&notTls, &QTcpServer::newConnection, &notTls, [&notTls] {
        while (QTcpSocket *socket = notTls.nextPendingConnection())
            socket->write("SSH-2.0-not-a-tls-server\r\n");
    });
    auto overTls = install(u"https://127.0.0.1:%1"_s.arg(notTls.serverPort()));
    EXPECT_EQ(QCoro::waitFor(overTls->auth.sendPhoneOtp(phone)).error, u"Secure connection failed."_s);
}

TEST_F(AccountTest, TheSessionIsRenewedBeforeItExpiresAndARefusedRenewalSignsOutCleanly)
{
    // Two seconds of lifetime bring a renewal within the time of a test. This service replaces the
    // `backend` of the fixture, which goes unused here.
    DevBackend shortLived({.tokenLifetimeSeconds = 2});
    Installation account(folder.path(), shortLived.baseUrl(), shortLived);
    QCoro::waitFor(account.auth.sendPhoneOtp(phone));
    QCoro::waitFor(account.auth.verifyPhoneOtp(phone, shortLived.lastCode(phone)));
    ASSERT_TRUE(account.auth.isSignedIn());
    const QString firstAccess = account.client.session()->accessToken;

    // The spy is attached after the sign-in, so the first event it catches is the renewal and not
    // the sign-in itself.
    QSignalSpy events(&account.client, &auth::AccountClient::authStateChanged);
    ASSERT_TRUE(events.wait(10'000));
    EXPECT_EQ(events.takeFirst().at(0).value<auth::AuthEvent>(), auth::AuthEvent::tokenRefreshed);
    EXPECT_NE(account.client.session()->accessToken, firstAccess);

    // The account is deleted elsewhere: the next renewal is refused, and this device signs out.
    Installation elsewhere(folder.path() + u"/elsewhere"_s, shortLived.baseUrl(), shortLived);
    QCoro::waitFor(elsewhere.auth.sendPhoneOtp(phone));
    QCoro::waitFor(elsewhere.auth.verifyPhoneOtp(phone, shortLived.lastCode(phone)));
    ASSERT_EQ(QCoro::waitFor(elsewhere.auth.deleteAccount()), std::nullopt);
    // Nothing tells the first device about the deletion. It learns of it when its next renewal is
    // refused, hence the polling with a generous limit.
    QTRY_VERIFY_WITH_TIMEOUT(!account.auth.isSignedIn(), 15'000);
    EXPECT_FALSE(QFile::exists(account.vault.filePath()));
}

TEST_F(AccountTest, TheProfileGoesToTheServerAndTheAvatarGetsAFreshAddress)
{
    auto account = install();
    // Signed out, the answer is an empty profile and not an error.
    EXPECT_EQ(QCoro::waitFor(account->auth.fetchServerProfile()), auth::ServerProfileSnapshot {});
    signIn(account->auth);

    QCoro::waitFor(account->auth.syncProfileToServer(u""_s, u"1990-01-02"_s, u" Mei "_s));
    EXPECT_EQ(QCoro::waitFor(account->auth.fetchServerProfile()),
        (auth::ServerProfileSnapshot {u"Mei"_s, u"1990-01-02"_s, {}}));
    // The controller holds the name as it was passed, blanks included, while the fetched snapshot
    // is trimmed: " Mei " against "Mei".
    EXPECT_EQ(account->auth.serverDisplayName(), u" Mei "_s);

    // The file has no suffix and is no real picture. The upload neither decodes nor converts it:
    // it comes back byte for byte, under a name ending in avatar.jpg and as image/jpeg.
    const QString picture = folder.write(u"portrait"_s, QByteArray(2048, 'p'));
    const std::optional<QString> address = QCoro::waitFor(account->auth.uploadAvatar(picture));
    ASSERT_TRUE(address);
    const QUrl url(*address);
    EXPECT_TRUE(url.path().endsWith(u"/avatar.jpg"_s)) << address->toStdString();
    // The path is the same for each upload, so this query is what makes the address differ and
    // keeps a cached older picture from being shown.
    EXPECT_TRUE(url.query().startsWith(u"v="_s));
    EXPECT_EQ(account->auth.serverAvatarUrl(), *address);

    // A plain manager without any account header: the picture can be fetched without a session.
    QNetworkAccessManager network;
    std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(url)));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    ASSERT_TRUE(finished.wait(10'000));
    EXPECT_EQ(reply->header(QNetworkRequest::ContentTypeHeader).toString(), u"image/jpeg"_s);
    EXPECT_EQ(reply->readAll(), QByteArray(2048, 'p'));

    // A missing file gives no address, and no exception reaches the caller.
    EXPECT_EQ(QCoro::waitFor(account->auth.uploadAvatar(folder.file(u"missing.png"_s))), std::nullopt);
    // The service cannot be reached: the held profile stands in.
    backend.stop();
    EXPECT_EQ(QCoro::waitFor(account->auth.fetchServerProfile()).displayName, u"Mei"_s);
}

TEST_F(AccountTest, AnnouncementsAreTakenOnlyFromAWellFormedAnswer)
{
    auto account = install();
    const QJsonObject complete {{u"id"_s, u"a1"_s}, {u"title"_s, u"Maintenance"_s}, {u"body"_s, u"Tonight"_s},
        {u"level"_s, u"Critical"_s}, {u"url"_s, u"https://kivo.example/news"_s}, {u"dismissible"_s, false}};
    // Of four entries two remain: the one without an id and the bare number are dropped singly,
    // while "a2" needs nothing but its id and gets the defaults checked below.
    backend.setPolicy({{u"announcements"_s,
        QJsonArray {QJsonObject {{u"title"_s, u"no id"_s}}, complete, 7, QJsonObject {{u"id"_s, u"a2"_s}}}}});
    const QList<auth::Announcement> announcements = QCoro::waitFor(account->auth.fetchAnnouncements());
    ASSERT_EQ(announcements.size(), 2);
    EXPECT_EQ(announcements.at(0),
        (auth::Announcement {
            u"a1"_s, u"Maintenance"_s, u"Tonight"_s, u"Critical"_s, u"https://kivo.example/news"_s, false}));
    EXPECT_EQ(announcements.at(1).level, u"info"_s);
    EXPECT_TRUE(announcements.at(1).dismissible);

    // Here the whole answer is discarded. A member of the wrong type in one entry takes the valid
    // `complete` beside it along, unlike a missing id. "ok" must be a real true and not the text
    // "true", and a status of 500 outweighs a body that looks right.
    const QJsonObject badShapes[] = {
        {{u"announcements"_s, QJsonArray {complete, QJsonObject {{u"id"_s, u"a3"_s}, {u"title"_s, 5}}}}},
        {{u"announcements"_s, QJsonArray {QJsonObject {{u"id"_s, u"a4"_s}, {u"dismissible"_s, u"no"_s}}}}},
        cannedAnswer(u"GET /mc/api/v1/announcements"_s, 200, R"({"ok":true,"announcements":{"id":"x"}})"),
        cannedAnswer(u"GET /mc/api/v1/announcements"_s, 200, R"({"ok":"true","announcements":[{"id":"x"}]})"),
        cannedAnswer(u"GET /mc/api/v1/announcements"_s, 500, R"({"ok":true,"announcements":[{"id":"x"}]})"),
        cannedAnswer(u"GET /mc/api/v1/announcements"_s, 200, "not json"),
    };
    for (const QJsonObject &policy : badShapes) {
        backend.setPolicy(policy);
        EXPECT_TRUE(QCoro::waitFor(account->auth.fetchAnnouncements()).isEmpty())
            << QJsonDocument(policy).toJson().toStdString();
    }
}

TEST_F(AccountTest, TheVersionPolicyChangesOnlyOnAWellFormedUpdate)
{
    auto account = install();
    // The same controller is used for all the checks, so each one starts from the state the
    // previous one left.
    const auto check = [&](const QJsonObject &policy) {
        backend.setPolicy(policy);
        QCoro::waitFor(account->auth.checkAppVersion());
    };
    const auto answer
        = [](const QByteArray &body) { return cannedAnswer(u"GET /mc/api/v1/version/check"_s, 200, body); };

    // No update for the running version in this policy, so both values keep their initial state.
    check({{u"version"_s, QJsonObject {{u"latest_version"_s, u"1.0.42"_s}}}});
    EXPECT_FALSE(account->auth.mustForceUpdate());
    EXPECT_EQ(account->auth.latestVersion(), QString());

    // The first three each have a single flaw: an empty version, a number as version, a text for
    // "has_update". All three ask for a forced update, so accepting any of them would show in the
    // two checks below.
    check(answer(R"({"ok":true,"has_update":true,"latest_version":"","force_update":true})"));
    check(answer(R"({"ok":true,"has_update":true,"latest_version":7,"force_update":true})"));
    check(answer(R"({"ok":true,"has_update":"yes","latest_version":"2.0.0","force_update":true})"));
    check(answer(R"(["ok"])"));
    EXPECT_FALSE(account->auth.mustForceUpdate());
    EXPECT_EQ(account->auth.latestVersion(), QString());

    // The real service: the running version is below the minimum, so the update is forced.
    check({{u"version"_s,
        QJsonObject {{u"latest_version"_s, u"1.1.0"_s}, {u"min_version"_s, u"1.0.50"_s},
            {u"download_url"_s, u"https://kivo.example/Kivo-1.1.0.exe"_s}}}});
    EXPECT_TRUE(account->auth.mustForceUpdate());
    EXPECT_EQ(account->auth.latestVersion(), u"1.1.0"_s);
    EXPECT_EQ(account->auth.updateDownloadUrl(), u"https://kivo.example/Kivo-1.1.0.exe"_s);

    // An answer without an update leaves the state as it was.
    check({{u"version"_s, QJsonObject {{u"latest_version"_s, u"1.0.0"_s}}}});
    // Once set, the demand to update is not withdrawn by a later answer that has no update to
    // offer.
    EXPECT_TRUE(account->auth.mustForceUpdate());
}

TEST_F(AccountTest, AccountDeletionSaysWhatHappened)
{
    auto account = install();
    EXPECT_EQ(QCoro::waitFor(account->auth.deleteAccount()), u"Not signed in."_s);
    signIn(account->auth);

    const QString unavailable = u"Account deletion is not available right now. Please contact support."_s;
    // The status decides first: 404 means unavailable even though the body has an error text, and
    // so does a body that is no JSON. Otherwise the service's own text is shown if there is one,
    // and the status number if not, as with 200 and {"ok":false}.
    const struct {
        int status;
        QByteArray body;
        std::optional<QString> text;
    } cases[] = {
        {404, R"({"ok":false,"error":"gone"})", unavailable},
        {200, "<html>maintenance</html>", unavailable},
        {200, R"({"ok":false})", u"Account deletion failed (200)."_s},
        {409, R"({"ok":false,"error":"Pending payments."})", u"Pending payments."_s},
        {500, R"([])", u"Account deletion failed (500)."_s},
    };
    for (const auto &c : cases) {
        backend.setPolicy(cannedAnswer(u"POST /mc/api/v1/delete-account"_s, c.status, c.body));
        // A failed deletion must leave the user signed in: otherwise the next case would get "Not
        // signed in." instead of its own text.
        EXPECT_EQ(QCoro::waitFor(account->auth.deleteAccount()), c.text) << c.body.toStdString();
    }

    // An empty policy removes the fixed answer, so the real route deletes the account this time.
    backend.setPolicy({});
    EXPECT_EQ(QCoro::waitFor(account->auth.deleteAccount()), std::nullopt);
    EXPECT_TRUE(refusedByService(account->client.fetchUser()));
}

TEST_F(AccountTest, EachSignInBringsTheServerProfileAndAVersionCheck)
{
    auto account = install();
    const auto settings = state::AppSettingsStore::open(folder.path());
    // `save` returns an error only on failure, hence ASSERT_FALSE. The two blanks stand for a name
    // that says nothing, while the birthday is a real local value.
    ASSERT_FALSE(settings->save(settings->settings().copyWith({.displayName = u"  "_s, .birthday = u"2000-05-06"_s})));
    backend.setPolicy({{u"version"_s, QJsonObject {{u"latest_version"_s, u"1.2.0"_s}}}});
    // Made before the sign-in below, because it is the controller's change to signed in that sets
    // it to work.
    profile::AccountFollowUps followUps(account->auth, *settings, std::chrono::milliseconds(0));

    // The server knows this account from another device already.
    {
        // The same phone number in another folder: the same account on another device. The block
        // destroys that installation before this one signs in.
        Installation other(folder.path() + u"/other"_s, backend.baseUrl(), backend);
        signIn(other.auth);
        QCoro::waitFor(other.auth.syncProfileToServer(u"https://kivo.example/a.png"_s, u"1999-09-09"_s, u"Mei"_s));
    }

    signIn(account->auth);
    // The follow-up work is still running when `signIn` returns, so the result is polled. The
    // blank name gives way to the server's, and so does the empty avatar address.
    QTRY_COMPARE_WITH_TIMEOUT(settings->settings().displayName, u"Mei"_s, 10'000);
    EXPECT_EQ(settings->settings().birthday, u"2000-05-06"_s); // the local one says something
    EXPECT_EQ(settings->settings().avatarUrl, u"https://kivo.example/a.png"_s);
    QTRY_COMPARE_WITH_TIMEOUT(account->auth.latestVersion(), u"1.2.0"_s, 10'000);

    // Signed out and in again: the check runs again.
    QCoro::waitFor(account->auth.signOut());
    // A different version from before: the 1.2.0 of the first check cannot satisfy the last
    // comparison, only a second check can.
    backend.setPolicy({{u"version"_s, QJsonObject {{u"latest_version"_s, u"1.3.0"_s}}}});
    signIn(account->auth);
    QTRY_COMPARE_WITH_TIMEOUT(account->auth.latestVersion(), u"1.3.0"_s, 10'000);
}
