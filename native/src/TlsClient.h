// What the link's outgoing connections share: a TLS connection with a watchdog, the end of a transfer for
// its caller, and the pace of its progress events.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "LinkCore.h"
#include "TlsSocket.h"

namespace kivo::native {

// One TLS connection with a watchdog: a fixed deadline until idle mode is switched on, afterwards a deadline
// that every byte moved pushes out.
class TlsClient : public std::enable_shared_from_this<TlsClient> {
public:
    using Clock = std::chrono::steady_clock;

    explicit TlsClient(LinkCore &core) : stream(core.io, core.clientTls), resolver_(core.io), timer_(core.io) { }

    // Connects and shakes hands; `done` gets an error, or nothing once the peer's certificate is known (and
    // matches `pin` when one is given).
    void open(const std::string &host, std::uint16_t port, std::chrono::milliseconds timeout, std::string pin,
        std::function<void(std::optional<std::string>)> done);
    void idleMode(std::chrono::milliseconds idle)
    {
        idle_ = idle;
        activity();
    }
    void activity()
    {
        if (idle_.count())
            deadline_ = Clock::now() + idle_;
    }
    void close();
    // Text for a failed operation: the watchdog's doing reads better than "Operation canceled".
    std::string describe(const boost::system::error_code &ec) const { return timedOut_ ? "timed out" : ec.message(); }

    TlsSocket stream;
    std::string peerCert;

private:
    void connect(const boost::asio::ip::tcp::endpoint &endpoint);
    void complete(std::optional<std::string> error);
    void armWatchdog();

    boost::asio::ip::tcp::resolver resolver_;
    boost::asio::steady_timer timer_;
    Clock::time_point deadline_;
    std::chrono::milliseconds idle_ {0};
    bool timedOut_ = false;
    std::string pin_;
    std::function<void(std::optional<std::string>)> done_;
};

// "404 Not Found: <the start of the body>".
std::string statusText(unsigned status, const std::string &body);

// Progress events of one transfer: the first at once, later ones at most about ten a second, so that
// progress costs the transfer nothing and never floods the caller's event loop. The final event (done) is
// the transfer's end, never held back.
class ProgressPacer {
public:
    bool due()
    {
        auto now = std::chrono::steady_clock::now();
        if (reported_ && now - last_ < kInterval)
            return false;
        reported_ = true;
        last_ = now;
        return true;
    }

private:
    static constexpr auto kInterval = std::chrono::milliseconds(100);
    bool reported_ = false;
    std::chrono::steady_clock::time_point last_ {};
};

// A transfer ends with its last event (done, with the error if any) and then its end callback, both as the
// stream's final callback so that a cancel in between silences them together.
template <class Event>
void finishTransfer(detail::StreamControl &control, const std::function<void(const Event &)> &onEvent,
    const EndCallback &onEnd, const Event &event, const std::optional<std::string> &error)
{
    control.finish([&] {
        if (onEvent)
            onEvent(event);
        if (onEnd)
            onEnd(error);
    });
}

} // namespace kivo::native
