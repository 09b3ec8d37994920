// The receiving server: pushes into the save folder, offers out of the offer list, and the device record.
#include <array>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <cerrno>
#include <chrono>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <unordered_map>

#include "LinkCore.h"
#include "TlsSocket.h"
#include "Util.h"

namespace kivo::native {

namespace {

using tcp = asio::ip::tcp;
using TlsStream = TlsSocket;
using Clock = std::chrono::steady_clock;
namespace http = boost::beast::http;
using boost::system::error_code;

constexpr const char *kTempPrefix = ".kivo-incoming-";
constexpr const char *kTempSuffix = ".tmp";
constexpr auto kDrainTime = std::chrono::seconds(2);

class Connection;

struct StoredFile {
    std::filesystem::path target; // empty when nothing was renamed
    int error = 0; // errno of a failed sync, close or rename
};

// Runs on the disk worker: flushes the received file and gives it the first free name. Once `abandoned`
// is set nothing is renamed any more, and the caller's temporary file stays for it to remove.
StoredFile storeReceived(os::FileHandle fd, const std::filesystem::path &temp, const std::filesystem::path &dir,
    const std::string &name, const std::atomic<bool> &abandoned)
{
    // On disk before it gets its final name: a crash must not leave a complete-looking empty file.
    bool synced = util::flushToDisk(fd);
    int syncErr = errno;
    if (!os::closeFile(fd) || !synced)
        return {{}, synced ? errno : syncErr};
    for (int n = 0; n < 10000 && !abandoned; ++n) {
        auto target = dir / os::pathFromUtf8(util::numberedName(name, n));
        auto part = target;
        part += ".part"; // a download in progress owns that name
        if (std::filesystem::exists(part))
            continue;
        if (util::renameNoReplace(temp, target))
            return {target, 0};
        if (errno != EEXIST)
            return {{}, errno};
    }
    return {{}, abandoned ? 0 : EEXIST};
}

// Where a connection counts against its server's limits. Until its TLS handshake and request header are
// through nobody knows who it is (pending); a certificate on the trusted list then lifts it into the
// reserve of trusted peers; any other goes on as a stranger (untrusted) or, refused, is on its way out.
enum class Slot { pending, untrusted, trusted, leaving };

} // namespace

// Named outside this file so that the link can reach every running server (LinkCore::servers).
class ReceivingServer : public std::enable_shared_from_this<ReceivingServer> {
public:
    ReceivingServer(LinkCore &core, ServerParams params, std::function<void(std::uint16_t)> onListening,
        std::function<void(const ReceivedFile &)> onFile, EndCallback onEnd)
        : core(core),
          params(std::move(params)),
          onListening_(std::move(onListening)),
          onFile_(std::move(onFile)),
          onEnd_(std::move(onEnd))
    { }

    void start();
    void stop();
    void fail(const std::string &error)
    {
        control->finish([&] {
            if (onEnd_)
                onEnd_(error);
        });
        stop();
    }
    // False when the stream was closed and the file went unheard.
    bool deliver(const ReceivedFile &file)
    {
        return control->deliver([&] {
            if (onFile_)
                onFile_(file);
        });
    }

    // Whether a new connection from `address` gets in. Decided before anything is read from it, so that
    // refusing costs a flood no more than an accept and a close.
    bool admits(std::uint32_t address) const
    {
        auto &limits = core.config.limits;
        auto from = strangers.find(address);
        return total < limits.maxConnections && counts[int(Slot::pending)] < limits.maxPendingConnections
            && (from == strangers.end() || from->second < limits.maxConnectionsPerAddress);
    }

    // Room for one more stranger past its header. Pending connections have a budget of their own, and the
    // trusted reserve stays free whatever strangers do: a paired device always finds a slot.
    bool roomForStranger() const
    {
        auto &limits = core.config.limits;
        return counts[int(Slot::untrusted)]
            < limits.maxConnections - limits.maxPendingConnections - limits.reservedForTrusted;
    }

    void enter(Slot slot, std::uint32_t address)
    {
        ++counts[int(slot)];
        if (slot != Slot::trusted)
            ++strangers[address];
    }

