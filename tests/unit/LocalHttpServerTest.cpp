// The loopback HTTP server under the local automation interface, spoken to over real sockets: what it refuses before
// the handler sees anything, what the handler gets and what comes back, the one-at-a-time queue, and connections
// that end early on either side.

#include "state/automation/LocalHttpServer.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <coroutine>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;
using kivo::state::HttpAnswer;
using kivo::state::HttpRequest;
using kivo::state::LocalHttpServer;

// GoogleTest finds these by the namespace of the argument's type, so they stand in the global one
// beside QString and QByteArray, not in the unnamed namespace below. They make failed comparisons
// show readable text.
static void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }
static void PrintTo(const QByteArray &bytes, std::ostream *os) { *os << '"' << bytes.toStdString() << '"'; }

namespace {

// The near misses in the refusal table are written out by hand from this value: one with its last
// letter changed, one a letter short. Change them together.
const QByteArray token = "s3cret-token";
// How long a test waits for something that must happen; only a fault makes it run out.
constexpr int patience = 10000;

// A status of 0 stands for no complete answer, which the tests use for connections closed in
// silence.
struct Answer {
    int status = 0;
    QByteArray head;
    QByteArray body;
    // Gives an empty string when the body is not a JSON object or has no "error" text, so a
    // successful answer compares equal to an empty expectation.
    QString error() const { return QJsonDocument::fromJson(body).object().value(u"error"_s).toString(); }
};

// A raw client: the bytes it is told to send, everything that comes back.
class Client {
public:
    explicit Client(quint16 port)
    {
        // The bytes arrive only while an event loop runs, that is, inside one of the waits. The
        // lambda holds this object's address, so a Client has to stay where it was built.
        QObject::connect(&m_socket, &QTcpSocket::readyRead, &m_socket, [this] { m_received += m_socket.readAll(); });
        m_socket.connectToHost(QHostAddress::LocalHost, port);
    }

    // The socket buffers what is written before the connection stands, so a test may send right
    // after creating the client.
    void send(const QByteArray &bytes) { m_socket.write(bytes); }
    QTcpSocket &socket() { return m_socket; }
    const QByteArray &received() const { return m_received; }

    // Waits until the connection is over, whoever ended it.
    [[nodiscard]] bool ended()
    {
        // The wait runs the event loop that the server needs as well. A refused connection also
        // ends in UnconnectedState and so counts as over.
        const bool over
            = QTest::qWaitFor([this] { return m_socket.state() == QAbstractSocket::UnconnectedState; }, patience);
        // Picks up bytes that are still in the socket's buffer after the disconnect.
        m_received += m_socket.readAll();
        return over;
    }

    // The final answer, after an interim "100 Continue" if there was one.
    Answer answer() const
    {
        // Works on a copy, so received() keeps the interim answer and answer() can be called
        // again.
        QByteArray all = m_received;
        const QByteArray interim = "HTTP/1.1 100 Continue\r\n\r\n";
        if (all.startsWith(interim))
            all.remove(0, interim.size());
        const qsizetype end = all.indexOf("\r\n\r\n");
        if (!all.startsWith("HTTP/1.1 ") || end < 0)
            return {};
        // "HTTP/1.1 " is 9 characters long, so "HTTP/1.1 413 ..." gives 413 from positions 9 to
        // 11. The body starts after the 4 bytes of the blank line's separator.
        return {all.mid(9, 3).toInt(), all.left(end), all.mid(end + 4)};
    }

private:
    QTcpSocket m_socket;
    QByteArray m_received;
};

// Where a handler waits until the test lets it go on.
class Gate {
public:
    struct Waiter {
        Gate *gate;
        bool await_ready() const noexcept { return false; }
        // Any number of handlers can wait here; open() resumes them in the order they came.
        void await_suspend(std::coroutine_handle<> waiter) { gate->m_waiting.push_back(waiter); }
        void await_resume() const noexcept { }
    };

