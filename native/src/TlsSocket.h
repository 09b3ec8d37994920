// TLS straight on the socket: OpenSSL reads and writes the file descriptor itself, and each operation
// moves as many records as the socket allows. asio::ssl::stream pumps every 16 KiB record through a
// memory BIO and a separate socket operation, which halves the throughput of large files.
#pragma once

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream_base.hpp>
#include <cerrno>
#include <string>
#include <utility>

#include "os/Net.h"

namespace kivo::native {

class TlsSocket {
public:
    using executor_type = boost::asio::ip::tcp::socket::executor_type;
    using error_code = boost::system::error_code;

    TlsSocket(boost::asio::ip::tcp::socket socket, boost::asio::ssl::context &ctx)
        : socket_(std::move(socket)), ssl_(SSL_new(ctx.native_handle()))
    { }
    TlsSocket(boost::asio::io_context &io, boost::asio::ssl::context &ctx)
        : socket_(io), ssl_(SSL_new(ctx.native_handle()))
    { }
    ~TlsSocket() { SSL_free(ssl_); }
    TlsSocket(const TlsSocket &) = delete;
    TlsSocket &operator=(const TlsSocket &) = delete;

    executor_type get_executor() { return socket_.get_executor(); }
    boost::asio::ip::tcp::socket &next_layer() { return socket_; }
    SSL *native_handle() { return ssl_; }

    template <class Handler> void async_handshake(boost::asio::ssl::stream_base::handshake_type type, Handler &&handler)
    {
        error_code ec;
        socket_.non_blocking(true, ec);
        if (ec || !attach()) {
            return complete(std::forward<Handler>(handler), ec ? ec : boost::asio::error::bad_descriptor);
        }
        SSL_set_read_ahead(ssl_, 1);
        // Read ahead fills a buffer of this size with as many records as have arrived: when the reader
        // falls behind, one recv takes a run of records instead of one each. Fewer, larger reads also
        // mean fewer window updates for the sender's side to process.
        SSL_set_default_read_buffer_len(ssl_, kReadBuffer);
        if (type == boost::asio::ssl::stream_base::client)
            SSL_set_connect_state(ssl_);
        else
            SSL_set_accept_state(ssl_);
        handshake(std::forward<Handler>(handler));
    }

    template <class MutableBuffers, class ReadHandler>
    auto async_read_some(const MutableBuffers &buffers, ReadHandler &&handler)
    {
        return boost::asio::async_initiate<ReadHandler, void(error_code, std::size_t)>(
            [this](auto h, const MutableBuffers &b) { read(firstBuffer(b), std::move(h)); }, handler, buffers);
    }

    template <class ConstBuffers, class WriteHandler>
    auto async_write_some(const ConstBuffers &buffers, WriteHandler &&handler)
    {
        return boost::asio::async_initiate<WriteHandler, void(error_code, std::size_t)>(
            [this](auto h, const ConstBuffers &b) { write(firstBuffer(b), std::move(h)); }, handler, buffers);
    }

    // Records on their way out. While a write gathers, the BIO appends to it instead of sending; while it
    // still holds unsent records, so does anything else OpenSSL writes, to keep the records in order.
    struct Outbox {
        os::SocketHandle fd {};
        bool gather = false;
        std::string pending;
        std::size_t sent = 0;
        std::size_t unsent() const { return pending.size() - sent; }
        void clear()
        {
            pending.clear(); // keeps its capacity for the next chunk
            sent = 0;
        }
    };

private:
    static constexpr std::size_t kReadBuffer = 512 * 1024;
    static constexpr std::size_t kGather = 256 * 1024;

    bool attach(); // gives OpenSSL the socket through a BIO that never raises SIGPIPE

    template <class Buffers> static auto firstBuffer(const Buffers &buffers)
    {
        for (auto it = boost::asio::buffer_sequence_begin(buffers); it != boost::asio::buffer_sequence_end(buffers);
             ++it)
            if (it->size())
                return *it;
        return *boost::asio::buffer_sequence_begin(buffers);
    }

    // What an OpenSSL failure means for the caller: wait for the socket, end of stream, or an error.
    enum class Next { read, write, eof, fail };
    Next classify(int result, error_code &ec)
    {
        switch (SSL_get_error(ssl_, result)) {
        case SSL_ERROR_WANT_READ:
            return Next::read;
        case SSL_ERROR_WANT_WRITE:
            return Next::write;
        case SSL_ERROR_ZERO_RETURN:
            return Next::eof;
        case SSL_ERROR_SYSCALL:
            if (errno == 0)
                return Next::eof;
            ec = error_code(errno, boost::system::system_category());
            return Next::fail;
        default: {
            unsigned long e = ERR_get_error();
            ec = error_code(static_cast<int>(e ? e : 1), boost::asio::error::get_ssl_category());
            return Next::fail;
        }
        }
    }

    template <class Handler, class... Args> void complete(Handler &&handler, Args... args)
    {
        boost::asio::post(
            socket_.get_executor(), [h = std::forward<Handler>(handler), args...]() mutable { h(args...); });
    }