    void leave(Slot slot, std::uint32_t address)
    {
        --counts[int(slot)];
        if (slot == Slot::trusted)
            return;
        if (auto it = strangers.find(address); it != strangers.end() && --it->second == 0)
            strangers.erase(it);
    }

    LinkCore &core;
    ServerParams params;
    std::shared_ptr<detail::StreamControl> control;
    int counts[4] = {}; // by Slot
    int total = 0;
    // Connections not proven trusted, by source address (host byte order).
    std::unordered_map<std::uint32_t, int> strangers;
    bool stopped = false;
    std::vector<std::weak_ptr<Connection>> connections;

private:
    void accept(tcp::acceptor &acceptor);
    void removeStaleTemporaries();

    std::function<void(std::uint16_t)> onListening_;
    std::function<void(const ReceivedFile &)> onFile_;
    EndCallback onEnd_;
    std::vector<std::unique_ptr<tcp::acceptor>> acceptors_;
};

namespace {

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(std::shared_ptr<ReceivingServer> server, tcp::socket socket, std::uint32_t address)
        : server_(std::move(server)),
          stream_(std::move(socket), server_->core.serverTls),
          timer_(server_->core.io),
          // One deadline from accept for the TLS handshake and the request header together: a peer that
          // trickles either one gains nothing by it.
          deadline_(Clock::now() + server_->core.config.limits.handshakeTimeout),
          address_(address)
    {
        server_->enter(slot_, address_);
        ++server_->total;
    }

    ~Connection()
    {
        if (fd_ != os::kNoFile)
            os::closeFile(fd_);
        if (!tempPath_.empty())
            os::removeFile(tempPath_);
        server_->leave(slot_, address_);
        --server_->total;
    }

    void start()
    {
        error_code ignored;
        stream_.next_layer().set_option(tcp::no_delay(true), ignored); // offers are sent in whole records
        armWatchdog();
        stream_.async_handshake(asio::ssl::stream_base::server, [self = shared_from_this()](error_code ec) {
            if (ec)
                return self->close();
            self->peerCert_ = peerCertSha256(self->stream_.native_handle());
            if (self->server_->core.trustedPeers.contains(self->peerCert_))
                self->moveTo(Slot::trusted);
            self->readHeader();
        });
    }

    void close()
    {
        abandoned_ = true;
        error_code ignored;
        stream_.next_layer().close(ignored);
        timer_.cancel();
    }

private:
    void moveTo(Slot slot)
    {
        if (slot == slot_)
            return;
        server_->leave(slot_, address_);
        slot_ = slot;
        server_->enter(slot_, address_);
    }

    // A stranger's body is held to the rate floor. Paired devices are not: a slow link of the user's own
    // should still get its file through, however long it takes.
    bool rateWatched() const
    {
        return inBody_ && slot_ == Slot::untrusted && !syncing_ && !stalled_ && !draining_
            && server_->core.config.limits.minBytesPerSecond > 0;
    }

    void startRateWindow()
    {
        windowEnd_ = Clock::now() + server_->core.config.limits.rateWindow;
        windowBytes_ = 0;
    }

    // One timer per connection: before the request header the deadline is fixed, afterwards every byte
    // moved pushes it out, and a body is checked against the rate floor at the end of each window.
    // Cheaper than re-arming a timer for each read.
    void armWatchdog()
    {
        timer_.expires_at(rateWatched() ? std::min(deadline_, windowEnd_) : deadline_);
        timer_.async_wait([self = shared_from_this()](error_code ec) {
            if (ec)
                return;
            auto &limits = self->server_->core.config.limits;
            auto now = Clock::now();
            if (self->syncing_ || self->stalled_) {
                // The peer has nothing to send while its file is flushed, nor while the disk catches up
                // with what it sent: the time is ours, not its.
                self->deadline_ = now + limits.idleTimeout;
                self->startRateWindow();
            } else if (now >= self->deadline_) {
                return self->close();
            } else if (self->rateWatched() && now >= self->windowEnd_) {
                auto window = std::chrono::duration<double>(limits.rateWindow).count();
                if (static_cast<double>(self->windowBytes_) < window * static_cast<double>(limits.minBytesPerSecond))
                    return self->close();
                self->startRateWindow();
            }
            self->armWatchdog();
        });
    }

