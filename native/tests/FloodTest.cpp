// A hostile machine on the same network: floods of connections from one address, trickled handshakes and
// slow uploads. The paired device, at another address, must get its files through while they go on.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include "TestSupport.h"

namespace kivo::native::test {
namespace {

// The start of a 16 KiB TLS handshake record: a server waits for the rest of it before it answers.
const std::string kHandshakeRecordStart("\x16\x03\x01\x40\x00", 5);

// Many connections from one source address (any of 127/8 is local), driven from the test's own thread:
// each may trickle bytes, and the crowd notes which ones the server has closed.
class Crowd {
public:
    Crowd(const char *source, std::uint16_t port) : source_(source), port_(port) { }
    ~Crowd()
    {
        for (auto &c : conns_)
            drop(c);
        if (ctx_)
            SSL_CTX_free(ctx_);
    }
    Crowd(const Crowd &) = delete;
    Crowd &operator=(const Crowd &) = delete;

    // TCP connections. The kernel completes them whether or not the server accepts them afterwards.
    void connectTcp(int count)
    {
        for (int i = 0; i < count; ++i) {
            Conn c {dial(), nullptr};
            if (c.fd < 0)
                c.closed = true;
            conns_.push_back(c);
        }
    }

    // TLS connections presenting the certificate in identityDir, each sending `first` once through; a
    // connection the server refuses fails its handshake and counts as closed.
    void connectTls(int count, const fs::path &identityDir, const std::string &first = "")
    {
        if (!ctx_) {
            ctx_ = SSL_CTX_new(TLS_client_method());
            SSL_CTX_use_certificate_file(ctx_, (identityDir / "device-cert.pem").c_str(), SSL_FILETYPE_PEM);
            SSL_CTX_use_PrivateKey_file(ctx_, (identityDir / "device-key.pem").c_str(), SSL_FILETYPE_PEM);
        }
        for (int i = 0; i < count; ++i) {
            Conn c {dial(), SSL_new(ctx_)};
            timeval bound {10, 0}; // a server that never answers fails the test instead of hanging it
            ::setsockopt(c.fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
            SSL_set_fd(c.ssl, c.fd);
            c.closed = c.fd < 0 || SSL_connect(c.ssl) != 1
                || (!first.empty() && SSL_write(c.ssl, first.data(), static_cast<int>(first.size())) <= 0);
            if (c.fd >= 0)
                ::fcntl(c.fd, F_SETFL, ::fcntl(c.fd, F_GETFL) | O_NONBLOCK);
            conns_.push_back(c);
        }
    }

    // Notes which connections the server closed, then sends `bytes` on each one still open.
    void tick(const std::string &bytes)
    {
        for (auto &c : conns_) {
            if (c.closed)
                continue;
            pollfd p {c.fd, POLLIN, 0};
            if (::poll(&p, 1, 0) > 0 && !readSome(c)) {
                c.closed = true;
                continue;
            }
            if (bytes.empty())
                continue;
            bool sent = c.ssl ? SSL_write(c.ssl, bytes.data(), static_cast<int>(bytes.size())) > 0
                              : ::send(c.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) > 0;
            if (!sent)
                c.closed = true;
        }
    }

    // Keeps trickling `bytes` every `interval` until done() holds; false when kDeadline passes first.
    bool keepUpUntil(
        const std::function<bool()> &done, const std::string &bytes = "", std::chrono::milliseconds interval = 50ms)
    {
        auto end = std::chrono::steady_clock::now() + kDeadline;
        while (std::chrono::steady_clock::now() < end) {
            tick(bytes);
            if (done())
                return true;
            std::this_thread::sleep_for(interval); // the trickle's pace
        }
        return false;
    }

    int open() const
    {
        return static_cast<int>(std::count_if(conns_.begin(), conns_.end(), [](auto &c) { return !c.closed; }));
    }
    int closed() const { return static_cast<int>(conns_.size()) - open(); }
    // Whether the server sent a single byte on a plain TCP connection: refusing must cost it no TLS work.
    bool anyReply() const { return replied_; }

private:
    struct Conn {
        int fd = -1;
        SSL *ssl = nullptr;
        bool closed = false;
    };

    int dial()
    {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in from {}, to {};
        from.sin_family = to.sin_family = AF_INET;
        ::inet_pton(AF_INET, source_, &from.sin_addr);
        to.sin_port = htons(port_);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0
            || ::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    // False once the peer has closed or reset the connection.
    bool readSome(Conn &c)
    {
        char buf[4096];
        if (c.ssl) {
            int n = SSL_read(c.ssl, buf, sizeof buf); // session tickets arrive after the handshake
            return n > 0 || SSL_get_error(c.ssl, n) == SSL_ERROR_WANT_READ;
        }
        auto n = ::recv(c.fd, buf, sizeof buf, 0);
        if (n > 0)
            replied_ = true;
        return n > 0 || (n < 0 && errno == EAGAIN);
    }

    void drop(Conn &c)
    {
        if (c.ssl)
            SSL_free(c.ssl);
        if (c.fd >= 0)
            ::close(c.fd);
    }

    const char *source_;
    std::uint16_t port_;
    SSL_CTX *ctx_ = nullptr;
    std::vector<Conn> conns_;
    bool replied_ = false;
};

constexpr const char *kAttacker = "127.0.0.2";

class FloodTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::signal(SIGPIPE, SIG_IGN); // OpenSSL writes to sockets the server has reset
        // A thousand connections, both ends in this process.
        rlimit files {};
        ::getrlimit(RLIMIT_NOFILE, &files);
        files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 4096));
        ::setrlimit(RLIMIT_NOFILE, &files);
        peer = loopbackLink(peerId.path());
        stranger = loopbackLink(strangerId.path()); // its certificate is the attacker's as well
    }