    Waiter wait() { return {this}; }
    void open()
    {
        // The list is emptied before the first handler resumes, so one that waits again joins a
        // new list instead of changing the one being walked. Opening is not remembered: a later
        // wait needs another open().
        for (const std::coroutine_handle<> waiter : std::exchange(m_waiting, {}))
            waiter.resume();
    }

private:
    std::vector<std::coroutine_handle<>> m_waiting;
};

class LocalHttpServerTest : public ::testing::Test {
protected:
    void start(LocalHttpServer::Limits limits = {})
    {
        // Takes the place of any earlier server, so a test can call this again for a fresh one.
        // Call it before fill(), get() or open(), which ask the server for its port.
        server = std::make_unique<LocalHttpServer>(recorder(), token, limits);
    }

    // Notes each request's start and end by path; "/held" waits for the gate, "/throw" fails at once, "/throw-later"
    // fails after waiting.
    LocalHttpServer::Handler recorder()
    {
        // The request is a parameter and lives in the coroutine's frame, but the captured pointer
        // lives in the lambda object. That object must therefore outlast a handler suspended at
        // the gate, because the code after the wait still uses it.
        return [this](HttpRequest request) -> QCoro::Task<HttpAnswer> {
            events << u"start "_s + request.path;
            last = request;
            // Thrown before the handler has suspended, while "/throw-later" throws after being
            // resumed; the two reach the server by different ways.
            if (request.path == u"/throw")
                throw std::runtime_error(R"(disk "full")");
            if (request.path == u"/held" || request.path == u"/throw-later")
                co_await gate.wait();
            if (request.path == u"/throw-later")
                throw std::runtime_error("gone \\ away");
            events << u"end "_s + request.path;
            co_return HttpAnswer {200, R"({"ok":true})"};
        };
    }

    QByteArray fill(QByteArray text) const
    {
        // Port and token are put in only here, so requests can be written as constants. For port
        // 5000, "Host: localhost:{port}" becomes "Host: localhost:5000".
        return text.replace("{port}", QByteArray::number(server->port())).replace("{token}", token);
    }

    QByteArray get(const QByteArray &path) const
    {
        return fill("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nAuthorization: Bearer {token}\r\n\r\n");
    }

    Client &open()
    {
        // Held by pointer, so the references given out stay valid when the vector grows. Clients
        // stay open until the test ends unless one side closes them.
        clients.push_back(std::make_unique<Client>(server->port()));
        return *clients.back();
    }

    Client &send(const QByteArray &bytes)
    {
        Client &client = open();
        client.send(bytes);
        return client;
    }

    // Once a refusal sent after them is answered, the server has read everything the other clients sent before.
    void settle()
    {
        // The probe has no token, so it is refused without a turn in the handler's queue and gets
        // its 401 even while another request is held there.
        Client &probe = send(fill("GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n"));
        ASSERT_TRUE(probe.ended());
        ASSERT_EQ(probe.answer().status, 401);
    }

