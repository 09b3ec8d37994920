// Discovery on loopback: announcements, answers, bad datagrams, subnet scans and the interface scope.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "TestSupport.h"

namespace kivo::native::test {
namespace {

// Has to be the group the links join, or the raw datagrams reach nobody and fp-valid is never
// heard.
constexpr const char *kGroup = "239.255.71.82";

// Matches by fingerprint alone, so a device heard several times or with other details still counts
// as known. An empty list gives false.
bool hasDevice(const std::vector<LanDevice> &devices, const std::string &fingerprint)
{
    return std::any_of(devices.begin(), devices.end(), [&](auto &d) { return d.fingerprint == fingerprint; });
}

// A bare UDP socket on loopback that sends to the group as a foreign program would.
class RawUdp {
public:
    RawUdp()
    {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // Picks loopback as the outgoing interface for group traffic; otherwise the routing table
        // would choose, and datagrams could leave by a real network card.
        in_addr lo {htonl(INADDR_LOOPBACK)};
        ::setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_IF, &lo, sizeof lo);
        unsigned char ttl = 1;
        ::setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr = lo;
        ::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a);
    }
    ~RawUdp() { ::close(fd_); }
    void sendToGroup(std::uint16_t port, const std::string &bytes)
    {
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        ::inet_pton(AF_INET, kGroup, &to.sin_addr);
        ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    }
    // Gives nothing on a timeout or a failed call, but an empty string for an empty datagram, so a
    // caller can tell them apart. One call takes one datagram and drops what lies beyond 4096
    // bytes.
    std::optional<std::string> receive(std::chrono::milliseconds timeout)
    {
        pollfd p {fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0)
            return std::nullopt;
        char buf[4096];
        auto n = ::recv(fd_, buf, sizeof buf, 0);
        return n < 0 ? std::nullopt : std::optional<std::string>(std::string(buf, static_cast<std::size_t>(n)));
    }

private:
    int fd_ = -1;
};

// The extra text is pasted in as raw JSON after the port, so it must start with its own comma. The
// port is an int so that a test can write values no 16-bit port holds. Nothing is escaped: a quote
// in the fingerprint would break the JSON.
std::string announcement(const std::string &fingerprint, const std::string &extra = "", int port = 47000)
{
    return R"({"kivo":"kivo-link/1","type":"announce","alias":"raw","version":"2.1","fingerprint":")" + fingerprint
        + R"(","deviceType":"desktop","port":)" + std::to_string(port) + extra + "}";
}

// Three links share one discovery port and each must hear the other two, six ordered pairs in all.
// They take turns announcing until that holds or 100 rounds are up; then one record is compared
// field by field.
TEST(Discovery, ProgramsOnOneMachineLearnEachOtherBothWays)
{
    const HeldPort held = HeldPort::udp();
    const std::uint16_t discoveryPort = held.port();
    // Members are destroyed in reverse order: the stream first, then the recorder whose callbacks
    // it was given, and the identity directory after the link that uses it. Nodes are held by
    // pointer, so a growing vector does not move a recorder already in use.
    struct Node {
        TempDir id;
        std::unique_ptr<NativeLink> link;
        LanIdentity identity;
        Recorder<LanDevice> heard;
        StreamHandle stream;
    };
    std::vector<std::unique_ptr<Node>> nodes;
    for (int i = 0; i < 3; ++i) {
        auto n = std::make_unique<Node>();
        n->link = loopbackLink(n->id.path(), discoveryPort);
        // These ports are only announced, from 40000 for node 0 to 40002 for node 2; no server is
        // started on them.
        n->identity = LanIdentity {"node" + std::to_string(i), "fp-" + std::to_string(i), "Windows PC",
            static_cast<std::uint16_t>(40000 + i), false};
        n->stream = n->link->startDiscovery(n->identity, n->heard.onEvent(), n->heard.onEnd());
        nodes.push_back(std::move(n));
    }
    auto everyoneKnowsEveryone = [&] {
        for (auto &n : nodes)
            for (auto &other : nodes)
                if (n != other && !hasDevice(n->heard.events(), other->identity.fingerprint))
                    return false;
        return true;
    };
    // Announcements sent before a listener joined are lost, as on a real network; the next ones count.
    for (int round = 0; round < 100 && !everyoneKnowsEveryone(); ++round) {
        nodes[round % 3]->link->announcePresence(nodes[round % 3]->identity, nullptr);
        // Paces the rounds by waiting on the next node for a growing count: 2 events in rounds 0
        // to 2, 3 in rounds 3 to 5. The result is ignored, since the loop condition alone decides
        // whether to go on.
        nodes[(round + 1) % 3]->heard.waitCount(round / 3 + 2, 100ms);
    }
    ASSERT_TRUE(everyoneKnowsEveryone());

    auto devices = nodes[1]->heard.events();
    auto it = std::find_if(devices.begin(), devices.end(), [](auto &d) { return d.fingerprint == "fp-0"; });
    ASSERT_NE(it, devices.end());
    EXPECT_EQ(*it, (LanDevice {"127.0.0.1", "node0", "2.1", 40000, true, "fp-0", "Windows PC", "desktop", false}));
    for (auto &n : nodes) {
        // Group traffic that loops back to other sockets on the machine reaches the sender's too,
        // so a node has to drop announcements with its own fingerprint.
        EXPECT_FALSE(hasDevice(n->heard.events(), n->identity.fingerprint)) << "heard itself";
        EXPECT_FALSE(n->heard.ended());
    }
}