    void activity(std::size_t bytes = 0)
    {
        windowBytes_ += bytes;
        if (slot_ != Slot::pending && !draining_)
            deadline_ = Clock::now() + server_->core.config.limits.idleTimeout;
    }

    void startBody()
    {
        inBody_ = true;
        startRateWindow();
        armWatchdog(); // it may have been waiting for the idle deadline alone
    }

    // The header is through: the connection leaves the pending budget for the pool its certificate
    // earned, or is refused when strangers already fill theirs.
    bool admitAfterHeader()
    {
        if (slot_ != Slot::pending)
            return true;
        if (server_->roomForStranger()) {
            moveTo(Slot::untrusted);
            return true;
        }
        respond(503, "busy; try again later");
        return false;
    }

    void readHeader()
    {
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(kMaxHeaderBytes));
        // Bodies are streamed to disk by hand, so their size is no memory concern.
        parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
        http::async_read_header(stream_, buffer_, *parser_, [self = shared_from_this()](error_code ec, std::size_t) {
            if (ec == http::error::header_limit)
                return self->respond(431, "request header too large");
            if (ec && ec.category() == http::make_error_code(http::error::bad_method).category()
                && ec != http::error::end_of_stream && ec != http::error::partial_message)
                return self->respond(400, "malformed request: " + ec.message());
            if (ec)
                return self->close();
            if (!self->admitAfterHeader())
                return;
            self->activity();
            // The timer still waits for the header deadline, which may lie beyond the idle one.
            self->armWatchdog();
            self->route();
        });
    }

    void route()
    {
        auto &req = parser_->get();
        std::string target(req.target());
        if (req.method() == http::verb::get && target == "/kivo/v1/info")
            return serveInfo();
        if (req.method() == http::verb::post && target == "/kivo/v1/push")
            return receivePush();
        constexpr std::string_view offers = "/kivo/v1/offers/";
        if (req.method() == http::verb::get && target.starts_with(offers))
            return serveOffer(target.substr(offers.size()));
        respond(404, "no such endpoint");
    }

    void serveInfo()
    {
        auto &p = server_->params;
        respond(200,
            deviceJson(
                "info", p.alias, p.protocolVersion, p.fingerprint, p.platform, server_->core.config.deviceType, p.port),
            "", "application/json");
    }

    // --- pushes ---------------------------------------------------------------------------------------

