// The receiving server: pushes into the save folder, offers out of the offer list, and the device record.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
#include <chrono>
#include <limits>
#include <nlohmann/json.hpp>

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

class Server : public std::enable_shared_from_this<Server> {
public:
    Server(LinkCore &core, ServerParams params, std::function<void(std::uint16_t)> onListening,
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
    void deliver(const ReceivedFile &file)
    {
        control->deliver([&] {
            if (onFile_)
                onFile_(file);
        });
    }

    LinkCore &core;
    ServerParams params;
    std::shared_ptr<detail::StreamControl> control;
    int pending = 0;
    int total = 0;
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

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(std::shared_ptr<Server> server, tcp::socket socket)
        : server_(std::move(server)),
          stream_(std::move(socket), server_->core.serverTls),
          timer_(server_->core.io),
          deadline_(Clock::now() + server_->core.config.limits.handshakeTimeout)
    {
        ++server_->pending;
        ++server_->total;
    }

    ~Connection()
    {
        if (fd_ >= 0)
            ::close(fd_);
        if (!tempPath_.empty())
            ::unlink(tempPath_.c_str());
        leavePending();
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
            self->readHeader();
        });
    }

    void close()
    {
        error_code ignored;
        stream_.next_layer().close(ignored);
        timer_.cancel();
    }

private:
    void leavePending()
    {
        if (pending_) {
            pending_ = false;
            --server_->pending;
        }
    }

    // One timer per connection: before the request header the deadline is fixed, afterwards every byte
    // moved pushes it out. Cheaper than re-arming a timer for each read.
    void armWatchdog()
    {
        timer_.expires_at(deadline_);
        timer_.async_wait([self = shared_from_this()](error_code ec) {
            if (ec)
                return;
            if (Clock::now() >= self->deadline_)
                return self->close();
            self->armWatchdog();
        });
    }

    void activity()
    {
        if (!pending_ && !draining_)
            deadline_ = Clock::now() + server_->core.config.limits.idleTimeout;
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
            self->leavePending();
            self->activity();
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

        tempPath_ = server_->params.saveDir / (kTempPrefix + util::randomHex(8) + kTempSuffix);
        fd_ = ::open(tempPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd_ < 0) {
            int err = errno;
            tempPath_.clear();
            return respond(500, "cannot store the file: " + util::errnoText(err));
        }
        // Bytes of the body that arrived together with the header.
        auto leftover = buffer_.data();
        std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(leftover.size(), expected_));
        if (take && !writeOut(static_cast<const char *>(leftover.data()), take))
            return;
        buffer_.consume(buffer_.size());
        chunk_.resize(kIoChunk);
        readBody();
    }

    bool writeOut(const char *data, std::size_t size)
    {
        while (size) {
            ssize_t n = ::write(fd_, data, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                int err = errno;
                dropTemp();
                respond(err == ENOSPC ? 507 : 500, "cannot store the file: " + util::errnoText(err));
                return false;
            }
            data += n;
            size -= static_cast<std::size_t>(n);
            received_ += static_cast<std::uint64_t>(n);
        }
        return true;
    }

    void dropTemp()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        if (!tempPath_.empty())
            ::unlink(tempPath_.c_str());
        tempPath_.clear();
    }

    void readBody()
    {
        if (received_ >= expected_)
            return completePush();
        auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kIoChunk, expected_ - received_));
        asio::async_read(
            stream_, asio::buffer(chunk_.data(), want), [self = shared_from_this()](error_code ec, std::size_t n) {
                // An interrupted push leaves nothing: the destructor removes the temporary file.
                if (ec)
                    return self->close();
                self->activity();
                if (self->writeOut(self->chunk_.data(), n))
                    self->readBody();
            });
    }

    void completePush()
    {
        // On disk before it gets its final name: a crash must not leave a complete-looking empty file.
        int fd = std::exchange(fd_, -1);
        bool synced = util::flushToDisk(fd);
        int syncErr = errno;
        if (::close(fd) != 0 || !synced) {
            int err = synced ? errno : syncErr;
            dropTemp();
            return respond(err == ENOSPC ? 507 : 500, "cannot store the file: " + util::errnoText(err));
        }
        auto dir = server_->params.saveDir;
        for (int n = 0; n < 10000; ++n) {
            auto target = dir / util::numberedName(safeName_, n);
            auto part = target;
            part += ".part"; // a download in progress owns that name
            if (std::filesystem::exists(part))
                continue;
            if (util::renameNoReplace(tempPath_, target)) {
                tempPath_.clear();
                nlohmann::ordered_json detail {
                    {"alias", claimedAlias_}, {"fingerprint", claimedFingerprint_}, {"name", claimedName_}};
                server_->deliver(ReceivedFile {target.string(), safeName_, received_,
                    detail.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), peerCert_});
                return respond(200, "stored");
            }
            if (errno != EEXIST)
                break;
        }
        int err = errno;
        dropTemp();
        respond(500, "cannot store the file: " + util::errnoText(err));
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
        fd_ = ::open(offer->file.c_str(), O_RDONLY | O_CLOEXEC);
        std::uint64_t size = 0;
        std::int64_t mtime = 0;
        if (fd_ < 0 || !fileStamp(fd_, size, mtime) || size != offer->size || mtime != offer->mtimeNs)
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
        ssize_t n = ::pread(fd_, chunk_.data(), want, static_cast<off_t>(sendPos_));
        if (n <= 0)
            return close(); // the file shrank under us: the client sees a short body
        asio::async_write(stream_, asio::buffer(chunk_.data(), static_cast<std::size_t>(n)),
            [self = shared_from_this()](error_code ec, std::size_t written) {
                if (ec)
                    return self->close();
                self->activity();
                self->sendPos_ += written;
                self->sendBody();
            });
    }

    // --- responses ------------------------------------------------------------------------------------

    void respond(int status, const std::string &body, const std::string &extraHeaders = "",
        const char *contentType = "text/plain; charset=utf-8")
    {
        leavePending();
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

    std::shared_ptr<Server> server_;
    TlsStream stream_;
    asio::steady_timer timer_;
    Clock::time_point deadline_;
    bool pending_ = true;
    bool draining_ = false;
    boost::beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::empty_body>> parser_;
    std::string peerCert_;
    std::string responseText_;
    std::vector<char> chunk_;
    char drainBuf_[1024];

    int fd_ = -1;
    std::filesystem::path tempPath_;
    std::uint64_t expected_ = 0;
    std::uint64_t received_ = 0;
    std::string claimedName_, safeName_, claimedAlias_, claimedFingerprint_;
    std::uint64_t sendPos_ = 0, sendEnd_ = 0;
};

