// A server connection's request, its deadlines and its answers.
#include "ServerConnection.h"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <limits>

namespace kivo::native {

namespace {

namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

// After an answer the connection reads and drops what the peer still sends, for at most this long and this
// much: closing with unread input would reset the connection, and the peer could lose the answer with it.
constexpr auto kDrainTime = std::chrono::seconds(2);
constexpr std::size_t kDrainBytes = 4 * 1024 * 1024;

} // namespace

ServerConnection::ServerConnection(std::shared_ptr<ReceivingServer> server, tcp::socket socket, std::uint32_t address)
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

ServerConnection::~ServerConnection()
{
    if (fd_ != os::kNoFile)
        os::closeFile(fd_);
    if (!tempPath_.empty())
        os::removeFile(tempPath_);
    server_->leave(slot_, address_);
    --server_->total;
}

void ServerConnection::start()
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

void ServerConnection::close()
{
    abandoned_ = true;
    awaitingReceipt_ = false;
    if (body_)
        body_->stop();
    if (sender_)
        sender_->stop();
    error_code ignored;
    stream_.next_layer().close(ignored);
    timer_.cancel();
}

void ServerConnection::moveTo(Slot slot)
{
    if (slot == slot_)
        return;
    server_->leave(slot_, address_);
    slot_ = slot;
    server_->enter(slot_, address_);
}

// The peer has nothing to send while its file is flushed, while the disk catches up with what it sent, nor
// while the application decides about the file; nothing to take while the offered file is read: the time is
// ours, not its.
bool ServerConnection::peerWaitsForUs() const
{
    return syncing_ || (body_ && body_->waitingForDisk()) || (sender_ && sender_->waitingForDisk());
}

// A stranger's body is held to the rate floor. Paired devices are not: a slow link of the user's own should
// still get its file through, however long it takes.
bool ServerConnection::rateWatched() const
{
    return inBody_ && slot_ == Slot::untrusted && !peerWaitsForUs() && !draining_
        && server_->core.config.limits.minBytesPerSecond > 0;
}

void ServerConnection::startRateWindow()
{
    windowEnd_ = Clock::now() + server_->core.config.limits.rateWindow;
    windowBytes_ = 0;
}

// One timer per connection: before the request header the deadline is fixed, afterwards every byte moved
// pushes it out, and a body is checked against the rate floor at the end of each window. Cheaper than
// re-arming a timer for each read.
void ServerConnection::armWatchdog()
{
    timer_.expires_at(rateWatched() ? std::min(deadline_, windowEnd_) : deadline_);
    timer_.async_wait([self = shared_from_this()](error_code ec) {
        if (!ec)
            self->watchdogFired();
    });
}

void ServerConnection::watchdogFired()
{
    auto &limits = server_->core.config.limits;
    auto now = Clock::now();
    if (peerWaitsForUs()) {
        deadline_ = now + limits.idleTimeout;
        startRateWindow();
    } else if (now >= deadline_) {
        if (!awaitingReceipt_)
            return close();
        // The application never said: the sender must not count the file as delivered.
        receiptCame("the receiving application did not confirm the file in time");
    } else if (rateWatched() && now >= windowEnd_) {
        auto window = std::chrono::duration<double>(limits.rateWindow).count();
        if (static_cast<double>(windowBytes_) < window * static_cast<double>(limits.minBytesPerSecond))
            return close();
        startRateWindow();
    }
    armWatchdog();
}

void ServerConnection::activity(std::size_t bytes)
{
    windowBytes_ += bytes;
    if (slot_ != Slot::pending && !draining_)
        deadline_ = Clock::now() + server_->core.config.limits.idleTimeout;
}

void ServerConnection::startBody()
{
    inBody_ = true;
    startRateWindow();
    armWatchdog(); // it may have been waiting for the idle deadline alone
}

// The header is through: the connection leaves the pending budget for the pool its certificate earned, or is
// refused when strangers already fill theirs.
bool ServerConnection::admitAfterHeader()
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

void ServerConnection::readHeader()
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

void ServerConnection::route()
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

void ServerConnection::serveInfo()
{
    auto &p = server_->params;
    respond(200,
        deviceJson(
            "info", p.alias, p.protocolVersion, p.fingerprint, p.platform, server_->core.config.deviceType, p.port),
        "", "application/json");
}

void ServerConnection::respond(
    int status, const std::string &body, const std::string &extraHeaders, const char *contentType)
{
    if (slot_ == Slot::pending)
        moveTo(Slot::leaving);
    inBody_ = false;
    auto reason = http::obsolete_reason(static_cast<http::status>(status));
    responseText_ = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason)
        + "\r\nContent-Type: " + contentType + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"
        + extraHeaders + "Connection: close\r\n\r\n" + body;
    asio::async_write(stream_, asio::buffer(responseText_), [self = shared_from_this()](error_code ec, std::size_t) {
        if (ec)
            return self->close();
        self->finish();
    });
}

// Half-closes and reads what the peer still sends until it hangs up, so that closing never resets a
// connection whose last bytes the peer has not read yet.
void ServerConnection::finish()
{
    draining_ = true;
    deadline_ = Clock::now() + kDrainTime;
    armWatchdog();
    error_code ignored;
    stream_.next_layer().shutdown(tcp::socket::shutdown_send, ignored);
    drainBuf_.resize(64 * 1024);
    drain();
}

void ServerConnection::drain()
{
    stream_.next_layer().async_read_some(
        asio::buffer(drainBuf_), [self = shared_from_this()](error_code ec, std::size_t n) {
            self->drained_ += n;
            if (ec || self->drained_ > kDrainBytes)
                return self->close();
            self->drain();
        });
}

} // namespace kivo::native