    void receivePush()
    {
        auto &req = parser_->get();
        if (req.find(http::field::transfer_encoding) != req.end() || !parser_->content_length())
            return respond(411, "Content-Length required");
        auto name = util::percentDecode(std::string(req["X-Kivo-File-Name"]));
        if (!name || name->empty())
            return respond(400, "X-Kivo-File-Name missing or malformed");
        expected_ = *parser_->content_length();
        claimedName_ = *name;
        safeName_ = safeBaseName(*name);
        claimedAlias_ = util::percentDecode(std::string(req["X-Kivo-Alias"])).value_or("");
        claimedFingerprint_ = util::percentDecode(std::string(req["X-Kivo-Fingerprint"])).value_or("");
        // Someone else under a paired device's id, or the device itself with a new identity: either way its
        // content would be dropped, and the sender must hear so rather than count it as delivered.
        if (const auto paired = server_->core.pairedIdentities.find(claimedFingerprint_);
            paired != server_->core.pairedIdentities.end() && paired->second != peerCert_)
            return respond(403, "this device is paired with another certificate under that id; pair again");

        tempPath_ = server_->params.saveDir / (kTempPrefix + util::randomHex(8) + kTempSuffix);
        fd_ = os::createNew(tempPath_, os::Access::shared);
        if (fd_ == os::kNoFile) {
            int err = errno;
            tempPath_.clear();
            return respond(500, "cannot store the file: " + util::errnoText(err));
        }
        writeback_.emplace(server_->core, fd_);
        // Bytes of the body that arrived together with the header.
        auto leftover = buffer_.data();
        std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(leftover.size(), expected_));
        if (take && !writeOut(static_cast<const char *>(leftover.data()), take))
            return;
        buffer_.consume(buffer_.size());
        stored_ = received_;
        for (int i = 0; i < kBuffers; ++i) {
            buffers_[i].resize(kIoChunk);
            free_.push_back(i);
        }
        startBody();
        readBody();
    }

    bool writeOut(const char *data, std::size_t size)
    {
        if (int err = util::writeAt(fd_, data, size, received_)) {
            fail(err, "cannot store the file: ");
            return false;
        }
        received_ += size;
        writeback_->advance(received_);
        return true;
    }

    void dropTemp()
    {
        // Its own descriptor would keep the file's space taken on a full disk.
        writeback_.reset();
        if (fd_ != os::kNoFile)
            os::closeFile(fd_);
        fd_ = os::kNoFile;
        if (!tempPath_.empty())
            os::removeFile(tempPath_);
        tempPath_.clear();
    }

    // Receiving and writing overlap: while the disk worker writes one buffer, the I/O thread fills the
    // other; and a disk that holds up a write (a slow drive, the kernel throttling dirty pages) holds up
    // this push alone, not every connection on the I/O thread.
    void readBody()
    {
        if (writeError_) {
            if (storing_ == 0 && !reading_)
                fail(writeError_, "cannot store the file: ");
            return;
        }
        if (received_ >= expected_) {
            if (storing_ == 0)
                completePush();
            return;
        }
        if (free_.empty()) {
            stalled_ = true;
            return;
        }
        int b = free_.back();
        free_.pop_back();
        reading_ = true;
        auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kIoChunk, expected_ - received_));
        asio::async_read(stream_, asio::buffer(buffers_[b].data(), want),
            [self = shared_from_this(), b](error_code ec, std::size_t n) {
                self->reading_ = false;
                // An interrupted push leaves nothing: the destructor removes the temporary file once the
                // writes under way are done.
                if (ec)
                    return self->close();
                self->activity(n);
                if (self->writeError_)
                    self->free_.push_back(b);
                else
                    self->storeLater(b, n);
                self->readBody();
            });
    }

    void storeLater(int b, std::size_t n)
    {
        ++storing_;
        auto offset = received_;
        received_ += n;
        asio::post(server_->core.diskWorker, [self = shared_from_this(), b, n, offset] {
            int err = util::writeAt(self->fd_, self->buffers_[b].data(), n, offset);
            asio::post(self->server_->core.io, [self, b, n, err] {
                --self->storing_;
                self->free_.push_back(b);
                if (err && !self->writeError_)
                    self->writeError_ = err;
                if (!err)
                    self->writeback_->advance(self->stored_ += n);
                if (self->stalled_ || self->writeError_ || self->received_ >= self->expected_) {
                    self->stalled_ = false;
                    self->readBody();
                }
            });
        });
    }

    // The sync may take seconds on a slow disk, so it runs on the disk worker while the I/O thread serves
    // everyone else; the watchdog holds off until it is done, since the peer has nothing to send meanwhile.
    void completePush()
    {
        syncing_ = true;
        asio::post(server_->core.diskWorker,
            [self = shared_from_this(), fd = std::exchange(fd_, os::kNoFile), temp = tempPath_,
                dir = server_->params.saveDir, name = safeName_] {
                auto stored = storeReceived(fd, temp, dir, name, self->abandoned_);
                asio::post(self->server_->core.io, [self, stored] { self->pushStored(stored); });
            });
    }

    void pushStored(const StoredFile &stored)
    {
        syncing_ = false;
        activity();
        startRateWindow();
        if (stored.error)
            return fail(stored.error, "cannot store the file: ");
        if (stored.target.empty())
            return close(); // given up while syncing: the destructor removes the temporary file
        tempPath_.clear();
        nlohmann::ordered_json detail {
            {"alias", claimedAlias_}, {"fingerprint", claimedFingerprint_}, {"name", claimedName_}};
        bool delivered = !abandoned_
            && server_->deliver(ReceivedFile {os::pathToUtf8(stored.target), safeName_, received_,
                detail.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), peerCert_});
        if (!delivered) {
            // The server stopped while the file was being renamed: nobody hears of it and the sender sees a
            // failure and sends it again, so keeping it would only leave a stray copy.
            os::removeFile(stored.target);
            return close();
        }
        respond(200, "stored");
    }

    void fail(int err, const std::string &what)
    {
        dropTemp();
        respond(err == ENOSPC ? 507 : 500, what + util::errnoText(err));
    }

    // --- offers ---------------------------------------------------------------------------------------

    void serveOffer(const std::string &id)
    {
        auto &req = parser_->get();
        std::string auth(req[http::field::authorization]);
        constexpr std::string_view bearer = "Bearer ";
        std::string token = auth.starts_with(bearer) ? auth.substr(bearer.size()) : std::string();
        // Unknown id, wrong token and expired offer get the same answer.
        auto offer = server_->core.offers->find(id, token);
        if (!offer)
            return respond(404, "unknown offer");
        fd_ = os::openForReading(offer->file);
        std::uint64_t size = 0;
        std::int64_t mtime = 0;
        if (fd_ == os::kNoFile || !fileStamp(fd_, size, mtime) || size != offer->size || mtime != offer->mtimeNs)
            return respond(410, "offer no longer available");

        std::uint64_t first = 0, last = size ? size - 1 : 0;
        bool partial = false;
        std::string range(req[http::field::range]);
        if (!range.empty()) {
            unsigned long long a = 0, b = 0;
            int consumed = 0;
            bool ok = false;
            if (std::sscanf(range.c_str(), "bytes=%llu-%llu%n", &a, &b, &consumed) == 2
                && static_cast<std::size_t>(consumed) == range.size())
                ok = true;
            else if (std::sscanf(range.c_str(), "bytes=%llu-%n", &a, &consumed) == 1
                && static_cast<std::size_t>(consumed) == range.size())
                ok = true, b = last;
            if (ok) {
                if (a >= size || a > b)
                    return respond(
                        416, "range not satisfiable", "Content-Range: bytes */" + std::to_string(size) + "\r\n");
                first = a;
                last = std::min<std::uint64_t>(b, last);
                partial = true;
            }
        }
        std::uint64_t length = size ? last - first + 1 : 0;
        std::string head = std::string("HTTP/1.1 ") + (partial ? "206 Partial Content" : "200 OK")
            + "\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(length)
            + "\r\nAccept-Ranges: bytes\r\nX-Kivo-Sha256: " + offer->sha256 + "\r\n";
        if (partial)
            head += "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/"
                + std::to_string(size) + "\r\n";
        head += "Connection: close\r\n\r\n";
        sendPos_ = first;
        sendEnd_ = first + length;
        chunk_.resize(kIoChunk);
        startBody();
        responseText_ = std::move(head);
        asio::async_write(
            stream_, asio::buffer(responseText_), [self = shared_from_this()](error_code ec, std::size_t) {
                if (ec)
                    return self->close();
                self->sendBody();
            });
    }

    void sendBody()
    {
        if (sendPos_ >= sendEnd_)
            return finish();
        auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kIoChunk, sendEnd_ - sendPos_));
        std::int64_t n = os::readAt(fd_, chunk_.data(), want, sendPos_);
        if (n <= 0)
            return close(); // the file shrank under us: the client sees a short body
        asio::async_write(stream_, asio::buffer(chunk_.data(), static_cast<std::size_t>(n)),
            [self = shared_from_this()](error_code ec, std::size_t written) {
                if (ec)
                    return self->close();
                self->activity(written);
                self->sendPos_ += written;
                self->sendBody();
            });
    }

    // --- responses ------------------------------------------------------------------------------------

    void respond(int status, const std::string &body, const std::string &extraHeaders = "",
        const char *contentType = "text/plain; charset=utf-8")
    {
        if (slot_ == Slot::pending)
            moveTo(Slot::leaving);
        inBody_ = false;
        auto reason = http::obsolete_reason(static_cast<http::status>(status));
        responseText_ = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason)
            + "\r\nContent-Type: " + contentType + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"
            + extraHeaders + "Connection: close\r\n\r\n" + body;
        asio::async_write(
            stream_, asio::buffer(responseText_), [self = shared_from_this()](error_code ec, std::size_t) {
                if (ec)
                    return self->close();
                self->finish();
            });
    }

    // Half-close and wait briefly for the peer to hang up, so that closing never resets a connection whose
    // last bytes the peer has not read yet.
    void finish()
    {
        draining_ = true;
        deadline_ = Clock::now() + kDrainTime;
        error_code ignored;
        stream_.next_layer().shutdown(tcp::socket::shutdown_send, ignored);
        drain();
    }

    void drain()
    {
        stream_.next_layer().async_read_some(
            asio::buffer(drainBuf_), [self = shared_from_this()](error_code ec, std::size_t) {
                if (ec)
                    return self->close();
                self->drain();
            });
    }

    std::shared_ptr<ReceivingServer> server_;
    TlsStream stream_;
    asio::steady_timer timer_;
    Clock::time_point deadline_;
    std::uint32_t address_;
    Slot slot_ = Slot::pending;
    bool inBody_ = false;
    Clock::time_point windowEnd_ {};
    std::uint64_t windowBytes_ = 0;
    bool draining_ = false;
    bool syncing_ = false;
    // Set on the I/O thread, read by the disk worker.
    std::atomic<bool> abandoned_ {false};
    boost::beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::empty_body>> parser_;
    std::string peerCert_;
    std::string responseText_;
    std::vector<char> chunk_;
    char drainBuf_[1024];

    os::FileHandle fd_ = os::kNoFile;
    std::filesystem::path tempPath_;
    std::optional<EarlyWriteback> writeback_;
    static constexpr int kBuffers = 2;
    std::array<std::vector<char>, kBuffers> buffers_;
    std::vector<int> free_;
    int storing_ = 0; // buffers on the disk worker
    int writeError_ = 0; // errno of a failed write; the push ends once no buffer is on the disk worker
    bool reading_ = false;
    bool stalled_ = false; // every buffer is on the disk worker
    std::uint64_t stored_ = 0; // bytes written to the temporary file
    std::uint64_t expected_ = 0;
    std::uint64_t received_ = 0;
    std::string claimedName_, safeName_, claimedAlias_, claimedFingerprint_;
    std::uint64_t sendPos_ = 0, sendEnd_ = 0;
};

} // namespace

