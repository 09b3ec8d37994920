/*
 * Gives the link tests their folders, test data, ports and links, and turns the link's callbacks
 * into calls that wait for a result. The waiting helpers start an operation, block until its end
 * callback or a deadline, and hand a timeout back as an ordinary failed result, so a test checks
 * one value. Links made here stay on the loopback interface and share one discovery port unless a
 * test names its own. RawClient speaks to a server below the link's own client, for requests that
 * are cut short or fall silent.
 */
#include "TestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <random>
#include <sstream>

namespace kivo::native::test {

TempDir::TempDir()
{
    std::string tmpl = (fs::temp_directory_path() / "kivo-link-test-XXXXXX").string();
    // mkdtemp writes the name it chose over the six X's, so it needs the string's own buffer; the
    // path is taken from there afterwards.
    if (!::mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir()
{
    // With an error code remove_all does not throw for a file it cannot remove, which in a
    // destructor would end the process.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

// The standard fixes the output of mt19937, so a size and seed give the same bytes on every run
// and a failure can be repeated. Each byte is the low 8 bits of one draw.
std::string patternBytes(std::size_t size, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string s(size, '\0');
    for (auto &c : s)
        c = static_cast<char>(gen());
    return s;
}

std::string sha256Hex(const std::string &bytes)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    // Two digits for each byte, high half first: 0xaf gives digits[10] and digits[15], "af". The
    // 32 bytes become 64 lower-case characters.
    for (unsigned i = 0; i < len; ++i) {
        out.push_back(digits[md[i] >> 4]);
        out.push_back(digits[md[i] & 0xf]);
    }
    return out;
}

// Names only, without descending into subfolders. The iterator promises no order, so sorting is
// what lets tests compare with a fixed list; a folder that does not exist throws.
std::vector<std::string> listDir(const fs::path &dir)
{
    std::vector<std::string> names;
    for (auto &e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

// A socket of `type` bound to a port of the system's choosing on `address`; throws when there is none.
int bindAnyPort(int type, std::uint32_t address, std::uint16_t &port)
{
    int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    // The zeroed address leaves the port at 0, which asks the system to choose; getsockname then
    // reads the choice back into the same structure.
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        // The socket may have been opened before a later step failed, and nobody else holds it
        // yet.
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("cannot bind a test port");
    }
    port = ntohs(a.sin_port);
    return fd;
}

} // namespace

HeldPort HeldPort::udp()
{
    std::uint16_t port = 0;
    // Bound on every address without address reuse, so the system gives out a port nobody holds; reuse is
    // allowed only afterwards, for the links of this test. Multicast meant for the links is not queued here.
    int fd = bindAnyPort(SOCK_DGRAM, INADDR_ANY, port);
    // With IP_MULTICAST_ALL off, a socket gets multicast only for groups it joined itself, and
    // this one joins none.
    int on = 1, off = 0;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof off);
    return HeldPort(fd, port);
}

HeldPort HeldPort::closedTcp()
{
    std::uint16_t port = 0;
    // Bound but never put into listening: connecting to it is refused, and the port cannot go to
    // someone else while this object lives.
    int fd = bindAnyPort(SOCK_STREAM, INADDR_LOOPBACK, port);
    return HeldPort(fd, port);
}

// The moved-from object is left with -1, so just one of the two destructors closes the socket.
HeldPort::HeldPort(HeldPort &&other) noexcept : fd_(std::exchange(other.fd_, -1)), port_(other.port_) { }

HeldPort::~HeldPort()
{
    if (fd_ >= 0)
        ::close(fd_);
}

std::unique_ptr<NativeLink> loopbackLink(const fs::path &identityDir, std::uint16_t discoveryPort, LinkLimits limits)
{
    // Made on the first call and held until the process ends, so links created at different times
    // agree on the port. A `discoveryPort` of 0 selects it.
    static const HeldPort processDiscoveryPort = HeldPort::udp();
    LinkConfig config;
    config.identityDir = identityDir;
    config.interfaces = "lo";
    config.discoveryPort = discoveryPort ? discoveryPort : processDiscoveryPort.port();
    config.limits = limits;
    return initApp(config);
}

FileCallback acknowledging(Recorder<ReceivedFile> &files)
{
    // The file is recorded before the receipt is given, so whatever follows from the receipt finds
    // the event already there.
    return [record = files.onEvent()](const ReceivedFile &file, FileReceipt receipt) {
        record(file);
        receipt(std::nullopt);
    };
}

FileCallback HeldReceipts::onFile(Recorder<ReceivedFile> &files)
{
    // The callback keeps a pointer to this object, which must therefore outlive the server that
    // calls it. Recording comes before the receipt is stored, so once wait returns the file can be
    // read from `files`.
    return [this, record = files.onEvent()](const ReceivedFile &file, FileReceipt receipt) {
        record(file);
        std::lock_guard lock(mutex_);
        receipts_.push_back(std::move(receipt));
        cv_.notify_all();
    };
}

// `n` counts from 0: wait(0) needs one receipt, wait(1) two. After a timeout the result is empty
// and must be tested before it is called. The receipt returned is a copy; the list keeps its own,
// so later indexes do not shift.
FileReceipt HeldReceipts::wait(std::size_t n, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, timeout, [&] { return receipts_.size() > n; }))
        return {};
    return receipts_[n];
}