void Server::start()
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
    control->deliver([&] {
        if (onListening_)
            onListening_(params.port);
    });
    for (auto &a : acceptors_)
        accept(*a);
}

void Server::accept(tcp::acceptor &acceptor)
{
    acceptor.async_accept([self = shared_from_this(), &acceptor](error_code ec, tcp::socket socket) {
        if (self->stopped)
            return;
        if (!ec) {
            auto &limits = self->core.config.limits;
            // Before a request header arrives nobody is known: beyond these limits new connections are shut at
            // once rather than queued, so a flood cannot grow memory or starve the I/O thread.
            if (self->pending >= limits.maxPendingConnections || self->total >= limits.maxConnections) {
                error_code ignored;
                socket.close(ignored);
            } else {
                auto c = std::make_shared<Connection>(self, std::move(socket));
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

void Server::stop()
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
void Server::removeStaleTemporaries()
{
    std::error_code ec;
    auto cutoff = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(10);
    for (auto &entry : std::filesystem::directory_iterator(params.saveDir, ec)) {
        auto name = entry.path().filename().string();
        if (!name.starts_with(kTempPrefix) || !name.ends_with(kTempSuffix))
            continue;
        std::error_code e2;
        if (entry.last_write_time(e2) < cutoff && !e2)
            std::filesystem::remove(entry.path(), e2);
    }
}

} // namespace

StreamHandle startServerStream(LinkCore &core, ServerParams params, std::function<void(std::uint16_t)> onListening,
    std::function<void(const ReceivedFile &)> onFile, EndCallback onEnd)
{
    return launchStream(core,
        std::make_shared<Server>(core, std::move(params), std::move(onListening), std::move(onFile), std::move(onEnd)));
}

} // namespace kivo::native
