// Watched folders and the local automation interface over the real stores: the file-event rules with an injected
// clock, real folders under a real watcher, and the interface as a script uses it, through the real server on
// loopback with the address and token from automation-api.json.

#include "app/AppStores.h"
#include "data/Sqlite.h"
#include "models/ChatView.h"
#include "platform/FolderWatcher.h"
#include "state/automation/LocalTimestamp.h"
#include "state/automation/MessageListJson.h"
#include "state/automation/MessageListing.h"
#include "state/automation/WatchPattern.h"
#include "support/FakeNativeLink.h"
#include "support/TestFolder.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace kivo::state;
using kivo::platform::FolderEvent;
using kivo::platform::FolderEventKind;

namespace {

constexpr std::int64_t second = 1'000'000; // the controller's clock counts microseconds

// Opens the real stores on a folder of its own, with a fake in place of the native network link
// and a clock the test moves by hand. Tests drive the watch service and the interface directly,
// then look at the results through the chat store or the database.
class AutomationTest : public testing::Test {
protected:
    kivo::test::TestFolder folder;
    kivo::test::FakeNativeLink native;
    // Opening uses folder, and the link factory hands out native, so both must be declared before
    // app. That order also destroys app first, while the things it refers to still exist. The
    // references below must follow app for the same reason.
    kivo::app::AppStores app = kivo::app::openStores({folder.path(), folder.file(u"Documents"_s)},
        {.makeLink = [this](const QString &) { return std::make_unique<LanLink>(native); }});
    ChatStore &store = *app.chat;
    FolderWatchService &watchers = *app.watchers;
    LocalApi &localApi = *app.api;
    std::int64_t now = 1000 * second;

    // Both services read the same variable, so adding to now moves the cooldown of the watch rules
    // and the request limit of the interface together. Time stands still between such changes.
    void SetUp() override
    {
        watchers.setClock([this] { return now; });
        localApi.setClock([this] { return now; });
    }

    QString makeFolder(const QString &name)
    {
        const QString path = folder.file(name);
        QDir().mkpath(path);
        return path;
    }

    // Creates the parent folders as needed and replaces an existing file. The file is closed when
    // the function returns, so the content is complete on disk before a caller reports an event
    // for the path.
    QString writeFile(const QString &path, const QByteArray &content = "data")
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

    // A missing id marks the test as failed but lets it go on with an empty rule, since a function
    // that returns a value cannot use the ASSERT macros.
    AutomationRule ruleFor(std::int64_t id)
    {
        for (const AutomationRule &rule : watchers.rules())
            if (rule.id == id)
                return rule;
        ADD_FAILURE() << "no rule " << id;
        return {};
    }

    QStringList bodies(std::int64_t channelId)
    {
        QStringList texts;
        for (const Message &message : store.messagesForChannel(channelId))
            texts.append(message.body);
        return texts;
    }

    // Counts through a second connection to the database file, so it sees only what has been
    // committed. COUNT gives a row even for no matches; -1 would mean that the query gave none,
    // which no expected count can equal.
    int auditCount(const QString &action)
    {
        auto db = kivo::data::Connection::open(folder.file(u"kivo.sqlite"_s));
        auto statement = db.prepare("SELECT COUNT(*) AS n FROM automation_audit WHERE action = ?");
        statement.bind(1, action);
        return statement.step() ? int(kivo::data::Row(statement).integer("n")) : -1;
    }
};

// The interface as a script reaches it: the address and token from the file the controller wrote.
class ApiClient {
public:
    // The file is read once, here, so the interface must have been started before a client is
    // made. A client made earlier would have neither address nor token.
    explicit ApiClient(const QString &apiFile)
    {
        QFile file(apiFile);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << apiFile.toStdString();
        const QJsonObject info = QJsonDocument::fromJson(file.readAll()).object();
        m_base = info.value(u"url").toString();
        m_token = info.value(u"token").toString().toUtf8();
    }

    // status stays 0 when no HTTP answer arrived, and body is empty when the answer is not a JSON
    // object.
    struct Answer {
        int status = 0;
        QJsonObject body;
    };