ListeningServer startListening(NativeLink &link, const std::string &alias, const std::string &fingerprint,
    const std::optional<std::string> &platform, const fs::path &saveDir, Recorder<ReceivedFile> &events,
    FileCallback onFile)
{
    struct Start {
        std::mutex mutex;
        std::condition_variable cv;
        std::uint16_t port = 0;
        bool settled = false;
    };
    // Shared with the callbacks, because the end callback can come long after this function has
    // returned.
    auto start = std::make_shared<Start>();
    auto settle = [start](std::uint16_t port) {
        std::lock_guard lock(start->mutex);
        start->port = port;
        start->settled = true;
        start->cv.notify_all();
    };
    ListeningServer server;
    server.handle = link.startServerReportingPort(alias, "2.1", platform, fingerprint, 0, saveDir, settle,
        onFile ? std::move(onFile) : acknowledging(events),
        [settle, onEnd = events.onEnd()](std::optional<std::string> error) {
            // A server that fails to start reports no port, so its end has to release the wait
            // below, with port 0. An end after a good start changes only the shared state, not the
            // port already returned.
            settle(0);
            onEnd(std::move(error));
        });
    std::unique_lock lock(start->mutex);
    if (start->cv.wait_for(lock, kDeadline, [&] { return start->settled; }))
        server.port = start->port;
    return server;
}

OfferResult prepareOfferAndWait(NativeLink &link, const fs::path &file)
{
    std::promise<OfferResult> promise;
    link.prepareOffer(file, [&](std::optional<OfferInfo> offer, std::optional<std::string> error) {
        promise.set_value({std::move(offer), std::move(error)});
    });
    auto future = promise.get_future();
    if (future.wait_for(kDeadline) != std::future_status::ready)
        return {std::nullopt, "timed out"};
    return future.get();
}

SendEvent pushAndWait(NativeLink &link, std::uint16_t port, const fs::path &file, PushOptions options)
{
    Recorder<SendEvent> rec;
    auto handle
        = link.sendFile("127.0.0.1", port, "sender", "fp-sender", file, rec.onEvent(), rec.onEnd(), std::move(options));
    // Events are read after the end callback, so the last one is the final state. A timeout or an
    // end without events becomes a made-up event that is done and has an error, which fails a
    // test's usual checks.
    if (!rec.waitEnd())
        return SendEvent {0, 0, true, "test timed out", {}};
    auto events = rec.events();
    return events.empty() ? SendEvent {0, 0, true, "no events", {}} : events.back();
}

