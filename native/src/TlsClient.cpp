/*
 * Opens an outgoing TLS connection as a chain of asynchronous steps: resolve unless the host is
 * already an address, connect, shake hands, check the pin. Each step's failure ends in complete(),
 * which closes the connection before telling the caller. The watchdog runs beside the chain and
 * breaks a stalled step by closing the socket under it.
 */
#include "TlsClient.h"

#include <boost/beast/http/status.hpp>

namespace kivo::native {

using boost::system::error_code;
using tcp = asio::ip::tcp;

void TlsClient::open(const std::string &host, std::uint16_t port, std::chrono::milliseconds timeout, std::string pin,
    std::function<void(std::optional<std::string>)> done)
{
    deadline_ = Clock::now() + timeout;
    armWatchdog();
    done_ = std::move(done);
    // The comparison after the handshake is case-sensitive.
    pin_ = util::toLower(std::move(pin));
    error_code ec;
    auto address = asio::ip::make_address(host, ec);
    if (!ec)
        return connect(tcp::endpoint(address, port));
    resolver_.async_resolve(
        host, std::to_string(port), [self = shared_from_this()](error_code e, tcp::resolver::results_type results) {
            if (e || results.empty())
                return self->complete("cannot resolve host: " + e.message());
            // Only the first resolved address is tried; if it fails, so does the open.
            self->connect(*results.begin());
        });
}

void TlsClient::close()
{
    error_code ignored;
    stream.next_layer().close(ignored);
    resolver_.cancel();
    timer_.cancel();
}

void TlsClient::connect(const tcp::endpoint &endpoint)
{
    stream.next_layer().async_connect(endpoint, [self = shared_from_this()](error_code ec) {
        if (ec)
            return self->complete("cannot connect: " + self->describe(ec));
        error_code ignored;
        self->stream.next_layer().set_option(tcp::no_delay(true), ignored);
        self->stream.async_handshake(asio::ssl::stream_base::client, [self](error_code e) {
            if (e)
                return self->complete("TLS handshake failed: " + self->describe(e));
            self->peerCert = peerCertSha256(self->stream.native_handle());
            if (!self->pin_.empty() && self->pin_ != self->peerCert)
                return self->complete("peer certificate " + self->peerCert + " does not match the pinned digest");
            self->complete(std::nullopt);
        });
    });
}

void TlsClient::complete(std::optional<std::string> error)
{
    auto done = std::move(done_);
    if (error)
        close();
    if (done)
        done(std::move(error));
}

// Wakes at the deadline rather than for each byte: moving bytes only pushes the deadline out.
void TlsClient::armWatchdog()
{
    timer_.expires_at(deadline_);
    // A weak pointer, so a waiting timer does not keep the client alive; close() cancels the wait,
    // which ends the loop through ec.
    timer_.async_wait([weak = weak_from_this()](error_code ec) {
        auto self = weak.lock();
        if (ec || !self)
            return;
        // With 30 s idle, a byte at 20 s moves the deadline to 50 s: the wake at 30 s only rearms.
        if (Clock::now() >= self->deadline_) {
            // Set before closing, so the aborted operation's handler finds it in describe().
            self->timedOut_ = true;
            return self->close();
        }
        self->armWatchdog();
    });
}

std::string statusText(unsigned status, const std::string &body)
{
    namespace http = boost::beast::http;
    std::string text
        = std::to_string(status) + " " + std::string(http::obsolete_reason(static_cast<http::status>(status)));
    if (!body.empty())
        text += ": " + body.substr(0, 200);
    return text;
}

} // namespace kivo::native
