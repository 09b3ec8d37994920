// Asking one address for its device record over TLS.
#include "Probe.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include "TlsSocket.h"
#include "Util.h"

namespace kivo::native {

namespace {

using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
namespace http = boost::beast::http;
using boost::system::error_code;

// A device record is a few hundred bytes; anything much larger is not one.
constexpr std::uint32_t kMaxRecordBytes = 4096;

class ProbeOp : public std::enable_shared_from_this<ProbeOp> {
public:
    ProbeOp(LinkCore &core, tcp::endpoint peer, std::string pin, ProbeLimits limits, ProbeCallback done)
        : peer_(std::move(peer)),
          pin_(util::toLower(std::move(pin))),
          limits_(limits),
          done_(std::move(done)),
          stream_(core.io, core.clientTls),
          timer_(core.io)
    { }

    void start()
    {
        started_ = Clock::now();
        deadline_ = started_ + limits_.connect;
        watch();
        stream_.next_layer().async_connect(peer_, [self = shared_from_this()](error_code ec) {
            if (ec)
                return self->fail("cannot connect: " + self->describe(ec));
            error_code ignored;
            self->stream_.next_layer().set_option(tcp::no_delay(true), ignored);
            self->stream_.async_handshake(asio::ssl::stream_base::client, [self](error_code e) {
                if (e)
                    return self->fail("TLS handshake failed: " + self->describe(e));
                // Checked before a byte of the request goes out: an impostor learns nothing from us.
                std::string cert = peerCertSha256(self->stream_.native_handle());
                if (!self->pin_.empty() && cert != self->pin_)
                    return self->fail("peer certificate " + cert + " does not match the pinned digest");
                self->deadline_ = self->started_ + self->limits_.total;
                self->request();
            });
        });
    }

    void cancel() { close(); }

private:
    void request()
    {
        head_ = "GET /kivo/v1/info HTTP/1.1\r\nHost: " + peer_.address().to_string() + "\r\nConnection: close\r\n\r\n";
        asio::async_write(stream_, asio::buffer(head_), [self = shared_from_this()](error_code ec, std::size_t) {
            if (ec)
                return self->fail("cannot send the request: " + self->describe(ec));
            self->parser_.header_limit(static_cast<std::uint32_t>(kMaxHeaderBytes));
            self->parser_.body_limit(kMaxRecordBytes);
            http::async_read(self->stream_, self->buffer_, self->parser_, [self](error_code e, std::size_t) {
                if (e)
                    return self->fail("no device record: " + self->describe(e));
                auto &response = self->parser_.get();
                if (response.result_int() != 200)
                    return self->fail("no device record: HTTP status " + std::to_string(response.result_int()));
                auto device = parseDeviceJson(response.body(), self->peer_.address().to_string(), nullptr);
                if (!device)
                    return self->fail("not a device record");
                self->complete(std::move(device), std::nullopt);
            });
        });
    }

    // One timer for both limits: once the handshake is done the deadline moves from the connect limit to
    // the total one, and the timer, when it wakes early, waits again.
    void watch()
    {
        timer_.expires_at(deadline_);
        timer_.async_wait([weak = weak_from_this()](error_code ec) {
            auto self = weak.lock();
            if (ec || !self || !self->done_)
                return;
            if (Clock::now() < self->deadline_)
                return self->watch();
            self->timedOut_ = true;
            self->close();
        });
    }

    void close()
    {
        error_code ignored;
        stream_.next_layer().close(ignored);
        timer_.cancel();
    }

    // The watchdog's doing reads better than "Operation canceled".
    std::string describe(const error_code &ec) const { return timedOut_ ? "timed out" : ec.message(); }

    void fail(std::string error) { complete(std::nullopt, std::move(error)); }

    void complete(std::optional<LanDevice> device, std::optional<std::string> error)
    {
        close();
        if (auto done = std::exchange(done_, nullptr))
            done(std::move(device), std::move(error));
    }

    tcp::endpoint peer_;
    std::string pin_;
    ProbeLimits limits_;
    ProbeCallback done_;
    TlsSocket stream_;
    asio::steady_timer timer_;
    Clock::time_point started_;
    Clock::time_point deadline_;
    bool timedOut_ = false;
    std::string head_;
    boost::beast::flat_buffer buffer_;
    http::response_parser<http::string_body> parser_;
};

} // namespace

ProbeHandle probeRecord(
    LinkCore &core, const std::string &ip, std::uint16_t port, std::string pin, ProbeLimits limits, ProbeCallback done)
{
    // Addresses only: a device's address is where its datagram or scan answer came from, and a name would
    // mean asking a resolver, which may be off the local network.
    error_code ec;
    auto address = asio::ip::make_address(ip, ec);
    if (ec) {
        asio::post(core.io, [ip, done = std::move(done)] {
            if (done)
                done(std::nullopt, "not an IP address: " + ip);
        });
        return ProbeHandle {[] {}};
    }
    auto op = std::make_shared<ProbeOp>(core, tcp::endpoint(address, port), std::move(pin), limits, std::move(done));
    op->start();
    std::weak_ptr<ProbeOp> weak = op;
    return ProbeHandle {[weak] {
        if (auto o = weak.lock())
            o->cancel();
    }};
}

void startPeerProbe(LinkCore &core, const std::string &host, std::uint16_t port, PeerPin pin, ProbeCallback done)
{
    // Registered like a stream, with no handle given out: closing the link cancels it, so that nothing
    // is reported afterwards and the link does not wait for the timeout.
    struct PeerProbe {
        std::shared_ptr<detail::StreamControl> control;
        ProbeHandle probe;
    };
    auto state = std::make_shared<PeerProbe>();
    std::weak_ptr<PeerProbe> weak = state;
    state->control = core.newControl([weak] {
        if (auto s = weak.lock(); s && s->probe.cancel)
            s->probe.cancel();
    });
    asio::post(core.io, [&core, state, host, port, pin = std::move(pin), done = std::move(done)]() mutable {
        if (state->control->isClosed())
            return;
        auto limit = core.config.limits.connectTimeout;
        state->probe = probeRecord(core, host, port, std::move(pin.certSha256), ProbeLimits {limit, limit},
            [state, done = std::move(done)](std::optional<LanDevice> device, std::optional<std::string> error) {
                state->control->finish([&] {
                    if (done)
                        done(std::move(device), std::move(error));
                });
            });
    });
}

} // namespace kivo::native