DownloadEvent downloadAndWait(NativeLink &link, std::uint16_t port, const OfferInfo &offer, const fs::path &savePath,
    PeerPin pin, std::optional<std::uint64_t> size, std::optional<std::string> sha)
{
    // `size` and `sha` replace the offer's values when given, so a test can ask for a file under a
    // length or digest that does not match it.
    Recorder<DownloadEvent> rec;
    auto handle = link.downloadFile("127.0.0.1", port, offer.id, offer.token, size.value_or(offer.size),
        sha.value_or(offer.sha256), savePath, rec.onEvent(), rec.onEnd(), pin);
    if (!rec.waitEnd())
        return DownloadEvent {0, 0, true, "test timed out", {}, {}};
    auto events = rec.events();
    return events.empty() ? DownloadEvent {0, 0, true, "no events", {}, {}} : events.back();
}

} // namespace kivo::native::test

#include <openssl/ssl.h>
#include <poll.h>

namespace kivo::native::test {

RawClient::RawClient(std::uint16_t port)
{
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

RawClient::~RawClient() { close(); }

// May be called repeatedly: everything is reset, so the destructor finds nothing left to do.
// SSL_set_fd leaves the descriptor to its owner, hence the separate close. No TLS shutdown is
// sent, so the peer sees just the connection end.
void RawClient::close()
{
    if (ssl_)
        SSL_free(static_cast<SSL *>(ssl_));
    if (ctx_)
        SSL_CTX_free(static_cast<SSL_CTX *>(ctx_));
    ssl_ = ctx_ = nullptr;
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool RawClient::startTls(const fs::path &identityDir)
{
    auto *ctx = SSL_CTX_new(TLS_client_method());
    // Stored before anything can fail, so that close() frees it on the early return too.
    ctx_ = ctx;
    if (SSL_CTX_use_certificate_file(ctx, (identityDir / "device-cert.pem").c_str(), SSL_FILETYPE_PEM) != 1
        || SSL_CTX_use_PrivateKey_file(ctx, (identityDir / "device-key.pem").c_str(), SSL_FILETYPE_PEM) != 1)
        return false;
    auto *ssl = SSL_new(ctx);
    ssl_ = ssl;
    SSL_set_fd(ssl, fd_);
    return SSL_connect(ssl) == 1;
}

bool RawClient::send(const std::string &bytes)
{
    if (ssl_)
        return SSL_write(static_cast<SSL *>(ssl_), bytes.data(), static_cast<int>(bytes.size()))
            == static_cast<int>(bytes.size());
    // MSG_NOSIGNAL turns writing to a closed connection into a failed send instead of a SIGPIPE
    // that would end the test process.
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// Reads until the peer closes, an error or the deadline, and returns whatever has come by then; on
// a connection kept open that takes the whole timeout.
std::string RawClient::readAll(std::chrono::milliseconds timeout)
{
    std::string out;
    auto end = std::chrono::steady_clock::now() + timeout;
    char buf[4096];
    while (std::chrono::steady_clock::now() < end) {
        // TLS may hold decrypted bytes while the socket itself is empty; polling then would wait
        // for data that has already arrived.
        if (!ssl_ || SSL_pending(static_cast<SSL *>(ssl_)) == 0) {
            pollfd p {fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
        }
        int n = ssl_ ? SSL_read(static_cast<SSL *>(ssl_), buf, sizeof buf)
                     : static_cast<int>(::recv(fd_, buf, sizeof buf, 0));
        if (n <= 0)
            break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

// Reads the socket beneath TLS and throws the bytes away, so alerts or a reply do not count as
// closing. The TLS session cannot be used afterwards, since its records have been consumed.
bool RawClient::closedByPeer(std::chrono::milliseconds timeout)
{
    auto end = std::chrono::steady_clock::now() + timeout;
    char buf[4096];
    while (std::chrono::steady_clock::now() < end) {
        pollfd p {fd_, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        if (::recv(fd_, buf, sizeof buf, 0) <= 0)
            return true;
    }
    return false;
}

// Builds only the head; the caller appends the body and may send less than `contentLength` to
// leave the server waiting. The name goes in as it is, so it must already be encoded for a header.
std::string pushRequest(const std::string &encodedName, std::uint64_t contentLength)
{
    return "POST /kivo/v1/push HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(contentLength)
        + "\r\nX-Kivo-File-Name: " + encodedName + "\r\n\r\n";
}

} // namespace kivo::native::test
