// What a server does with requests that no well-behaved link sends (the reduction of peers' file names
// alone is FileNamesTest's).
#include "TestSupport.h"

namespace kivo::native::test {
namespace {

// A push of four bytes that carries `itemId` as its item id.
std::string itemPush(const std::string &itemId)
{
    return "POST /kivo/v1/push HTTP/1.1\r\nX-Kivo-File-Name: a\r\nX-Kivo-Item: " + itemId
        + "\r\nContent-Length: 4\r\n\r\ndata";
}

std::string encode(const std::string &s)
{
    static const char *digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        out += '%';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

class HostileServerTest : public ::testing::Test {
protected:
    void start(LinkLimits limits = {})
    {
        link = loopbackLink(serverId.path(), 0, limits);
        client = loopbackLink(clientId.path());
        auto started = startListening(*link, "srv", "fp-srv", std::nullopt, saveDir.path(), received);
        server = std::move(started.handle);
        port = started.port;
        ASSERT_NE(port, 0) << received.endError().value_or("did not listen");
    }

    std::string exchange(const std::string &request)
    {
        RawClient raw(port);
        if (!raw.startTls(clientId.path()))
            return "no TLS";
        raw.send(request);
        return raw.readAll();
    }

    // A well-formed push still works: the server survived what came before.
    void expectServerStillWorks()
    {
        writeFile(files / "fine.txt", "fine");
        EXPECT_EQ(pushAndWait(*client, port, files / "fine.txt").error, std::nullopt);
    }

    TempDir serverId, clientId, saveDir, files;
    std::unique_ptr<NativeLink> link, client;
    std::uint16_t port = 0;
    Recorder<ReceivedFile> received;
    StreamHandle server;
};

TEST_F(HostileServerTest, MalformedRequestsGetAClearStatusAndChangeNothing)
{
    start();
    struct Case {
        const char *what;
        std::string request;
        const char *status;
    } cases[] = {
        {"garbage", "this is not http\r\n\r\n", "HTTP/1.1 400"},
        {"oversized header", "GET /kivo/v1/info HTTP/1.1\r\nX-Pad: " + std::string(10000, 'a') + "\r\n\r\n",
            "HTTP/1.1 431"},
        {"chunked push",
            "POST /kivo/v1/push HTTP/1.1\r\nX-Kivo-File-Name: a\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
            "HTTP/1.1 411"},
        {"push without name", "POST /kivo/v1/push HTTP/1.1\r\nContent-Length: 1\r\n\r\nx", "HTTP/1.1 400"},
        {"undecodable name", pushRequest("%zz", 1) + "x", "HTTP/1.1 400"},
        {"unknown endpoint", "GET /etc/passwd HTTP/1.1\r\n\r\n", "HTTP/1.1 404"},
        {"offer without token", "GET /kivo/v1/offers/0123456789abcdef0123456789abcdef HTTP/1.1\r\n\r\n",
            "HTTP/1.1 404"},
        {"path outside the offers", "GET /kivo/v1/offers/../../../etc/passwd HTTP/1.1\r\n\r\n", "HTTP/1.1 404"},
        // Refused while the client is still sending: the answer must reach it all the same, not a reset.
        {"1 MB request line", "GET /" + std::string(1 << 20, 'a') + " HTTP/1.1\r\n\r\n", "HTTP/1.1 431"},
        {"1 MB header", "GET /kivo/v1/info HTTP/1.1\r\nX-Pad: " + std::string(1 << 20, 'a') + "\r\n\r\n",
            "HTTP/1.1 431"},
        {"10,000 header lines", "GET /kivo/v1/info HTTP/1.1\r\n" + repeat("X-Pad: a\r\n", 10000) + "\r\n",
            "HTTP/1.1 431"},
        {"negative Content-Length",
            "POST /kivo/v1/push HTTP/1.1\r\nX-Kivo-File-Name: a\r\nContent-Length: -5\r\n\r\n"
                + std::string(1 << 20, 'x'),
            "HTTP/1.1 400"},
        {"junk Content-Length",
            "POST /kivo/v1/push HTTP/1.1\r\nX-Kivo-File-Name: a\r\nContent-Length: 12ab\r\n\r\n"
                + std::string(1 << 20, 'x'),
            "HTTP/1.1 400"},
        {"empty item id", itemPush(""), "HTTP/1.1 400"},
        {"item id too long", itemPush(std::string(65, 'a')), "HTTP/1.1 400"},
        {"item id with a blank", itemPush("a b"), "HTTP/1.1 400"},
        {"item id beyond ASCII", itemPush("caf\xc3\xa9"), "HTTP/1.1 400"},
        {"item id with a slash", itemPush("../x"), "HTTP/1.1 400"},
        {"two item ids",
            "POST /kivo/v1/push HTTP/1.1\r\nX-Kivo-File-Name: a\r\nX-Kivo-Item: a\r\nX-Kivo-Item: b"
            "\r\nContent-Length: 4\r\n\r\ndata",
            "HTTP/1.1 400"},
    };
    for (auto &c : cases) {
        auto answer = exchange(c.request);
        EXPECT_EQ(answer.substr(0, 12), c.status) << c.what << ": " << answer.substr(0, 80);
    }
    EXPECT_TRUE(listDir(saveDir.path()).empty());
    expectServerStillWorks();
}

TEST_F(HostileServerTest, TraversalNamesLandInsideTheSaveFolder)
{
    start();
    std::pair<std::string, std::string> cases[] = {
        {"../../escape.txt", "escape.txt"},
        {"..\\..\\win.txt", "win.txt"},
        {"/etc/cron.d/job", "job"},
        {"..", "received_file"},
        {"nul", "_nul"},
        // Long names are cut to 180 bytes, never inside a character.
        {std::string(5000, 'n') + ".txt", std::string(176, 'n') + ".txt"},
        {repeat("\xc3\xa9", 300), repeat("\xc3\xa9", 90)},
    };
    for (auto &[name, stored] : cases) {
        RawClient raw(port);
        ASSERT_TRUE(raw.startTls(clientId.path()));
        // The long plain name goes as a sender's encoding leaves letters, so that it fits in the header.
        const bool plain = name.size() > 1000;
        raw.send(pushRequest(plain ? name : encode(name), 4) + "data");
        EXPECT_EQ(raw.readAll().substr(0, 12), "HTTP/1.1 200") << name;
    }
    ASSERT_TRUE(received.waitCount(std::size(cases)));
    auto events = received.events();
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].fileName, cases[i].second);
        EXPECT_EQ(fs::path(events[i].savedPath).parent_path(), saveDir.path());
        EXPECT_EQ(readFile(events[i].savedPath), "data");
    }
    EXPECT_FALSE(fs::exists(saveDir.path().parent_path() / "escape.txt"));
}