    void start(LinkLimits limits)
    {
        this->limits = limits;
        link = loopbackLink(serverId.path(), 0, limits);
        link->setTrustedPeers({peer->certificateSha256()});
        auto started = startListening(*link, "srv", "fp-srv", std::nullopt, saveDir.path(), received);
        server = std::move(started.handle);
        port = started.port;
        ASSERT_NE(port, 0) << received.endError().value_or("did not listen");
        writeFile(files / "note.json", R"({"type":"text","text":"still here"})");
        writeFile(files / "photo.jpg", patternBytes(1024 * 1024));
    }

    // The paired device sends a text and a file at once while the crowd keeps up its attack.
    void peerDeliversWhile(Crowd &crowd, const std::string &trickle = "")
    {
        auto before = received.events().size();
        Recorder<SendEvent> note, photo;
        auto a
            = peer->sendFile("127.0.0.1", port, "peer", "fp-peer", files / "note.json", note.onEvent(), note.onEnd());
        auto b
            = peer->sendFile("127.0.0.1", port, "peer", "fp-peer", files / "photo.jpg", photo.onEvent(), photo.onEnd());
        ASSERT_TRUE(crowd.keepUpUntil([&] { return note.ended() && photo.ended(); }, trickle));
        EXPECT_EQ(note.endError(), std::nullopt);
        EXPECT_EQ(photo.endError(), std::nullopt);
        ASSERT_TRUE(received.waitCount(before + 2));
    }

    TempDir serverId, peerId, strangerId, saveDir, files;
    std::unique_ptr<NativeLink> link, peer, stranger;
    LinkLimits limits;
    std::uint16_t port = 0;
    Recorder<ReceivedFile> received;
    StreamHandle server;
};