TEST(Discovery, BadDatagramsAreIgnoredAndGoodOnesAnsweredToTheSender)
{
    const HeldPort held = HeldPort::udp();
    const std::uint16_t discoveryPort = held.port();
    TempDir id;
    auto link = loopbackLink(id.path(), discoveryPort);
    Recorder<LanDevice> heard;
    LanIdentity me {"listener", "fp-listener", std::nullopt, 41000, false};
    auto stream = link->startDiscovery(me, heard.onEvent(), heard.onEnd());

    RawUdp raw;
    // The two announcements with a bad port are well formed otherwise: 0 is no usable port, and
    // 70000 cut to 16 bits would pass as 4464. The last entry states its length of 10, because the
    // string would otherwise stop at its zero byte.
    const std::string bad[] = {
        "",
        "not json at all",
        "[1,2,3]",
        announcement("fp-oversized", R"(,"pad":")" + std::string(1100, 'x') + "\""),
        announcement("fp-zero-port", "", 0),
        announcement("fp-huge-port", "", 70000),
        R"({"kivo":"other/9","type":"announce","alias":"a","version":"1","fingerprint":"fp-foreign","port":1})",
        R"({"kivo":"kivo-link/1","type":"announce","alias":7,"version":"2.1","fingerprint":"fp-types","port":1})",
        R"({"kivo":"kivo-link/1","type":"announce","alias":"a","version":"2.1","port":1})",
        announcement("fp-answer-on-group").replace(24, 8, "answer  "),
        announcement(""),
        std::string("\xff\xfe\x00garbage", 10),
    };
    // The socket joins the group on the link's thread; repeat the valid datagram until it is heard.
    for (int i = 0; i < 100 && !hasDevice(heard.events(), "fp-valid"); ++i) {
        // The bad datagrams go out ahead of the valid one in each round, so the listener has to
        // get past them to report fp-valid.
        for (auto &b : bad)
            raw.sendToGroup(discoveryPort, b);
        raw.sendToGroup(discoveryPort, announcement("fp-valid"));
        heard.waitFor([](auto &v) { return hasDevice(v, "fp-valid"); }, 100ms);
    }
    ASSERT_TRUE(hasDevice(heard.events(), "fp-valid"));
    // Covers all rounds, not just the last: a bad datagram reported as a device at any point would
    // still be in the list.
    for (auto &d : heard.events())
        EXPECT_EQ(d.fingerprint, "fp-valid");

    // The answer goes back to the address and port the announcement came from.
    std::optional<std::string> answer;
    // Skips datagrams that are not answers. Each receive gets a fresh 5 seconds, and a timeout
    // leaves the optional empty, which ends the loop and fails the next assertion.
    while ((answer = raw.receive(5s)) && answer->find("\"type\":\"answer\"") == std::string::npos) { }
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->find("\"fingerprint\":\"fp-listener\""), std::string::npos) << *answer;
    EXPECT_FALSE(heard.ended());
}