void ReceivingServer::start()
{
    if (control->isClosed())
        return;
    if (auto err = util::checkWritableFolder(params.saveDir))
        return fail(*err);
    removeStaleTemporaries();

    std::vector<asio::ip::address_v4> addresses;
    if (core.scope) {
        for (auto &iface : util::interfacesInScope(core.scope))
            addresses.push_back(asio::ip::address_v4(iface.address));
        if (addresses.empty())
            return fail("no IPv4 interface in scope (" + *core.scope + ")");
    } else {
        addresses.push_back(asio::ip::address_v4::any());
    }
    for (auto &address : addresses) {
        auto acceptor = std::make_unique<tcp::acceptor>(core.io);
        error_code ec;
        tcp::endpoint endpoint(address, params.port);
        acceptor->open(endpoint.protocol(), ec);
        if (!ec)
            acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
        if (!ec)
            acceptor->bind(endpoint, ec);
        if (!ec)
            acceptor->listen(asio::socket_base::max_listen_connections, ec);
        // Port 0: the first address gets a port from the system, and every other address the same one, so
        // that the device is reached at one port whichever address a peer uses.
        if (!ec && params.port == 0)
            params.port = acceptor->local_endpoint(ec).port();
        if (ec)
            return fail(
                "cannot listen on " + address.to_string() + ":" + std::to_string(params.port) + ": " + ec.message());
        acceptors_.push_back(std::move(acceptor));
    }
    std::erase_if(core.servers, [](auto &w) { return w.expired(); });
    core.servers.push_back(weak_from_this());
    control->deliver([&] {
        if (onListening_)
            onListening_(params.port);
    });
    for (auto &a : acceptors_)
        accept(*a);
}