    // The handler uses the gate, the events and the last request, so they are declared before the
    // server and destroyed after it. The clients go first.
    Gate gate;
    QStringList events;
    HttpRequest last;
    std::unique_ptr<LocalHttpServer> server;
    std::vector<std::unique_ptr<Client>> clients;
};

// Several rows break two rules at once, and the status shows which check comes first: origin and
// host win over the token with 403, and a missing token wins over a body that is too large with
// 401.
TEST_F(LocalHttpServerTest, RefusesBeforeTheHandlerInTheOrderOfTheChecks)
{
    start();
    // The placeholders stay unfilled here; the loop fills the whole request once it is put
    // together.
    const QByteArray pass = "Host: 127.0.0.1:{port}\r\nAuthorization: Bearer {token}\r\n";
    struct Case {
        const char *name;
        QByteArray request;
        int status;
        QString error; // empty: handled
    };
    // The rows run against the default limits. 1048577 is one byte more than 1024 * 1024, and the
    // filler alone takes 16 * 1024 bytes, so its name and the other headers push the header past
    // that size.
    const std::vector<Case> cases = {
        {"passes", "GET /ok HTTP/1.1\r\n" + pass + "\r\n", 200, {}},
        {"host name in capitals, scheme in lower case",
            "GET /ok HTTP/1.1\r\nHost: LocalHost:{port}\r\nAuthorization: bearer {token}\r\n\r\n", 200, {}},
        {"origin, even with a wrong token",
            "POST / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nOrigin: null\r\nAuthorization: Bearer x\r\n\r\n", 403,
            u"forbidden_origin"_s},
        {"foreign host, even without a token", "GET / HTTP/1.1\r\nHost: evil.example:{port}\r\n\r\n", 403,
            u"forbidden_host"_s},
        {"host with another port", "GET / HTTP/1.1\r\nHost: 127.0.0.1:1\r\nAuthorization: Bearer {token}\r\n\r\n", 403,
            u"forbidden_host"_s},
        {"host without its port", "GET / HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer {token}\r\n\r\n", 403,
            u"forbidden_host"_s},
        {"no host", "GET / HTTP/1.0\r\nAuthorization: Bearer {token}\r\n\r\n", 403, u"forbidden_host"_s},
        {"no token", "GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n", 401, u"unauthorized"_s},
        {"wrong token", "GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nAuthorization: Bearer s3cret-tokem\r\n\r\n", 401,
            u"unauthorized"_s},
        {"token cut short", "GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nAuthorization: Bearer s3cret-toke\r\n\r\n",
            401, u"unauthorized"_s},
        {"token too long", "GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nAuthorization: Bearer {token}0\r\n\r\n", 401,
            u"unauthorized"_s},
        {"another scheme", "GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nAuthorization: Basic {token}\r\n\r\n", 401,
            u"unauthorized"_s},
        // Only the header is sent: the answer must not wait for the body.
        {"body over the limit", "POST / HTTP/1.1\r\n" + pass + "Content-Length: 1048577\r\n\r\n", 413,
            u"body_too_large"_s},
        {"body over the limit without a token",
            "POST / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nContent-Length: 1048577\r\n\r\n", 401, u"unauthorized"_s},
        {"header over the limit", "GET / HTTP/1.1\r\nX-Filler: " + QByteArray(16 * 1024, 'a') + "\r\n" + pass + "\r\n",
            431, u"headers_too_large"_s},
        {"not HTTP", "HELLO THERE\r\n\r\n", 400, u"bad_request"_s},
        {"two lengths that differ", "POST / HTTP/1.1\r\n" + pass + "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}",
            400, u"bad_request"_s},
        {"chunked body", "POST / HTTP/1.1\r\n" + pass + "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n", 411,
            u"length_required"_s},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        events.clear();
        Client &client = send(fill(row.request));
        ASSERT_TRUE(client.ended());
        const Answer answer = client.answer();
        EXPECT_EQ(answer.status, row.status);
        EXPECT_EQ(answer.error(), row.error);
        // Both sides must agree: a row with an error leaves no events, and a row without one must
        // have reached the handler.
        EXPECT_EQ(events.isEmpty(), !row.error.isEmpty()) << events.join(u", "_s).toStdString();
    }
}

TEST_F(LocalHttpServerTest, HandsTheRequestOverAndWritesTheAnswer)
{
    // Uses its own handler instead of recorder(), because the status and the text must differ from
    // the usual 200 to show that they come from the handler.
    server = std::make_unique<LocalHttpServer>(
        [this](HttpRequest request) -> QCoro::Task<HttpAnswer> {
            last = request;
            co_return HttpAnswer {201, R"({"ok":true,"text":"hé"})"};
        },
        token, LocalHttpServer::Limits {});
    // In UTF-8 the "é" takes two bytes, so this body has 13 characters but 14 bytes. A length
    // counted in characters would cut off the closing brace.
    const QByteArray body = R"({"text":"hé"})";
    const QByteArray answered = R"({"ok":true,"text":"hé"})";
    Client &client = send(fill("POST /v1/chats%20x/send?limit=5&name=a%26b HTTP/1.1\r\nHost: localhost:{port}\r\n"
                               "Authorization: Bearer {token}\r\nX-Kivo-Client: backup.py/2\r\n"
                               "Content-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body));
    ASSERT_TRUE(client.ended());

    EXPECT_EQ(last.method, "POST");
    // The path arrives decoded, "%20" as a space, and without the query.
    EXPECT_EQ(last.path, u"/v1/chats x/send"_s);
    EXPECT_EQ(last.query.queryItemValue(u"limit"_s), u"5"_s);
    // The escaped "&" must not split the query: "a%26b" stays one value and becomes "a&b" only
    // when fully decoded.
    EXPECT_EQ(last.query.queryItemValue(u"name"_s, QUrl::FullyDecoded), u"a&b"_s);
    EXPECT_EQ(last.body, body);
    EXPECT_EQ(last.clientHeader, u"backup.py/2"_s);
    EXPECT_EQ(last.remoteAddress, u"127.0.0.1"_s);

    const Answer answer = client.answer();
    EXPECT_EQ(answer.status, 201);
    EXPECT_TRUE(answer.head.contains("\r\nContent-Type: application/json; charset=utf-8\r\n")) << answer.head.data();
    EXPECT_TRUE(answer.head.contains("\r\nContent-Length: " + QByteArray::number(answered.size()) + "\r\n"))
        << answer.head.data();
    // The head is cut before the blank line, so its last header has no line break after it. This
    // check leaves the end open in case that header is this one.
    EXPECT_TRUE(answer.head.contains("\r\nConnection: close")) << answer.head.data();
    EXPECT_EQ(answer.body, answered);
}

TEST_F(LocalHttpServerTest, SaysContinueToAClientWaitingToSendItsBody)
{
    start();
    Client &client = send(fill("POST /ok HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nAuthorization: Bearer {token}\r\n"
                               "Expect: 100-continue\r\nContent-Length: 2\r\n\r\n"));
    // The body is held back until the interim answer has come, exactly and alone. A server that
    // waited for the body first would let this run out of patience.
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.received() == "HTTP/1.1 100 Continue\r\n\r\n"; }, patience));
    client.send("{}");
    ASSERT_TRUE(client.ended());
    EXPECT_EQ(client.answer().status, 200);
    EXPECT_EQ(last.body, "{}");
}