// The quiet link never calls startDiscovery, so announcePresence must work without a running
// stream. Its callback gives no value on success.
TEST(Discovery, AnnouncingWithoutListeningStillReachesOthers)
{
    const HeldPort held = HeldPort::udp();
    const std::uint16_t discoveryPort = held.port();
    TempDir quietId, listenerId;
    auto quiet = loopbackLink(quietId.path(), discoveryPort);
    auto listener = loopbackLink(listenerId.path(), discoveryPort);
    Recorder<LanDevice> heard;
    auto stream = listener->startDiscovery(
        LanIdentity {"listener", "fp-l", std::nullopt, 41001, false}, heard.onEvent(), heard.onEnd());
    LanIdentity me {"quiet", "fp-quiet", std::nullopt, 41002, false};
    for (int i = 0; i < 100 && !hasDevice(heard.events(), "fp-quiet"); ++i) {
        // A new promise for each round, as one can be set only once. Waiting for its future before
        // the round ends keeps it alive until the callback has set it.
        std::promise<std::optional<std::string>> sent;
        quiet->announcePresence(me, [&](std::optional<std::string> e) { sent.set_value(e); });
        EXPECT_EQ(sent.get_future().get(), std::nullopt);
        heard.waitFor([](auto &v) { return hasDevice(v, "fp-quiet"); }, 100ms);
    }
    EXPECT_TRUE(hasDevice(heard.events(), "fp-quiet"));
}

TEST(Scan, FindsTheServerOnLoopbackAndEnds)
{
    TempDir serverId, scannerId, inbox;
    auto server = loopbackLink(serverId.path());
    auto scanner = loopbackLink(scannerId.path());
    Recorder<ReceivedFile> serverEvents;
    auto running = startListening(*server, "srv", "fp-srv", "windows", inbox.path(), serverEvents);
    const std::uint16_t port = running.port;
    ASSERT_NE(port, 0) << serverEvents.endError().value_or("did not listen");
    Recorder<LanDevice> rec;
    // The scan is given no port of its own: the identity carries the server's, which is where the
    // server is found.
    auto scan = scanner->scanSubnet(LanIdentity {"me", "fp-me", std::nullopt, port, false}, rec.onEvent(), rec.onEnd());
    ASSERT_TRUE(rec.waitEnd());
    EXPECT_EQ(rec.endError(), std::nullopt);
    const auto found = rec.events();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], (LanDevice {"127.0.0.1", "srv", "2.1", port, true, "fp-srv", "windows", "desktop", false}));

    // A scan never reports the scanning device itself.
    Recorder<LanDevice> self;
    // This scan borrows the server's fingerprint while address and port stay the same, so the
    // fingerprint alone makes the server count as the scanner itself.
    auto selfScan
        = scanner->scanSubnet(LanIdentity {"me", "fp-srv", std::nullopt, port, false}, self.onEvent(), self.onEnd());
    ASSERT_TRUE(self.waitEnd());
    EXPECT_TRUE(self.events().empty());
}

// A TCP port that takes connections and never says a word: a TLS handshake there only ends by timing out.
class SilentListener {
public:
    // The system completes connections from the backlog even though accept is never called, so a
    // client connects and then waits. The port is read back after binding to port 0, and stays 0
    // if any of the three calls fails, which the test checks.
    SilentListener()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && ::listen(fd_, 8) == 0
            && ::getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len) == 0)
            port_ = ntohs(a.sin_port);
    }
    ~SilentListener() { ::close(fd_); }
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

struct ProbeResult {
    std::optional<LanDevice> device;
    std::optional<std::string> error;
};

// Turns the callback into a blocking call. It must run on a thread other than the link's, which
// has to stay free to deliver the result.
ProbeResult probeAndWait(NativeLink &link, const std::string &host, std::uint16_t port, PeerPin pin)
{
    std::promise<ProbeResult> result;
    // A second call would throw here, on the link's thread, and end the test.
    link.probePeer(host, port, std::move(pin), [&](std::optional<LanDevice> device, std::optional<std::string> error) {
        result.set_value({std::move(device), std::move(error)});
    });
    auto future = result.get_future();
    // Bounds the wait, since get() alone would hang the whole run if the callback never came. The
    // text differs from the errors the cases expect, so a hang cannot pass for one of them.
    if (future.wait_for(kDeadline) != std::future_status::ready)
        return {std::nullopt, "test timed out"};
    return future.get();
}