TEST_F(HostileServerTest, InterruptedPushesLeaveNothingBehind)
{
    start();
    for (std::uint64_t sent : {0ull, 1ull, 50000ull}) {
        RawClient raw(port);
        ASSERT_TRUE(raw.startTls(clientId.path()));
        raw.send(pushRequest("cut.bin", 100000) + patternBytes(sent));
        raw.close();
    }
    // The temporaries go when the server notices the hang-ups; a later push is the sign it has.
    expectServerStillWorks();
    ASSERT_TRUE(received.waitCount(1));
    bool clean = false;
    for (int i = 0; i < 3000 && !clean; ++i) {
        clean = listDir(saveDir.path()) == std::vector<std::string> {"fine.txt"};
        if (!clean)
            std::this_thread::sleep_for(10ms); // polling a condition with a deadline
    }
    EXPECT_TRUE(clean) << ::testing::PrintToString(listDir(saveDir.path()));
    EXPECT_EQ(received.events().size(), 1u);
}

TEST_F(HostileServerTest, UnknownPeersAreLimitedAndSilentOnesDropped)
{
    LinkLimits limits;
    limits.maxPendingConnections = 4;
    limits.handshakeTimeout = 20s;
    start(limits);
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 4; ++i)
        idle.push_back(std::make_unique<RawClient>(port));
    // Connections beyond the limit are shut at once, long before the 20 s handshake time-out.
    RawClient extra(port);
    EXPECT_TRUE(extra.closedByPeer(10s));
    idle.clear();
    // Once the server has noticed the hang-ups, a known peer gets through again.
    writeFile(files / "fine.txt", "fine");
    std::optional<std::string> error = "not tried";
    for (int i = 0; i < 100 && error; ++i)
        error = pushAndWait(*client, port, files / "fine.txt").error;
    EXPECT_EQ(error, std::nullopt);
}

TEST_F(HostileServerTest, SilentConnectionsTimeOut)
{
    LinkLimits limits;
    limits.handshakeTimeout = 300ms;
    start(limits);
    RawClient silentTcp(port);
    EXPECT_TRUE(silentTcp.closedByPeer());
    RawClient silentAfterTls(port);
    ASSERT_TRUE(silentAfterTls.startTls(clientId.path()));
    silentAfterTls.send("GET /kivo/v1/info HTTP/1.1\r\n"); // never finishes its header
    EXPECT_EQ(silentAfterTls.readAll(), "");
    expectServerStillWorks();
}

TEST_F(HostileServerTest, RangeRequestsBeyondTheFileAreRefused)
{
    start();
    writeFile(files / "o.txt", "0123456789");
    auto offer = prepareOfferAndWait(*link, files / "o.txt").offer.value();
    auto request = [&](const std::string &range) {
        return exchange("GET /kivo/v1/offers/" + offer.id + " HTTP/1.1\r\nAuthorization: Bearer " + offer.token
            + "\r\nRange: " + range + "\r\n\r\n");
    };
    auto ok = request("bytes=4-");
    EXPECT_EQ(ok.substr(0, 12), "HTTP/1.1 206");
    EXPECT_NE(ok.find("Content-Range: bytes 4-9/10"), std::string::npos);
    EXPECT_EQ(ok.substr(ok.size() - 6), "456789");
    EXPECT_EQ(request("bytes=10-").substr(0, 12), "HTTP/1.1 416");
    EXPECT_EQ(request("bytes=5-2").substr(0, 12), "HTTP/1.1 416");
}

} // namespace
} // namespace kivo::native::test