TEST_F(FloodTest, OneAddressCannotTakeThePendingBudget)
{
    struct Case {
        const char *what;
        int connections;
        std::string first, trickle;
    } cases[] = {
        {"TLS handshakes trickling a byte at a time", 200, kHandshakeRecordStart, std::string(1, '\0')},
        {"idle TCP connections", 1000, "", ""},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        LinkLimits l;
        l.handshakeTimeout = 120s; // the deadline does not come to the rescue here: the crowd stays
        start(l);
        Crowd crowd(kAttacker, port);
        crowd.connectTcp(c.connections);
        crowd.tick(c.first);
        // Everything beyond the address's share is shut at accept, without a byte of TLS.
        ASSERT_TRUE(
            crowd.keepUpUntil([&] { return crowd.closed() >= c.connections - l.maxConnectionsPerAddress; }, c.trickle));
        peerDeliversWhile(crowd, c.trickle);
        crowd.tick(c.trickle);
        EXPECT_EQ(crowd.open(), l.maxConnectionsPerAddress) << "the crowd held its share all along";
        EXPECT_FALSE(crowd.anyReply());
        server.cancel();
    }
}

TEST_F(FloodTest, TricklingNeverStretchesTheDeadlineOfHandshakeAndHeader)
{
    LinkLimits l;
    l.handshakeTimeout = 1s;
    start(l);
    Crowd handshakes(kAttacker, port), headers("127.0.0.3", port);
    handshakes.connectTcp(4);
    handshakes.tick(kHandshakeRecordStart);
    headers.connectTls(4, strangerId.path(), "POST /kivo/v1/push HTTP/1.1\r\n");
    ASSERT_EQ(headers.open(), 4);
    peerDeliversWhile(handshakes, "x");
    // A byte every 50 ms keeps any idle timer quiet; only the deadline set at accept can end these.
    EXPECT_TRUE(handshakes.keepUpUntil([&] { return handshakes.open() == 0; }, "x"));
    EXPECT_TRUE(headers.keepUpUntil([&] { return headers.open() == 0; }, "X-Pad: x\r\n"));
}

TEST_F(FloodTest, SlowUploadsFallBelowTheRateFloorAndAreDropped)
{
    LinkLimits l;
    l.idleTimeout = 120s; // a byte every 50 ms would keep them alive for good
    l.rateWindow = 500ms;
    start(l);
    // A paired device on a poor link is not held to the floor: it trickles as slowly as the crowd.
    Crowd slowPeer("127.0.0.3", port);
    slowPeer.connectTls(1, peerId.path(), pushRequest("slow.bin", 10'000'000));
    Crowd crowd(kAttacker, port);
    crowd.connectTls(64, strangerId.path(), pushRequest("slow.bin", 10'000'000));
    EXPECT_EQ(crowd.open(), l.maxConnectionsPerAddress);
    peerDeliversWhile(crowd, "x");
    EXPECT_TRUE(crowd.keepUpUntil(
        [&] {
            slowPeer.tick("x");
            return crowd.open() == 0;
        },
        "x"));
    EXPECT_EQ(slowPeer.open(), 1);
}

TEST_F(FloodTest, StrangersNeverFillTheSlotsKeptForPairedDevices)
{
    LinkLimits l;
    l.maxConnections = 16;
    l.maxPendingConnections = 8;
    l.reservedForTrusted = 4; // strangers past their header get 16 - 8 - 4 = 4 slots
    l.minBytesPerSecond = 0; // they may hold them as long as they like
    start(l);
    Crowd crowd(kAttacker, port);
    crowd.connectTls(8, strangerId.path(), pushRequest("hold.bin", 10'000'000));
    ASSERT_EQ(crowd.open(), 8);
    // Four hold the strangers' slots; the others are answered "busy" and closed.
    ASSERT_TRUE(crowd.keepUpUntil([&] { return crowd.closed() == 4; }));

    writeFile(files / "hello.json", "{}");
    auto refused = pushAndWait(*stranger, port, files / "hello.json");
    ASSERT_TRUE(refused.error);
    EXPECT_NE(refused.error->find("503"), std::string::npos) << *refused.error;
    peerDeliversWhile(crowd);
    EXPECT_EQ(crowd.open(), 4);
}

} // namespace
} // namespace kivo::native::test