void ReceivingServer::accept(tcp::acceptor &acceptor)
{
    acceptor.async_accept([self = shared_from_this(), &acceptor](error_code ec, tcp::socket socket) {
        if (self->stopped)
            return;
        if (!ec) {
            error_code e;
            auto peer = socket.remote_endpoint(e);
            std::uint32_t address = !e && peer.address().is_v4() ? peer.address().to_v4().to_uint() : 0;
            // Before a request header arrives nobody is known: beyond the limits new connections are shut at
            // once rather than queued, so a flood cannot grow memory or starve the I/O thread. A reset, not a
            // close: the refused socket leaves nothing behind in FIN_WAIT or TIME_WAIT here either.
            if (e || !self->admits(address)) {
                socket.set_option(asio::socket_base::linger(true, 0), e);
                socket.close(e);
            } else {
                auto c = std::make_shared<Connection>(self, std::move(socket), address);
                std::erase_if(self->connections, [](auto &w) { return w.expired(); });
                self->connections.push_back(c);
                c->start();
            }
        } else {
            // Out of descriptors, say: accepting again at once would only spin; give it a moment.
            auto pause = std::make_shared<asio::steady_timer>(self->core.io, std::chrono::milliseconds(100));
            return pause->async_wait([self, pause, &acceptor](error_code) {
                if (!self->stopped)
                    self->accept(acceptor);
            });
        }
        self->accept(acceptor);
    });
}