TEST(Probe, BelievesADeviceRecordOnlyFromThePinnedCertificate)
{
    TempDir serverId, proberId, inbox;
    auto server = loopbackLink(serverId.path());
    // The short limit keeps the case with the silent listener from holding up the test.
    auto prober = loopbackLink(proberId.path(), 0, LinkLimits {.connectTimeout = 1s});
    Recorder<ReceivedFile> serverEvents;
    auto running = startListening(*server, "srv", "fp-srv", "windows", inbox.path(), serverEvents);
    ASSERT_NE(running.port, 0) << serverEvents.endError().value_or("did not listen");
    const HeldPort closed = HeldPort::closedTcp();
    const SilentListener silent;
    ASSERT_NE(silent.port(), 0);
    // Both spellings of the same hash must match the server. The lambda takes unsigned char
    // because toupper is undefined for negative values.
    std::string cert = server->certificateSha256(), upperCert = cert;
    std::transform(cert.begin(), cert.end(), upperCert.begin(), [](unsigned char c) { return std::toupper(c); });

    struct Case {
        const char *what;
        std::string host;
        std::uint16_t port;
        std::string pin;
        const char *error; // a part of the error, or nothing when the device must be found
    } cases[] = {
        {"pinned certificate", "127.0.0.1", running.port, cert, nullptr},
        {"pin in capitals", "127.0.0.1", running.port, upperCert, nullptr},
        {"no pin, as a scan", "127.0.0.1", running.port, "", nullptr},
        {"another device's certificate", "127.0.0.1", running.port, prober->certificateSha256(), "pinned"},
        {"nothing listening", "127.0.0.1", closed.port(), cert, "cannot connect"},
        {"nobody answering", "127.0.0.1", silent.port(), cert, "timed out"},
        {"a name, not an address", "localhost", running.port, cert, "not an IP address"},
    };
    for (auto &c : cases) {
        // The cases run one after another against the same server, so a refused pin must not spoil
        // a later probe.
        auto [device, error] = probeAndWait(*prober, c.host, c.port, PeerPin {c.pin});
        if (!c.error) {
            EXPECT_EQ(error, std::nullopt) << c.what;
            EXPECT_EQ(device,
                (LanDevice {"127.0.0.1", "srv", "2.1", running.port, true, "fp-srv", "windows", "desktop", false}))
                << c.what;
        } else {
            EXPECT_EQ(device, std::nullopt) << c.what;
            // A missing error becomes an empty string, in which the expected text is not found, so
            // the case fails instead of reading an empty optional.
            EXPECT_NE(error.value_or("").find(c.error), std::string::npos) << c.what << ": " << error.value_or("");
        }
    }
}

TEST(Scope, NoInterfaceInScopeEndsEveryStreamWithAnError)
{
    TempDir id, inbox;
    LinkConfig config;
    config.identityDir = id.path();
    // A name meant to match no interface, so the link starts but has nothing to work on.
    config.interfaces = "kivo-none0";
    const HeldPort discoveryPort = HeldPort::udp();
    config.discoveryPort = discoveryPort.port();
    auto link = initApp(config);
    // Nothing can listen or be probed: no interface is in scope.
    LanIdentity me {"me", "fp", std::nullopt, 47820, false};
    Recorder<LanDevice> discovery, scan;
    Recorder<ReceivedFile> server;
    auto d = link->startDiscovery(me, discovery.onEvent(), discovery.onEnd());
    auto s = link->scanSubnet(me, scan.onEvent(), scan.onEnd());
    auto v = link->startServer("a", "2.1", std::nullopt, "fp", me.port, inbox.path(), nullptr, server.onEnd());
    // Each start call still returns a handle; the failure arrives through the end callback, so the
    // test has to wait for it.
    for (auto *ended : {&discovery, &scan}) {
        ASSERT_TRUE(ended->waitEnd());
        EXPECT_TRUE(ended->endError());
    }
    ASSERT_TRUE(server.waitEnd());
    EXPECT_TRUE(server.endError());

    // Announcing has no stream to end, so here the error comes through its own callback, where an
    // empty optional would mean success.
    std::promise<std::optional<std::string>> announced;
    link->announcePresence(me, [&](std::optional<std::string> e) { announced.set_value(e); });
    EXPECT_TRUE(announced.get_future().get());
}

// Values are taken only if the whole text is a port from 1 to 65535: "12ab" is not read as 12, and
// "70000" does not wrap to 4464. The rest give 47820. The variable must be read anew on each call,
// as the loop changes it within one process.
TEST(Scope, TransferPortComesFromTheEnvironment)
{
    struct Case {
        const char *value;
        std::uint16_t port;
    } cases[] = {{"5000", 5000}, {"65535", 65535}, {"0", 47820}, {"70000", 47820}, {"12ab", 47820}, {"", 47820}};
    for (auto &c : cases) {
        ::setenv("KIVO_TRANSFER_PORT", c.value, 1);
        EXPECT_EQ(defaultTransferPort(), c.port) << c.value;
    }
    ::unsetenv("KIVO_TRANSFER_PORT");
    EXPECT_EQ(defaultTransferPort(), 47820);
}

} // namespace
} // namespace kivo::native::test