    // Sends one request and waits for its answer. An empty client leaves the name header out, and
    // extra headers are set last, so they can replace the ones set before.
    Answer call(const QByteArray &method, const QString &path, const QByteArray &body = {},
        const QString &client = u"my-agent"_s, QList<std::pair<QByteArray, QByteArray>> headers = {})
    {
        QNetworkRequest request(QUrl(m_base + path));
        request.setRawHeader("Authorization", "Bearer " + m_token);
        if (!client.isEmpty())
            request.setRawHeader("x-kivo-client", client.toUtf8());
        request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
        for (const auto &[name, value] : headers)
            request.setRawHeader(name, value);
        // The reply is owned here, as the manager would otherwise keep it until its own end.
        // Waiting through the spy runs the event loop, which the network classes need to make
        // progress; a blocking wait would stall the request.
        std::unique_ptr<QNetworkReply> reply(m_network.sendCustomRequest(request, method, body));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        EXPECT_TRUE(finished.wait(20'000));
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
            QJsonDocument::fromJson(reply->readAll()).object()};
    }

private:
    QNetworkAccessManager m_network;
    QString m_base;
    QByteArray m_token;
};

QByteArray json(const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

} // namespace

// A star is special only at the start of a token, where the rest is compared as a suffix;
// elsewhere it is an ordinary character, as is a question mark. So "a*b" matches only a file of
// that very name, and "*.tar.gz" refuses backup.gz. Tokens are trimmed and empty ones skipped, yet
// a pattern that is blank as a whole matches everything.
TEST(WatchPattern, TokensMatchByNameSuffixOrWholeNameInAnyCase)
{
    const struct {
        QString pattern;
        QString path;
        bool matches;
    } cases[] = {
        {u"*.JPG, *.png"_s, u"/w/Photo.jpg"_s, true},
        {u"*.JPG, *.png"_s, u"/w/clip.mov"_s, false},
        {u"  "_s, u"/w/anything"_s, true},
        {u"*"_s, u"/w/anything"_s, true},
        {u"Report.PDF"_s, u"/w/report.pdf"_s, true},
        {u"Report.PDF"_s, u"/w/report.pdf.bak"_s, false},
        {u".txt"_s, u"/w/notes.TXT"_s, true},
        {u"*.tar.gz"_s, u"/w/backup.tar.gz"_s, true},
        {u"*.tar.gz"_s, u"/w/backup.gz"_s, false},
        {u"rep?rt.pdf"_s, u"/w/report.pdf"_s, false},
        {u"a*b"_s, u"/w/a*b"_s, true},
        {u",,*.md\t"_s, u"/w/README.md"_s, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(watchPatternMatches(c.pattern, c.path), c.matches)
            << c.pattern.toStdString() << " / " << c.path.toStdString();
}

TEST(LocalTimestamps, MatchQDateTimeAcrossYearsAndZoneChanges)
{
    // One object serves both loops, so whatever it keeps from one call to the next is put to the
    // test as well.
    LocalTimestamps timestamps;
    // Every 7 hours and 13 minutes over two and a half years, milliseconds included, in this machine's zone.
    for (std::int64_t ms = 1'700'000'000'123; ms < 1'780'000'000'000; ms += (7 * 60 + 13) * 60'000 + 7) {
        // The step is 25,980,007 ms. Its odd 7 ms changes the millisecond digits each time, and
        // the hours drift through the day, so the calls fall on both sides of midnights and zone
        // changes. ASSERT stops at the first mismatch instead of reporting thousands.
        ASSERT_EQ(QString::fromStdString(timestamps.format(ms)),
            QDateTime::fromMSecsSinceEpoch(ms).toString(u"yyyy-MM-ddTHH:mm:ss.zzz"_s))
            << ms;
    }
    // 23 characters are 10 for the date, one for the T and 12 for the time with milliseconds. Only
    // the length is checked for a negative time.
    EXPECT_EQ(timestamps.format(-1).size(), 23u) << "before the epoch";
    // Going back in time (a clock set back) reuses nothing it should not.
    for (std::int64_t ms = 1'780'000'000'000; ms > 1'700'000'000'000; ms -= (5 * 60 + 7) * 60'000 + 3) {
        ASSERT_EQ(QString::fromStdString(timestamps.format(ms)),
            QDateTime::fromMSecsSinceEpoch(ms).toString(u"yyyy-MM-ddTHH:mm:ss.zzz"_s))
            << ms;
    }
}

// The texts include halves of surrogate pairs at the start, at the end and in the wrong order,
// which are not valid UTF-16. The expected bytes come from toUtf8 itself, so the listing must
// treat them just as Qt does.
TEST(MessageListJson, TextsAreTheUtf8QtWouldWrite)
{
    const QString cases[] = {
        u"plain ascii"_s,
        u"caf\u00e9 \u00df"_s,
        u"\u4f60\u597d\uff0c\u4e16\u754c"_s,
        u"emoji \U0001F642 and \U0001F680"_s,
        QString(QChar(0xd83d)) + u"lone high"_s,
        u"lone low "_s + QChar(0xde42),
        u"ends high "_s + QChar(0xd83d),
        QString(QChar(0xde42)) + QChar(0xd83d),
        {},
    };
    for (const QString &text : cases) {
        Message message;
        message.body = text;
        message.peer = text;
        const QByteArray answer = messageListAnswer({message});
        // The search text includes the member that follows, so a body that is cut short or has
        // extra bytes at its end does not match.
        EXPECT_TRUE(answer.contains(R"("body":")" + text.toUtf8() + R"(","note":null)")) << answer.toStdString();
        // A peer that was set to an empty text is written as "" and not as null; null stands for a
        // peer that was not set.
        EXPECT_TRUE(answer.contains(R"("peer":")" + text.toUtf8() + R"(","burn_after_read")")) << answer.toStdString();
    }
}

TEST(MessageListJson, EveryTextSurvivesTheListingAndMembersKeepTheirOrder)
{
    // Quotes, the backslash and characters below 0x20 must be escaped in JSON, while the Chinese
    // text and the emoji test multi-byte output. Parsing the answer has to give back exactly this
    // text.
    const QString tricky = u"say \"hi\" \\ path\n\ttab \x01\x1f end 你好 🙂"_s;
    Message plain;
    plain.id = 7;
    plain.channelId = 3;
    plain.kind = MessageKind::link;
    plain.body = tricky;
    plain.note = u"a \"note\""_s;
    plain.outgoing = false;
    plain.peer = u"Phone"_s;
    plain.burnAfterRead = true;
    plain.createdAtMs = 1'700'000'000'123;
    // The second message is left at its defaults, to show how unset optional members are written.
    const QByteArray answer = messageListAnswer({plain, Message {}});

    QJsonParseError error;
    const QJsonObject parsed = QJsonDocument::fromJson(answer, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << answer.left(300).toStdString();
    EXPECT_TRUE(parsed.value(u"ok").toBool());
    const QJsonArray data = parsed.value(u"data").toArray();
    ASSERT_EQ(data.size(), 2);
    const QJsonObject first = data.at(0).toObject();
    EXPECT_EQ(first.value(u"body").toString(), tricky);
    EXPECT_EQ(first.value(u"note").toString(), u"a \"note\""_s);
    EXPECT_EQ(first.value(u"kind").toString(), u"link"_s);
    EXPECT_EQ(first.value(u"peer").toString(), u"Phone"_s);
    EXPECT_FALSE(first.value(u"outgoing").toBool());
    EXPECT_TRUE(first.value(u"burn_after_read").toBool());
    EXPECT_EQ(first.value(u"created_at").toString(),
        QDateTime::fromMSecsSinceEpoch(plain.createdAtMs).toString(u"yyyy-MM-ddTHH:mm:ss.zzz"_s));
    EXPECT_TRUE(data.at(1).toObject().value(u"note").isNull());
    EXPECT_TRUE(data.at(1).toObject().value(u"peer").isNull());
    // The order of members is checked on the raw bytes, because QJsonObject sorts its keys and a
    // parsed answer would no longer show it.
    EXPECT_TRUE(answer.startsWith(R"({"ok":true,"data":[{"id":7,"channel_id":3,"kind":"link","body":)"));
    EXPECT_TRUE(answer.contains(R"(,"note":null,"outgoing":true,"peer":null,"burn_after_read":false,"created_at":")"));
}

TEST_F(AutomationTest, FileEventsPassTheCooldownPatternAndSizeCapBeforeTheyAreRecorded)
{
    // With no settle time an event is handled within the call, so the checks can follow at once
    // without running the event loop.
    watchers.setSettleTime(std::chrono::milliseconds(0));
    const std::int64_t channel = store.createChannel(u"Drop"_s);
    const QString watched = makeFolder(u"watched"_s);
    const AutomationRule rule = ruleFor(watchers.createWatchRule(channel, watched));
    EXPECT_EQ(rule.pattern, u"*"_s);
    // The default cap is 50 MiB, 50 * 1024 * 1024 bytes.
    EXPECT_EQ(rule.maxBytes, 52428800);
    EXPECT_EQ(rule.cooldownMs, 1500);

    const QString first = writeFile(watched + u"/a/b/first.txt"_s);
    watchers.handleFileEvent(rule, {FolderEventKind::created, first});
    now += 3 * 1000; // the modified event a few milliseconds later falls in the quiet period
    watchers.handleFileEvent(rule, {FolderEventKind::modified, first});
    // One accepted event gives two messages, the file and then a summary. Both show the bare file
    // name, without the subfolders a/b.
    EXPECT_EQ(bodies(channel), (QStringList {u"first.txt"_s, u"Automation sync created: first.txt"_s}));

    // Exactly the cooldown later passes; a file one byte over the cap leaves no trace but starts a quiet period.
    now += 1500 * 1000 - 3 * 1000;
    QFile huge(folder.file(u"watched/huge.bin"_s));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    // Setting the size gives a file of 52,428,801 bytes without building its content in memory.
    ASSERT_TRUE(huge.resize(52428800 + 1));
    huge.close();
    watchers.handleFileEvent(rule, {FolderEventKind::created, huge.fileName()});
    EXPECT_EQ(bodies(channel).size(), 2);
    EXPECT_EQ(auditCount(u"file_event"_s), 1);

    // The refused event began a quiet period too, so the clock must move a full cooldown before
    // the same file can be taken.
    now += 1500 * 1000;
    ASSERT_TRUE(QFile::resize(huge.fileName(), 52428800));
    watchers.handleFileEvent(rule, {FolderEventKind::modified, huge.fileName()});
    EXPECT_EQ(bodies(channel).size(), 4) << "a file of exactly the cap is taken";

    // A deletion: a summary and an audit entry, no file message.
    now += 1500 * 1000;
    watchers.handleFileEvent(rule, {FolderEventKind::deleted, watched + u"/gone.txt"_s});
    EXPECT_EQ(bodies(channel).last(), u"Automation sync deleted: gone.txt"_s);
    EXPECT_EQ(bodies(channel).size(), 5);
    // The three entries are first.txt, huge.bin at exactly the cap, and gone.txt. The event in the
    // quiet period and the oversized file added none.
    EXPECT_EQ(auditCount(u"file_event"_s), 3);

    // The path names an existing file, not a folder, and is refused with the same text as a
    // missing path. This check must stay beside the try block below, which would pass silently if
    // nothing were thrown.
    EXPECT_THROW(watchers.createWatchRule(channel, first), std::invalid_argument);
    try {
        watchers.createWatchRule(channel, first);
    } catch (const std::invalid_argument &error) {
        EXPECT_EQ(QString::fromUtf8(error.what()), u"Watch path does not exist: "_s + first);
    }
}

TEST_F(AutomationTest, AFileStillBeingWrittenIsTakenOnlyOnceItStopsChanging)
{
    // The clock in now is not moved in this test, so the settle time has to pass in real time.
    watchers.setSettleTime(std::chrono::milliseconds(1500));
    const std::int64_t channel = store.createChannel(u"Drop"_s);
    const QString watched = makeFolder(u"watched"_s);
    const AutomationRule rule = ruleFor(watchers.createWatchRule(channel, watched));
    // The event is given by hand below. A running watcher would report the same file on its own
    // and disturb the sequence.
    watchers.stopWatchers();

    // The writer appends a chunk every 100 ms; each time, nothing may have been recorded yet.
    const QString path = writeFile(watched + u"/recording.wav"_s, "RIFF");
    watchers.handleFileEvent(rule, {FolderEventKind::created, path});
    int chunks = 0;
    bool recordedEarly = false;
    // Declared after the variables its handler refers to, so it is destroyed before them.
    QTimer writer;
    // The check comes before the append, so each tick looks at the state the previous chunk left
    // behind. Ten ticks of 100 ms take about one second, within the settle time of 1500 ms, and
    // the file is closed after each chunk so that its new size is visible.
    QObject::connect(&writer, &QTimer::timeout, &writer, [&] {
        recordedEarly = recordedEarly || !store.messagesForChannel(channel).isEmpty();
        QFile file(path);
        file.open(QIODevice::Append);
        file.write(QByteArray(4096, 'a'));
        if (++chunks == 10)
            writer.stop();
    });
    writer.start(100);
    // The macro runs the event loop while it waits. Without that neither the writer's timer nor
    // the settle wait could fire.
    QTRY_VERIFY_WITH_TIMEOUT(!store.messagesForChannel(channel).isEmpty(), 20'000);
    EXPECT_FALSE(recordedEarly);
    EXPECT_EQ(chunks, 10);
    EXPECT_EQ(bodies(channel), (QStringList {u"recording.wav"_s, u"Automation sync created: recording.wav"_s}));
}

TEST_F(AutomationTest, ARealWatchedFolderRecordsNewFilesAtDepthAndInNewSubfolders)
{
    const std::int64_t channel = store.createChannel(u"Drop"_s);
    const QString watched = makeFolder(u"watched"_s);
    // Real events need a moving clock. With the fixed one from the fixture, the quiet period that
    // begins with one.txt would not end. The factor turns milliseconds into the microseconds the
    // service counts in.
    watchers.setClock([] { return QDateTime::currentMSecsSinceEpoch() * 1000; });
    watchers.createWatchRule(channel, watched);
    ASSERT_TRUE(watchers.isWatching());

    // Both subfolders and the file appear in quick succession after watching began, so the file
    // must be found even if it was there before its new folder came under watch.
    writeFile(watched + u"/deep/er/one.txt"_s);
    QTRY_VERIFY_WITH_TIMEOUT(bodies(channel).contains(u"one.txt"_s), 10'000);

    // After the quiet period, a folder made now is watched too.
    QTest::qWait(1600);
    QDir().mkpath(watched + u"/later"_s);
    QTest::qWait(1600);
    // The pause since the folder was made gives the watcher time to take it up and again exceeds
    // the cooldown of 1500 ms by 100 ms.
    writeFile(watched + u"/later/two.txt"_s);
    QTRY_VERIFY_WITH_TIMEOUT(bodies(channel).contains(u"two.txt"_s), 10'000);

    const QList<AutomationRule> rules = watchers.rules();
    // This was the only rule, and with no rule left watching has to end.
    watchers.deleteRule(rules.constFirst().id);
    EXPECT_FALSE(watchers.isWatching());
}

TEST_F(AutomationTest, TheInterfaceAsksTheUserOnceAndThenServesTheChannel)
{
    // publicApi opens a channel to scripts. Without it, as for the next channel, requests are
    // refused before the user is asked anything.
    const std::int64_t open = store.createChannel(u"Agents"_s, {.publicApi = true});
    const std::int64_t closed = store.createChannel(u"Private"_s);
    kivo::ui::ChatView window(store);
    // The window shows the channel that is not posted to, so a later post that switched the view
    // would be noticed.
    window.selectChannel(closed);
    localApi.start();
    ASSERT_TRUE(localApi.port());
    ApiClient api(localApi.apiFilePath());
    // In Qt's permission flags 0x0077 covers the bits for group and others. They must be clear
    // because the file holds the token.
    EXPECT_EQ(QFile::permissions(localApi.apiFilePath()) & 0x0077, QFileDevice::Permissions {});

    // The status needs the token but no approval by the user, since it concerns no channel.
    EXPECT_EQ(api.call("GET", u"/status"_s).body.value(u"data").toObject().value(u"rules").toInt(), 0);
    const auto messages = [&](const QString &client = u"my-agent"_s) {
        return api.call("GET", u"/messages?channel_id=%1"_s.arg(open), {}, client);
    };

    ApiClient::Answer first = messages();
    EXPECT_EQ(first.status, 403);
    EXPECT_EQ(first.body.value(u"error").toString(), u"authorization_pending"_s);
    EXPECT_EQ(first.body.value(u"message").toString(), u"Approve \"my-agent\" in Kivo, then retry."_s);
    messages(); // a retry before the answer asks nothing new
    messages(u"other"_s);
    // A request is kept once per client and channel: my-agent asked twice and other once, which
    // leaves two.
    ASSERT_EQ(localApi.pendingAuthRequests().size(), 2);
    EXPECT_EQ(localApi.pendingAuth()->source, u"my-agent"_s) << "oldest first";
    EXPECT_EQ(localApi.pendingAuth()->channelName, u"Agents"_s);

    // The answer applies to the front request and removes it, so pendingAuth then gives the next
    // one. It is empty once both are answered.
    localApi.resolveAuth(*localApi.pendingAuth(), true);
    EXPECT_EQ(localApi.pendingAuth()->source, u"other"_s);
    localApi.resolveAuth(*localApi.pendingAuth(), false);
    EXPECT_FALSE(localApi.pendingAuth());
    EXPECT_EQ(messages(u"other"_s).body.value(u"error").toString(), u"authorization_denied"_s);

    // The fraction is dropped from the channel id, so 3.9 would be read as 3, and blanks around
    // the body are cut before it is stored.
    const ApiClient::Answer posted
        = api.call("POST", u"/messages"_s, json({{u"channel_id"_s, double(open) + 0.9}, {u"body"_s, u" hello "_s}}));
    EXPECT_EQ(posted.status, 200);
    EXPECT_GT(posted.body.value(u"data").toObject().value(u"message_id").toInteger(), 0);
    EXPECT_EQ(window.selectedChannelId(), std::optional<std::int64_t>(closed))
        << "a script never moves the user's view";
    EXPECT_EQ(bodies(open), QStringList {u"hello"_s});
    // A blank briefing is answered with message id -1 and stores no message, which the listing of
    // one message below confirms. It still leaves an audit entry.
    const ApiClient::Answer blank
        = api.call("POST", u"/briefings"_s, json({{u"channel_id"_s, double(open)}, {u"body"_s, u"  "_s}}));
    EXPECT_EQ(blank.body.value(u"data").toObject().value(u"message_id").toInteger(), -1);
    EXPECT_EQ(auditCount(u"api_briefing"_s), 1);

    const QJsonArray listed = messages().body.value(u"data").toArray();
    ASSERT_EQ(listed.size(), 1);
    const QJsonObject message = listed.at(0).toObject();
    EXPECT_EQ(message.keys().size(), 9);
    EXPECT_EQ(message.value(u"body").toString(), u"hello"_s);
    EXPECT_EQ(message.value(u"kind").toString(), u"text"_s);
    EXPECT_TRUE(message.value(u"note").isNull());
    EXPECT_EQ(message.value(u"created_at").toString().size(), 23);

    // The rows also fix the order of the checks. PUT /anything gives 400 because the channel id is
    // looked at before the route, and only with a usable channel does an unknown method or path
    // give 404. Paths are case-sensitive. An unknown channel gets the same answer as one closed to
    // scripts.
    const struct {
        QByteArray method;
        QString path;
        QByteArray body;
        int status;
        // Left empty where only the status is compared.
        QString error;
    } refusals[] = {
        {"GET", u"/messages?channel_id=abc"_s, {}, 400, u"channel_id_required"_s},
        {"POST", u"/messages"_s, R"({"channel_id":"5"})", 500, {}},
        {"POST", u"/messages"_s, "{not json", 500, {}},
        {"POST", u"/messages"_s, "\xff\xfe", 500, {}},
        {"POST", u"/messages"_s, R"({"channel_id":1,"body":7})", 500, {}},
        {"GET", u"/messages?channel_id=%1"_s.arg(closed), {}, 403, u"not_automation_channel"_s},
        {"GET", u"/messages?channel_id=999"_s, {}, 403, u"not_automation_channel"_s},
        {"PUT", u"/messages?channel_id=%1"_s.arg(open), {}, 404, u"not_found"_s},
        {"PUT", u"/anything"_s, {}, 400, u"channel_id_required"_s},
        {"GET", u"/Messages?channel_id=%1"_s.arg(open), {}, 404, u"not_found"_s},
    };
    for (const auto &r : refusals) {
        const ApiClient::Answer got = api.call(r.method, r.path, r.body);
        EXPECT_EQ(got.status, r.status) << r.method.toStdString() << ' ' << r.path.toStdString();
        EXPECT_FALSE(got.body.value(u"ok").toBool());
        if (!r.error.isEmpty()) {
            EXPECT_EQ(got.body.value(u"error").toString(), r.error) << r.path.toStdString();
        }
    }

    // Without the token from the file, or from a browser page, nothing is served.
    ApiClient stranger(localApi.apiFilePath());
    // A plain manager is used because ApiClient adds the token to each request.
    QNetworkAccessManager network;
    QNetworkRequest noToken(QUrl(u"http://127.0.0.1:%1/status"_s.arg(*localApi.port())));
    std::unique_ptr<QNetworkReply> reply(network.get(noToken));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    ASSERT_TRUE(finished.wait(20'000));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 401);
    // This request carries the right token and is still refused. Browsers add an Origin header to
    // requests made by pages, and its presence is enough.
    EXPECT_EQ(stranger.call("GET", u"/status"_s, {}, {}, {{"Origin", "https://evil.example"}}).status, 403);

    localApi.stop();
    EXPECT_FALSE(localApi.port());
    // Stopping removes the file, so a script does not go on using an address and token that no
    // longer work.
    EXPECT_FALSE(QFile::exists(localApi.apiFilePath()));
}

// The expected ids rely on an empty messages table, where the eight rows get ids 1 to 8. Id 2
// belongs to the other channel and id 4 is hidden, which leaves 1, 3, 5, 6, 7 and 8 to list.
TEST_F(AutomationTest, ListingsPageBackThroughAChannelByIdInTheUsualOrder)
{
    const std::int64_t open = store.createChannel(u"Agents"_s, {.publicApi = true});
    const std::int64_t other = store.createChannel(u"Other"_s);
    // Ids in insertion order; the times include a clock set back (id 6) and a tie (ids 7 and 8), and id 4 was burnt.
    const struct {
        std::int64_t channel;
        std::int64_t createdAt;
        bool hidden;
    } rows[] = {{open, 1000, false}, {other, 1500, false}, {open, 2000, false}, {open, 3000, true}, {open, 4000, false},
        {open, 3500, false}, {open, 6000, false}, {open, 6000, false}};
    // The rows are inserted with SQL to give them chosen times. One has a note and one is incoming
    // with a peer, so the comparison below covers set and unset optional columns.
    auto &db = app.database->connection();
    for (const auto &row : rows) {
        db.execute("INSERT INTO messages(channel_id, kind, body, note, outgoing, peer, created_at, hidden_at) "
                   "VALUES(?,?,?,?,?,?,?,?)",
            row.channel, std::int64_t(0), u"at %1"_s.arg(row.createdAt),
            row.createdAt == 2000 ? std::optional(u"a note"_s) : std::nullopt, row.createdAt != 3500,
            row.createdAt == 3500 ? std::optional(u"Phone"_s) : std::nullopt, row.createdAt,
            row.hidden ? std::optional<std::int64_t>(row.createdAt) : std::nullopt);
    }
    EXPECT_EQ(listChannelMessages(*app.database, open), messageListAnswer(store.messagesForChannel(open)))
        << "without paging the listing is exactly what it was";

    localApi.start();
    // Approval can be given before the client has asked, so the requests below are served at once.
    localApi.resolveAuth({u"my-agent"_s, open, u"Agents"_s}, true);
    ApiClient api(localApi.apiFilePath());
    // The query is filled in last. Its percent escapes, such as %202, would otherwise be taken for
    // place markers by a further arg call.
    const auto list
        = [&](const QString &query) { return api.call("GET", u"/messages?channel_id=%1%2"_s.arg(open).arg(query)); };
    const auto ids = [](const ApiClient::Answer &answer) {
        QList<qint64> listed;
        for (const QJsonValue &message : answer.body.value(u"data").toArray())
            listed.append(message.toObject().value(u"id").toInteger());
        return listed;
    };

    // A page is chosen by id and then shown by time, with the id breaking ties. For limit=4 the
    // highest ids are 5 to 8, and as id 6 has time 3500 and id 5 has 4000, they appear as 6, 5, 7,
    // 8. before_id is exclusive, and the hidden id 4 takes no place: before 5 with limit 1 gives
    // 3.
    const struct {
        QString query;
        QList<qint64> ids;
    } pages[] = {
        {u""_s, {1, 3, 6, 5, 7, 8}},
        {u"&limit=1000"_s, {1, 3, 6, 5, 7, 8}},
        {u"&limit=2"_s, {7, 8}},
        {u"&limit=3"_s, {6, 7, 8}},
        {u"&limit=4"_s, {6, 5, 7, 8}},
        {u"&before_id=6"_s, {1, 3, 5}},
        {u"&before_id=999999"_s, {1, 3, 6, 5, 7, 8}},
        {u"&before_id=1"_s, {}},
        {u"&limit=2&before_id=7"_s, {6, 5}},
        {u"&before_id=5&limit=1"_s, {3}},
        {u"&limit=1&before_id=2"_s, {1}},
    };
    for (const auto &page : pages) {
        const ApiClient::Answer answer = list(page.query);
        EXPECT_EQ(answer.status, 200) << page.query.toStdString();
        EXPECT_EQ(ids(answer), page.ids) << page.query.toStdString();
    }

    // Walking back page by page lists every message once.
    QList<qint64> walked;
    QString cursor;
    // The pages are 7 8, then 6 5, then 1 3, and the fourth is empty and ends the walk. The bound
    // of five keeps a cursor that fails to advance from looping forever.
    for (int page = 0; page < 5; ++page) {
        const QList<qint64> got = ids(list(u"&limit=2"_s + cursor));
        if (got.isEmpty())
            break;
        walked = got + walked;
        // The cursor is the smallest id and not the first one listed. After the page 6 5,
        // continuing before 6 would list 5 again.
        cursor = u"&before_id=%1"_s.arg(*std::min_element(got.cbegin(), got.cend()));
    }
    EXPECT_EQ(walked, (QList<qint64> {1, 3, 6, 5, 7, 8}));

    // A limit runs from 1 to 1000 and an id starts at 1. %2B2 and %202 decode to "+2" and " 2", so
    // a sign or a blank is refused along with fractions and words. The number of twenty digits
    // does not fit in 64 bits. An empty value is an error, not a request for the default.
    const struct {
        QString query;
        QString error;
    } refusals[] = {
        {u"&limit=0"_s, u"invalid_limit"_s},
        {u"&limit=1001"_s, u"invalid_limit"_s},
        {u"&limit=-1"_s, u"invalid_limit"_s},
        {u"&limit="_s, u"invalid_limit"_s},
        {u"&limit=two"_s, u"invalid_limit"_s},
        {u"&limit=2.5"_s, u"invalid_limit"_s},
        {u"&limit=%2B2"_s, u"invalid_limit"_s},
        {u"&limit=%202"_s, u"invalid_limit"_s},
        {u"&before_id=0"_s, u"invalid_before_id"_s},
        {u"&before_id=-3"_s, u"invalid_before_id"_s},
        {u"&before_id=99999999999999999999"_s, u"invalid_before_id"_s},
        {u"&limit=2&before_id=x"_s, u"invalid_before_id"_s},
    };
    for (const auto &r : refusals) {
        const ApiClient::Answer got = list(r.query);
        EXPECT_EQ(got.status, 400) << r.query.toStdString();
        EXPECT_EQ(got.body.value(u"error").toString(), r.error) << r.query.toStdString();
        EXPECT_FALSE(got.body.value(u"message").toString().isEmpty()) << r.query.toStdString();
    }
}

TEST_F(AutomationTest, EachClientHasSixtyRequestsAMinute)
{
    store.createChannel(u"Agents"_s, {.publicApi = true});
    localApi.start();
    ApiClient api(localApi.apiFilePath());
    // The sixty requests span 5,900 microseconds, so they fall well within one minute.
    for (int i = 0; i < 60; ++i) {
        ASSERT_EQ(api.call("GET", u"/status"_s).status, 200) << i;
        now += 100; // microseconds apart
    }
    EXPECT_EQ(api.call("GET", u"/status"_s).status, 429);
    EXPECT_EQ(api.call("GET", u"/status"_s, {}, u"another"_s).status, 200) << "another client is not affected";
    // A request without a name has a count of its own, apart from the named client that has just
    // used up its share.
    EXPECT_EQ(api.call("GET", u"/status"_s, {}, {}).status, 200) << "no name: the address is the client";

    // The oldest admitted request exactly 60 s old still counts; a microsecond later it does not.
    now = 1000 * second + 60 * second;
    // The clock is at 1060 s and the first request came at 1000 s. An age of exactly 60 s still
    // counts, so sixty are on record.
    EXPECT_EQ(api.call("GET", u"/status"_s).status, 429);
    now += 1;
    // Only the first request has dropped out, leaving 59 and room for one. That works because
    // refused requests are not counted; the two refusals above would otherwise keep the client
    // over the limit.
    EXPECT_EQ(api.call("GET", u"/status"_s).status, 200);
}

TEST_F(AutomationTest, OnlyFilesInsideAnEnabledWatchedFolderMayBePosted)
{
    const std::int64_t open = store.createChannel(u"Agents"_s, {.publicApi = true});
    const std::int64_t other = store.createChannel(u"Other"_s);
    const QString watched = makeFolder(u"watched"_s);
    watchers.createWatchRule(other, watched);
    // Only the running watcher ends here. The rule stays enabled, and it is the rule that decides
    // which paths may be posted.
    watchers.stopWatchers();
    localApi.start();
    localApi.resolveAuth({u"my-agent"_s, open, u"Agents"_s}, true);
    ApiClient api(localApi.apiFilePath());

    const QString inside = writeFile(watched + u"/sub/report.txt"_s);
    const QString outside = writeFile(folder.file(u"secret.txt"_s));
    // By its text this path lies inside the watched folder, but its target does not. The next link
    // does the same with a folder in the middle of the path, so links must be resolved before the
    // comparison.
    QFile::link(outside, watched + u"/link-out.txt"_s);
    QFile::link(folder.path(), watched + u"/folder-link"_s);
    const struct {
        QString path;
        int status;
    } cases[] = {
        {inside, 200}, // a watched folder of another channel is fine
        {watched + u"/sub/../sub/report.txt"_s, 200},
        {watched, 403}, // a folder, even a watched one
        {watched + u"/../secret.txt"_s, 403},
        {watched + u"/link-out.txt"_s, 403},
        {watched + u"/folder-link/secret.txt"_s, 403},
        {watched + u"/missing.txt"_s, 403},
        {u""_s, 403},
    };
    // A path that is missing or empty gets the same answer as one outside, so the reply does not
    // tell a script which files exist.
    for (const auto &c : cases) {
        const ApiClient::Answer got
            = api.call("POST", u"/files"_s, json({{u"channel_id"_s, double(open)}, {u"path"_s, c.path}}));
        EXPECT_EQ(got.status, c.status) << c.path.toStdString();
        if (c.status == 403) {
            EXPECT_EQ(got.body.value(u"error").toString(), u"path_denied"_s);
        } else {
            EXPECT_EQ(got.body.value(u"data").toObject().value(u"files").toInt(), 1);
        }
    }
}

// A watched file goes to the channel's devices by the same rule as a file sent from the window: a sync target in reach
// that fails to take it gets it later, from the outbox, instead of never.
TEST_F(AutomationTest, AWatchedFileADeviceInReachFailedToTakeReachesItLater)
{
    watchers.setSettleTime(std::chrono::milliseconds(0));
    // The device is known, has a pinned certificate and is a sync target of the channel before
    // discovery reports it, so it counts as in reach when the file arrives.
    app.devices->upsert(u"fp-phone"_s, u"Phone"_s);
    app.devices->pinCertificate(u"fp-phone"_s, u"cert-peer"_s);
    const std::int64_t channel = store.createChannel(u"Drop"_s, {.syncTargets = {u"fp-phone"_s}});
    native.discoveryDevice({"10.1.0.2", "Phone", "2.1", 47820, true, "fp-phone", std::nullopt, std::nullopt, false});
    // Lets the queued discovery report be handled first. Without this the file could be recorded
    // while the device still seems out of reach, and the failed push would not be tried at all.
    kivo::test::drainEvents();
    const QString watched = makeFolder(u"watched"_s);
    const AutomationRule rule = ruleFor(watchers.createWatchRule(channel, watched));
    watchers.stopWatchers();

    int refusals = 1;
    // The counter is touched only for the photo, since && skips its right side for other pushes.
    // The first photo push finds 1 and is refused, the second finds 0 and succeeds.
    native.pushOutcome = [&refusals](const auto &push) {
        return push.path.ends_with("photo.png") && refusals-- > 0 ? std::optional<std::string>("connection reset")
                                                                  : std::nullopt;
    };
    watchers.handleFileEvent(rule, {FolderEventKind::created, writeFile(watched + u"/photo.png"_s)});
    QTRY_VERIFY_WITH_TIMEOUT(app.outbox->pendingCount() == 0, 10'000);
    int photoPushes = 0;
    for (const auto &push : native.pushes)
        photoPushes += push.path.ends_with("photo.png") ? 1 : 0;
    EXPECT_EQ(photoPushes, 2) << "refused once, then delivered";
    const std::int64_t photo = store.messagesForChannel(channel).front().id;
    // The retry reuses the entry of the first attempt, so two pushes to one device leave a single
    // delivery, now marked as delivered.
    ASSERT_EQ(app.outbox->deliveries(photo).size(), 1);
    EXPECT_EQ(app.outbox->deliveries(photo).front().state, kivo::data::DeliveryState::delivered);
}