void ReceivingServer::stop()
{
    if (stopped)
        return;
    stopped = true;
    for (auto &a : acceptors_) {
        error_code ignored;
        a->close(ignored);
    }
    for (auto &w : connections)
        if (auto c = w.lock())
            c->close();
}

// Leftovers of a previous run that was killed mid-push. Recent ones may belong to another server on
// the same folder, so only old ones go.
void ReceivingServer::removeStaleTemporaries()
{
    std::error_code ec;
    auto cutoff = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(10);
    for (auto &entry : std::filesystem::directory_iterator(params.saveDir, ec)) {
        auto name = os::pathToUtf8(entry.path().filename());
        if (!name.starts_with(kTempPrefix) || !name.ends_with(kTempSuffix))
            continue;
        std::error_code e2;
        if (entry.last_write_time(e2) < cutoff && !e2)
            std::filesystem::remove(entry.path(), e2);
    }
}

StreamHandle startServerStream(LinkCore &core, ServerParams params, std::function<void(std::uint16_t)> onListening,
    std::function<void(const ReceivedFile &)> onFile, EndCallback onEnd)
{
    return launchStream(core,
        std::make_shared<ReceivingServer>(
            core, std::move(params), std::move(onListening), std::move(onFile), std::move(onEnd)));
}

void setPairedIdentities(LinkCore &core, std::vector<std::pair<std::string, std::string>> fingerprintAndCert)
{
    std::map<std::string, std::string> paired;
    for (auto &[fingerprint, digest] : fingerprintAndCert)
        paired[fingerprint] = util::toLower(digest);
    asio::post(core.io, [&core, paired = std::move(paired)]() mutable { core.pairedIdentities = std::move(paired); });
}

void setTrustedPeers(LinkCore &core, std::vector<std::string> certSha256)
{
    std::set<std::string> trusted;
    for (auto &digest : certSha256)
        trusted.insert(util::toLower(digest));
    asio::post(core.io, [&core, trusted = std::move(trusted)]() mutable { core.trustedPeers = std::move(trusted); });
}

void setServerAlias(LinkCore &core, std::string alias)
{
    asio::post(core.io, [&core, alias = std::move(alias)] {
        std::erase_if(core.servers, [](auto &w) { return w.expired(); });
        for (auto &w : core.servers)
            if (auto server = w.lock())
                server->params.alias = alias;
    });
}

} // namespace kivo::native
