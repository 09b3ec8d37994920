// Asking one address for its device record over TLS, as a subnet scan does.
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include "TlsClient.h"

namespace kivo::native {

namespace {

namespace http = boost::beast::http;
using boost::system::error_code;

// Limit for the connection phase only; it runs inside the total below, so a connect that takes 700
// ms leaves about 1300 ms for request and answer.
constexpr auto kProbeConnectTimeout = std::chrono::milliseconds(800);
constexpr auto kProbeTotalTimeout = std::chrono::milliseconds(2000);

// Runs connect, request and answer as a chain of callbacks. Each handler holds a shared reference,
// which keeps the operation alive, and each path that ends the chain goes through complete().
class RecordProbeOp : public std::enable_shared_from_this<RecordProbeOp> {
public:
    RecordProbeOp(
        LinkCore &core, std::string ip, std::uint16_t port, std::function<void(std::optional<LanDevice>)> done)
        : ip_(std::move(ip)),
          port_(port),
          done_(std::move(done)),
          client_(std::make_shared<TlsClient>(core)),
          timer_(core.io)
    { }

    void start()
    {
        // Armed before the connect so that it bounds the whole exchange. The weak reference keeps
        // a waiting timer from prolonging the operation's life.
        timer_.expires_after(kProbeTotalTimeout);
        timer_.async_wait([weak = weak_from_this()](error_code ec) {
            if (auto self = weak.lock(); self && !ec)
                self->client_->close();
        });
        client_->open(
            ip_, port_, kProbeConnectTimeout, "", [self = shared_from_this()](std::optional<std::string> error) {
                if (error)
                    return self->complete(std::nullopt);
                // Kept in a member because async_write only refers to the bytes, which must stay
                // in place until its handler runs.
                self->head_ = "GET /kivo/v1/info HTTP/1.1\r\nHost: " + self->ip_ + "\r\nConnection: close\r\n\r\n";
                asio::async_write(self->client_->stream, asio::buffer(self->head_), [self](error_code ec, std::size_t) {
                    if (ec)
                        return self->complete(std::nullopt);
                    // Both limits must be set before the read starts. A body over 4096 bytes ends
                    // it with an error, so the address counts as having no device.
                    self->parser_.header_limit(static_cast<std::uint32_t>(kMaxHeaderBytes));
                    self->parser_.body_limit(4096);
                    http::async_read(
                        self->client_->stream, self->buffer_, self->parser_, [self](error_code e, std::size_t) {
                            if (e || self->parser_.get().result_int() != 200)
                                return self->complete(std::nullopt);
                            self->complete(parseDeviceJson(self->parser_.get().body(), self->ip_, nullptr));
                        });
                });
            });
    }

    // Leaves done_ in place, so the callback can still run after a cancel.
    void cancel() { client_->close(); }

private:
    // Empties done_ before calling it, so a second completion finds nothing to call and the result
    // is reported at most once.
    void complete(std::optional<LanDevice> device)
    {
        timer_.cancel();
        client_->close();
        if (auto done = std::exchange(done_, nullptr))
            done(std::move(device));
    }

    std::string ip_;
    std::uint16_t port_;
    std::function<void(std::optional<LanDevice>)> done_;
    std::shared_ptr<TlsClient> client_;
    asio::steady_timer timer_;
    std::string head_;
    boost::beast::flat_buffer buffer_;
    http::response_parser<http::string_body> parser_;
};

} // namespace

ProbeHandle probeDevice(
    LinkCore &core, const std::string &ip, std::uint16_t port, std::function<void(std::optional<LanDevice>)> done)
{
    auto op = std::make_shared<RecordProbeOp>(core, ip, port, std::move(done));
    op->start();
    std::weak_ptr<RecordProbeOp> weak = op;
    // The handle holds a weak reference: pending handlers own the operation, and cancelling after
    // it has gone does nothing.
    return ProbeHandle {[weak] {
        if (auto o = weak.lock())
            o->cancel();
    }};
}

} // namespace kivo::native