    template <class Handler, class Retry> void waitThen(Next next, Handler &&handler, Retry retry)
    {
        auto what
            = next == Next::read ? boost::asio::ip::tcp::socket::wait_read : boost::asio::ip::tcp::socket::wait_write;
        socket_.async_wait(what, [h = std::forward<Handler>(handler), retry](error_code ec) mutable {
            if (ec)
                return h(ec);
            retry(std::move(h));
        });
    }

    template <class Handler> void handshake(Handler &&handler)
    {
        ERR_clear_error();
        errno = 0;
        int r = SSL_do_handshake(ssl_);
        if (r == 1)
            return complete(std::forward<Handler>(handler), error_code());
        error_code ec;
        Next next = classify(r, ec);
        if (next == Next::eof)
            return complete(std::forward<Handler>(handler), error_code(boost::asio::error::eof));
        if (next == Next::fail)
            return complete(std::forward<Handler>(handler), ec);
        waitThen(next, std::forward<Handler>(handler), [this](auto h) { handshake(std::move(h)); });
    }

    // Takes every record already readable, up to the buffer's size, before completing.
    template <class Handler> void read(boost::asio::mutable_buffer buffer, Handler &&handler)
    {
        auto *data = static_cast<char *>(buffer.data());
        std::size_t total = 0;
        while (total < buffer.size()) {
            std::size_t n = 0;
            ERR_clear_error();
            errno = 0;
            int r = SSL_read_ex(ssl_, data + total, buffer.size() - total, &n);
            if (r == 1) {
                total += n;
                continue;
            }
            error_code ec;
            Next next = classify(r, ec);
            if (total)
                break; // report what arrived; the error shows again on the next read
            if (next == Next::eof)
                return complete(std::forward<Handler>(handler), error_code(boost::asio::error::eof), std::size_t(0));
            if (next == Next::fail)
                return complete(std::forward<Handler>(handler), ec, std::size_t(0));
            return socket_.async_wait(
                next == Next::read ? boost::asio::ip::tcp::socket::wait_read : boost::asio::ip::tcp::socket::wait_write,
                [this, buffer, h = std::forward<Handler>(handler)](error_code e) mutable {
                    if (e)
                        return h(e, std::size_t(0));
                    read(buffer, std::move(h));
                });
        }
        complete(std::forward<Handler>(handler), error_code(), total);
    }

    // Encrypts up to kGather bytes into the outbox, then sends the records in as few calls as the socket
    // takes them: one send per 16 KiB record costs a large file some 65,000 system calls a gigabyte.
    template <class Handler> void write(boost::asio::const_buffer buffer, Handler &&handler)
    {
        auto *data = static_cast<const char *>(buffer.data());
        std::size_t total = 0;
        error_code ec;
        Next next = Next::write;
        out_.gather = true;
        while (total < buffer.size() && out_.pending.size() < kGather) {
            std::size_t n = 0;
            ERR_clear_error();
            errno = 0;
            int r = SSL_write_ex(ssl_, data + total, std::min(buffer.size() - total, kGather), &n);
            if (r == 1) {
                total += n;
                continue;
            }
            next = classify(r, ec);
            break;
        }
        out_.gather = false;
        if (total || out_.unsent())
            return flush(total, std::forward<Handler>(handler));
        if (next == Next::eof)
            return complete(
                std::forward<Handler>(handler), error_code(boost::asio::error::broken_pipe), std::size_t(0));
        if (next == Next::fail)
            return complete(std::forward<Handler>(handler), ec, std::size_t(0));
        socket_.async_wait(
            next == Next::read ? boost::asio::ip::tcp::socket::wait_read : boost::asio::ip::tcp::socket::wait_write,
            [this, buffer, h = std::forward<Handler>(handler)](error_code e) mutable {
                if (e)
                    return h(e, std::size_t(0));
                write(buffer, std::move(h));
            });
    }

    // Sends what the outbox holds, then reports `total` bytes of the caller's buffer written.
    template <class Handler> void flush(std::size_t total, Handler &&handler)
    {
        while (out_.unsent()) {
            auto n = os::sendSome(socket_.native_handle(), out_.pending.data() + out_.sent, out_.unsent());
            if (n > 0) {
                out_.sent += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return socket_.async_wait(boost::asio::ip::tcp::socket::wait_write,
                    [this, total, h = std::forward<Handler>(handler)](error_code e) mutable {
                        if (e)
                            return h(e, std::size_t(0));
                        flush(total, std::move(h));
                    });
            error_code ec(n < 0 ? errno : EPIPE, boost::system::system_category());
            out_.clear();
            return complete(std::forward<Handler>(handler), ec, std::size_t(0));
        }
        out_.clear();
        complete(std::forward<Handler>(handler), error_code(), total);
    }

    boost::asio::ip::tcp::socket socket_;
    SSL *ssl_;
    Outbox out_;
};

} // namespace kivo::native