TEST_F(LocalHttpServerTest, LetsGoOfClientsTooSlowOrSilent)
{
    // Far shorter than the client's patience, so it is the server's timeout that ends each
    // connection.
    start({.requestTimeout = std::chrono::milliseconds(200)});
    struct Case {
        const char *name;
        QByteArray sent;
        int status; // 0: closed without an answer
    };
    const std::vector<Case> cases = {
        {"header cut short", "GET /ok HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n", 408},
        {"body short of its length",
            "POST /ok HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nAuthorization: Bearer {token}\r\nContent-Length: "
            "10\r\n\r\n{}",
            408},
        {"nothing at all", "", 0},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        Client &client = send(fill(row.sent));
        ASSERT_TRUE(client.ended());
        EXPECT_EQ(client.answer().status, row.status);
        // Status 0 would also come from a reply that cannot be parsed, so silence is checked on
        // the raw bytes.
        if (row.status == 0)
            EXPECT_TRUE(client.received().isEmpty());
        else
            EXPECT_EQ(client.answer().error(), u"request_timeout"_s);
    }
    // Covers all rows together: a request that never became complete must not reach the handler.
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(LocalHttpServerTest, AnswersOneRequestAtATimeInArrivalOrder)
{
    start();
    Client &held = send(get("/held"));
    // Makes sure "/held" has the handler before the others are sent; otherwise one of them could
    // be first.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !events.isEmpty(); }, patience));
    Client &second = send(get("/second"));
    // Separate sockets have no order among themselves. Settling after each send fixes "/second"
    // before "/third".
    settle();
    Client &third = send(get("/third"));
    settle();
    EXPECT_EQ(events, QStringList {u"start /held"_s}) << "nothing else while one is being answered";

    gate.open();
    for (Client *client : {&held, &second, &third}) {
        ASSERT_TRUE(client->ended()) << events.join(u", "_s).toStdString() << client->received().data();
        EXPECT_EQ(client->answer().status, 200);
    }
    // Each start must follow the end of the request before it. Two starts in a row would mean that
    // handlers overlap.
    EXPECT_EQ(events,
        (QStringList {u"start /held"_s, u"end /held"_s, u"start /second"_s, u"end /second"_s, u"start /third"_s,
            u"end /third"_s}));
}

TEST_F(LocalHttpServerTest, AnswersAFailingHandlerWithItsTextAndGoesOn)
{
    start();
    struct Case {
        QByteArray path;
        QString error;
    };
    // The quotes and the backslash in these texts have to be escaped in the JSON answer. error()
    // parses the body, so broken escaping would show up as an empty string.
    for (const Case &row : {Case {"/throw", uR"(disk "full")"_s}, Case {"/throw-later", u"gone \\ away"_s}}) {
        SCOPED_TRACE(row.path.constData());
        Client &failing = send(get(row.path));
        // The handler runs from its start event to the gate without a break, so once the event is
        // seen "/throw-later" is already waiting and open() will find it.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return events.contains(u"start "_s + QString::fromLatin1(row.path)); }, patience));
        if (row.path == "/throw-later")
            gate.open();
        // Sent after the failing request, so its 200 shows that the queue moves on once a handler
        // has thrown.
        Client &next = send(get("/ok"));
        ASSERT_TRUE(failing.ended());
        ASSERT_TRUE(next.ended());
        EXPECT_EQ(failing.answer().status, 500);
        EXPECT_EQ(failing.answer().error(), row.error);
        EXPECT_EQ(next.answer().status, 200);
    }
}

TEST_F(LocalHttpServerTest, ClosingOrDestroyingDropsEveryConnectionAtOnce)
{
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "closed");
        // The second round counts events again, so those of the first must be gone: the waits
        // below look for a first event and then for exactly two.
        events.clear();
        start();
        // Kept aside because the server may no longer exist when the late client connects.
        const quint16 port = server->port();
        Client &held = send(get("/held"));
        ASSERT_TRUE(QTest::qWaitFor([this] { return !events.isEmpty(); }, patience));
        // The blank line is missing, so this connection is still being read when the server goes,
        // while the other one is already with the handler.
        Client &halfway = send(fill("GET /ok HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"));
        settle();

        if (destroy)
            server.reset();
        else
            server->close();
        for (Client *client : {&held, &halfway}) {
            ASSERT_TRUE(client->ended());
            EXPECT_TRUE(client->received().isEmpty());
        }
        // The refusal shows that the port no longer listens, not merely that the open connections
        // were dropped.
        Client late(port);
        ASSERT_TRUE(late.ended());
        EXPECT_EQ(late.socket().error(), QAbstractSocket::ConnectionRefusedError);

        // The handler still runs to its end, its captures alive; its answer goes nowhere.
        gate.open();
        // The two events are the start and end of "/held"; neither the unfinished request nor the
        // probe reaches the handler.
        ASSERT_TRUE(QTest::qWaitFor([this] { return events.size() == 2; }, patience));
    }
}

TEST_F(LocalHttpServerTest, ClientsThatLeaveEarlyDoNotStopTheOthers)
{
    start();
    Client &held = send(get("/held"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !events.isEmpty(); }, patience));
    // Waits in the queue behind "/held", so the two clients that leave do so at different stages:
    // one being handled, one before its turn.
    Client &waiting = send(get("/gone"));
    Client &next = send(get("/next"));
    settle();
    held.socket().abort();
    waiting.socket().abort();
    // This round trip gives the server time to notice both aborted connections before the gate
    // lets the queue move.
    settle();

    gate.open();
    ASSERT_TRUE(next.ended());
    EXPECT_EQ(next.answer().status, 200);
    EXPECT_EQ(events, (QStringList {u"start /held"_s, u"end /held"_s, u"start /next"_s, u"end /next"_s}))
        << "a request whose client left before its turn is not handled";
}

TEST_F(LocalHttpServerTest, ClosesConnectionsBeyondTheLimitAtOnce)
{
    start({.maxConnections = 2});
    Client &first = open();
    Client &second = open();
    // Both places must be taken before the third client comes, or it might not be the one beyond
    // the limit.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return first.socket().state() == QAbstractSocket::ConnectedState
                && second.socket().state() == QAbstractSocket::ConnectedState;
        },
        patience));
    Client &third = open();
    ASSERT_TRUE(third.ended());
    // The client over the limit gets no status at all, just a closed connection.
    EXPECT_TRUE(third.received().isEmpty());
    EXPECT_EQ(first.socket().state(), QAbstractSocket::ConnectedState);

    // A connection that ends frees its place.
    first.send(get("/ok"));
    ASSERT_TRUE(first.ended());
    EXPECT_EQ(first.answer().status, 200);
    // The second client is still connected, so this one can get in only through the place the
    // first has given up.
    Client &fourth = send(get("/ok"));
    ASSERT_TRUE(fourth.ended());
    EXPECT_EQ(fourth.answer().status, 200);
}

} // namespace
