// Outgoing connections: pushing a file, fetching an offer, and asking an address for its device record.
#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <chrono>
#include <limits>

#include "LinkCore.h"
#include "TlsSocket.h"
#include "Util.h"

namespace kivo::native {

namespace {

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

using tcp = asio::ip::tcp;
using TlsStream = TlsSocket;
using Clock = std::chrono::steady_clock;
namespace http = boost::beast::http;
using boost::system::error_code;

// Limits unforced progress events to about ten a second, however fast the chunks go by.
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

// One TLS connection with a watchdog: a fixed deadline until idle mode is switched on, afterwards a
// deadline that every byte moved pushes out.
class TlsClient : public std::enable_shared_from_this<TlsClient> {
public:
    explicit TlsClient(LinkCore &core)
        : stream(core.io, core.clientTls), core_(core), resolver_(core.io), timer_(core.io)
    { }

    // Resolves if needed, connects, shakes hands and checks the pin, all under the one timeout,
    // then reports through done: nullopt for a usable connection, otherwise the error text. The
    // object must already be owned by a shared_ptr, because the handlers keep it alive through
    // shared_from_this().
    void open(const std::string &host, std::uint16_t port, std::chrono::milliseconds timeout, std::string pin,
        std::function<void(std::optional<std::string>)> done)
    {
        // Set before armWatchdog(), which takes its expiry from deadline_.
        deadline_ = Clock::now() + timeout;
        armWatchdog();
        done_ = std::move(done);
        // The digest comparison in connect() is exact, so the pin's letter case is evened out
        // here.
        pin_ = util::toLower(std::move(pin));
        error_code ec;
        auto address = asio::ip::make_address(host, ec);
        // A literal IP address needs no lookup. With a host name, only the first address the
        // resolver returns is tried.
        if (!ec)
            return connect(tcp::endpoint(address, port));
        resolver_.async_resolve(
            host, std::to_string(port), [self = shared_from_this()](error_code e, tcp::resolver::results_type results) {
                if (e || results.empty())
                    return self->complete("cannot resolve host: " + e.message());
                self->connect(*results.begin());
            });
    }

    // Until this is called the deadline from open() stays in force, even on a connection that is
    // busy. Callers switch over as soon as open() succeeds, so that a long transfer is judged by
    // its pauses and not by its length.
    void idleMode(std::chrono::milliseconds idle)
    {
        idle_ = idle;
        activity();
    }
    void activity()
    {
        // A zero idle_ means idle mode is off, and the fixed deadline must not move. The timer
        // itself is not touched here: it fires at its old expiry and armWatchdog() then looks at
        // the new deadline.
        if (idle_.count())
            deadline_ = Clock::now() + idle_;
    }
    // Drops the socket beneath TLS without a TLS shutdown. Pending operations do not vanish: their
    // handlers still run, with an error, and that is how the owning operation gets to its own end.
    // Calling it again does no harm, since errors are ignored.
    void close()
    {
        error_code ignored;
        stream.next_layer().close(ignored);
        resolver_.cancel();
        timer_.cancel();
    }
    // Text for a failed operation: the watchdog's doing reads better than "Operation canceled".
    std::string describe(const error_code &ec) const { return timedOut_ ? "timed out" : ec.message(); }

    TlsStream stream;
    std::string peerCert;

private:
    void connect(const tcp::endpoint &endpoint)
    {
        stream.next_layer().async_connect(endpoint, [self = shared_from_this()](error_code ec) {
            if (ec)
                return self->complete("cannot connect: " + self->describe(ec));
            error_code ignored;
            // Only a matter of latency, so a failure to set it does not end the connection.
            self->stream.next_layer().set_option(tcp::no_delay(true), ignored);
            self->stream.async_handshake(asio::ssl::stream_base::client, [self](error_code e) {
                if (e)
                    return self->complete("TLS handshake failed: " + self->describe(e));
                // Stored before the pin is checked, so that the final event can show the peer's
                // digest even when it did not match.
                self->peerCert = peerCertSha256(self->stream.native_handle());
                // An empty pin skips the comparison; the digest is then only reported.
                if (!self->pin_.empty() && self->pin_ != self->peerCert)
                    return self->complete("peer certificate " + self->peerCert + " does not match the pinned digest");
                self->complete(std::nullopt);
            });
        });
    }

    // Ends open(). On an error the connection is closed before the caller hears of it; on success
    // it stays open, with the watchdog still running.
    void complete(std::optional<std::string> error)
    {
        // The callback holds the operation, which in turn holds this client. Moving it into a
        // local breaks that circle once the call is over, and lets done start another step without
        // touching done_.
        auto done = std::move(done_);
        if (error)
            close();
        if (done)
            done(std::move(error));
    }

    // Waits for the current deadline and looks again when the timer fires. With an idle time of 30
    // s and the last activity at second 20, a timer set for second 30 finds the deadline at 50,
    // closes nothing and waits again until 50. This spares resetting the timer for every chunk.
    void armWatchdog()
    {
        timer_.expires_at(deadline_);
        // A weak pointer, so that the waiting timer does not keep a finished client alive. An
        // error code here means close() cancelled the wait.
        timer_.async_wait([weak = weak_from_this()](error_code ec) {
            auto self = weak.lock();
            if (ec || !self)
                return;
            if (Clock::now() >= self->deadline_) {
                // Must be set before close(): the handlers that the close wakes up ask describe(),
                // which would otherwise report a plain cancellation.
                self->timedOut_ = true;
                return self->close();
            }
            self->armWatchdog();
        });
    }

    LinkCore &core_;
    tcp::resolver resolver_;
    asio::steady_timer timer_;
    Clock::time_point deadline_;
    // Zero until idleMode() is called.
    std::chrono::milliseconds idle_ {0};
    bool timedOut_ = false;
    std::string pin_;
    std::function<void(std::optional<std::string>)> done_;
};

// Builds text such as "404 Not Found: no such offer". The body comes from the peer, so at most its
// first 200 bytes are taken into the message.
std::string statusText(unsigned status, const std::string &body)
{
    std::string text
        = std::to_string(status) + " " + std::string(http::obsolete_reason(static_cast<http::status>(status)));
    if (!body.empty())
        text += ": " + body.substr(0, 200);
    return text;
}

// --- push ------------------------------------------------------------------------------------------------

class SendOp : public std::enable_shared_from_this<SendOp> {
public:
    SendOp(LinkCore &core, std::string host, std::uint16_t port, std::string alias, std::string fingerprint,
        std::filesystem::path path, std::function<void(const SendEvent &)> onEvent, EndCallback onEnd, PeerPin pin)
        : core_(core),
          host_(std::move(host)),
          port_(port),
          alias_(std::move(alias)),
          fingerprint_(std::move(fingerprint)),
          path_(std::move(path)),
          onEvent_(std::move(onEvent)),
          onEnd_(std::move(onEnd)),
          pin_(std::move(pin)),
          client_(std::make_shared<TlsClient>(core))
    { }

    // Handlers hold the operation through shared_from_this(), so the file is closed only after the
    // last of them has let go of it.
    ~SendOp()
    {
        if (fd_ != os::kNoFile)
            os::closeFile(fd_);
    }

    // Must be set before start(), which may already end in finish() and use it.
    std::shared_ptr<detail::StreamControl> control;

    // Opens and checks the file before connecting, so an unreadable path fails without any network
    // traffic.
    void start()
    {
        // The host goes into the Host header unescaped, so its form is checked first.
        if (!util::isToken(host_))
            return finish("malformed host");
        fd_ = os::openForReading(path_);
        auto st = fd_ == os::kNoFile ? std::nullopt : os::stamp(fd_);
        // Directories and other things that are not regular files are turned down too. The
        // system's error text is added only when the open itself failed.
        if (!st || !st->regular)
            return finish("cannot read " + path_.string() + (fd_ == os::kNoFile ? ": " + util::errnoText(errno) : ""));
        // This size becomes the Content-Length and is fixed from here on: bytes appended to the
        // file later are not sent, and a file that shrinks ends the transfer in sendBody().
        total_ = st->size;
        os::adviseSequential(fd_);
        client_->open(host_, port_, core_.config.limits.connectTimeout, pin_.certSha256,
            [self = shared_from_this()](std::optional<std::string> error) {
                if (error)
                    return self->finish(*error);
                self->client_->idleMode(self->core_.config.limits.idleTimeout);
                // Forced, so that the caller gets the total and the peer's certificate digest
                // before the first chunk has gone out.
                self->progress(true);
                self->sendHeader();
            });
    }

    // Reports nothing itself. The operation that was pending fails, and its handler leads to
    // finish().
    void stop() { client_->close(); }

private:
    void sendHeader()
    {
        // Kept in a member because async_write needs the bytes until its handler runs. File name,
        // alias and fingerprint are percent-encoded, so no character in them can break the header
        // lines, and only the last part of the path is sent.
        head_ = "POST /kivo/v1/push HTTP/1.1\r\nHost: " + host_ + "\r\nContent-Type: application/octet-stream"
            + "\r\nContent-Length: " + std::to_string(total_) + "\r\nX-Kivo-File-Name: "
            + util::percentEncode(path_.filename().string()) + "\r\nX-Kivo-Alias: " + util::percentEncode(alias_)
            + "\r\nX-Kivo-Fingerprint: " + util::percentEncode(fingerprint_) + "\r\nConnection: close\r\n\r\n";
        asio::async_write(
            client_->stream, asio::buffer(head_), [self = shared_from_this()](error_code ec, std::size_t) {
                if (ec)
                    return self->writeFailed(ec);
                self->chunk_.resize(kIoChunk);
                self->sendBody();
            });
    }

    // Sends one chunk and calls itself again from the write handler. With a single write under way
    // at a time, chunk_ can be reused. An empty file goes straight to the response.
    void sendBody()
    {
        if (sent_ >= total_)
            return readResponse(false);
        auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kIoChunk, total_ - sent_));
        // May return less than asked for; the loop simply goes on from the new sent_.
        std::int64_t n = os::readAt(fd_, chunk_.data(), want, sent_);
        // Zero means the file ended before total_. The announced Content-Length can then no longer
        // be met, so the connection is dropped. finish() does not close the client in this class,
        // so each path that leads there has to have done it.
        if (n <= 0) {
            client_->close();
            return finish("cannot read " + path_.string() + " (file shrank or read error)");
        }
        asio::async_write(client_->stream, asio::buffer(chunk_.data(), static_cast<std::size_t>(n)),
            [self = shared_from_this()](error_code ec, std::size_t written) {
                if (ec)
                    return self->writeFailed(ec);
                // Counted once per chunk: a whole chunk has to go out within the idle time.
                self->client_->activity();
                self->sent_ += written;
                self->progress(false);
                self->sendBody();
            });
    }

    // The receiver may have refused the file with an answer (full disk, say) before hanging up; that
    // answer says more than the broken pipe.
    void writeFailed(const error_code &ec)
    {
        // Composed now, while the cause is at hand, and used only if the receiver left no readable
        // answer. It reads like "connection lost after 300 of 1000 bytes: Broken pipe".
        writeError_ = "connection lost after " + std::to_string(sent_) + " of " + std::to_string(total_)
            + " bytes: " + client_->describe(ec);
        readResponse(true);
    }

    // Waits for the receiver's verdict, either after the last byte or after a failed write
    // (afterError). The idle deadline still applies and runs from the last chunk written.
    void readResponse(bool afterError)
    {
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(kMaxHeaderBytes));
        // Enough for an error text; a longer body makes the read fail.
        parser_->body_limit(64 * 1024);
        http::async_read(
            client_->stream, buffer_, *parser_, [self = shared_from_this(), afterError](error_code ec, std::size_t) {
                self->client_->close();
                // After a failed write the write error is the real cause, so it takes precedence
                // over the failure to read an answer.
                if (ec)
                    return self->finish(
                        afterError ? self->writeError_ : "no answer from the receiver: " + self->client_->describe(ec));
                auto &res = self->parser_->get();
                // A 200 counts as success only when the whole file was written before it.
                if (res.result_int() == 200 && !afterError)
                    return self->finish(std::nullopt);
                self->finish("receiver refused the file: " + statusText(res.result_int(), res.body()));
            });
    }

    // Unless forced, drops events that come too soon: with one sent at 0 ms, a chunk at 40 ms is
    // silent and one at 120 ms is reported. The final event does not pass through here, so the
    // last bytes are not lost to the interval.
    void progress(bool force)
    {
        auto now = Clock::now();
        if (!force && now - lastProgress_ < kProgressInterval)
            return;
        lastProgress_ = now;
        SendEvent e {sent_, total_, false, std::nullopt, client_->peerCert};
        control->deliver([&] {
            if (onEvent_)
                onEvent_(e);
        });
    }

    // Reports the final counts with done set. The connection must be closed by the time this is
    // called.
    void finish(std::optional<std::string> error)
    {
        finishTransfer(*control, onEvent_, onEnd_, SendEvent {sent_, total_, true, error, client_->peerCert}, error);
    }

    LinkCore &core_;
    std::string host_;
    std::uint16_t port_;
    std::string alias_, fingerprint_;
    std::filesystem::path path_;
    std::function<void(const SendEvent &)> onEvent_;
    EndCallback onEnd_;
    PeerPin pin_;
    std::shared_ptr<TlsClient> client_;
    os::FileHandle fd_ = os::kNoFile;
    // sent_ counts chunks that were written completely, so a chunk that failed halfway is not
    // included.
    std::uint64_t total_ = 0, sent_ = 0;
    std::string head_, writeError_;
    std::vector<char> chunk_;
    boost::beast::flat_buffer buffer_;
    std::optional<http::response_parser<http::string_body>> parser_;
    Clock::time_point lastProgress_ {};
};

// --- download --------------------------------------------------------------------------------------------

class DownloadOp : public std::enable_shared_from_this<DownloadOp> {
public:
    DownloadOp(LinkCore &core, std::string host, std::uint16_t port, std::string id, std::string token,
        std::uint64_t size, std::string sha256, std::filesystem::path savePath,
        std::function<void(const DownloadEvent &)> onEvent, EndCallback onEnd, PeerPin pin)
        : core_(core),
          host_(std::move(host)),
          port_(port),
          id_(std::move(id)),
          token_(std::move(token)),
          size_(size),
          expectedSha_(util::toLower(std::move(sha256))),
          savePath_(std::move(savePath)),
          onEvent_(std::move(onEvent)),
          onEnd_(std::move(onEnd)),
          pin_(std::move(pin)),
          client_(std::make_shared<TlsClient>(core)),
          sha_(std::make_unique<util::Sha256>())
    {
        // "a.zip" is received as "a.zip.part" in the same directory, which keeps the final step a
        // plain rename.
        partPath_ = savePath_;
        partPath_ += ".part";
    }

    // Closes the .part unless complete() has handed it to the disk worker, which closes it itself.
    ~DownloadOp()
    {
        if (fd_ != os::kNoFile)
            os::closeFile(fd_);
    }

    std::shared_ptr<detail::StreamControl> control;
    // Set by stop(); work on other threads gives up when it sees it.
    std::atomic<bool> cancelled {false};

    // Checks the arguments, takes the .part for itself, works out how much of it to keep, and
    // hashes that prefix before connecting. The digest must cover the whole file, including bytes
    // fetched by an earlier attempt.
    void start()
    {
        if (savePath_.empty() || !savePath_.has_filename())
            return finish("no file to save to");
        if (id_.empty() || token_.empty())
            return finish("offer id or token missing");
        // Both come from a peer's message and end up in the request header.
        if (!util::isToken(id_) || !util::isToken(token_) || !util::isToken(host_))
            return finish("malformed host, offer id or token");
        // Saves a pointless download. The file may still appear later, which the rename at the end
        // has to deal with.
        if (std::filesystem::exists(savePath_))
            return finish(savePath_.string() + " already exists; not replacing it");
        // An existing .part is opened with its contents, since its size decides where the download
        // resumes.
        fd_ = os::openOrCreateNoFollow(partPath_);
        auto st = fd_ == os::kNoFile ? std::nullopt : os::stamp(fd_);
        if (!st)
            return finish("cannot write " + partPath_.string() + ": " + util::errnoText(errno));
        // Two downloads into one .part would interleave their bytes.
        if (!os::tryLock(fd_)) {
            // fd_ is cleared before finish(), which would otherwise remove a .part that is still
            // empty, and this one belongs to the other download.
            os::closeFile(std::exchange(fd_, os::kNoFile));
            return finish(partPath_.string() + " is being written by another download");
        }
        auto partSize = st->size;
        // A complete .part is fetched again from its last byte: that asks the server, so a withdrawn offer
        // or a wrong token is still noticed, and the whole content is still verified.
        received_ = size_ == 0 ? 0 : std::min<std::uint64_t>(partSize, size_ - 1);
        // Cuts off what will be fetched again. For an offer of 1000 bytes, a .part of 400 is kept
        // as it is, while one of 1000 or 1500 is cut to 999. For an empty offer everything goes.
        if (partSize != received_ && !os::truncate(fd_, received_))
            return finish("cannot write " + partPath_.string() + ": " + util::errnoText(errno));
        if (received_ == 0)
            return connect();
        // The kept prefix is hashed off the I/O thread: it may be gigabytes.
        asio::post(core_.worker, [self = shared_from_this()] {
            // Leaves sha_ in the state it would have after receiving those bytes, so later blocks
            // just continue it. The callback lets a stop or a shutdown break off the reading.
            bool ok = util::hashFilePrefix(
                self->fd_, self->received_, *self->sha_, [&] { return self->cancelled || self->core_.stopping; });
            asio::post(self->core_.io, [self, ok] {
                if (!ok)
                    return self->finish("cannot read " + self->partPath_.string());
                self->connect();
            });
        });
    }

    void stop()
    {
        // Set before the close, and atomic because the prefix hashing and syncAndRename() read it
        // on other threads.
        cancelled = true;
        client_->close();
    }

private:
    void connect()
    {
        // A stop during the prefix hashing closed a client that had not been opened yet, which by
        // itself would not keep open() from connecting now.
        if (control->isClosed())
            return;
        client_->open(host_, port_, core_.config.limits.connectTimeout, pin_.certSha256,
            [self = shared_from_this()](std::optional<std::string> error) {
                if (error)
                    return self->finish(*error);
                self->client_->idleMode(self->core_.config.limits.idleTimeout);
                // For a resumed download this first event already shows the bytes kept from
                // before.
                self->progress(true);
                self->sendRequest();
            });
    }

    // Asks for the missing part only. With 400 bytes kept the header says "bytes=400-", meaning
    // from offset 400 to the end; with none kept there is no Range line and the whole file is
    // expected.
    void sendRequest()
    {
        head_ = "GET /kivo/v1/offers/" + util::percentEncode(id_) + " HTTP/1.1\r\nHost: " + host_
            + "\r\nAuthorization: Bearer " + token_ + "\r\n";
        if (received_ > 0)
            head_ += "Range: bytes=" + std::to_string(received_) + "-\r\n";
        head_ += "Connection: close\r\n\r\n";
        asio::async_write(
            client_->stream, asio::buffer(head_), [self = shared_from_this()](error_code ec, std::size_t) {
                if (ec)
                    return self->finish("cannot send the request: " + self->client_->describe(ec));
                self->parser_.emplace();
                self->parser_->header_limit(static_cast<std::uint32_t>(kMaxHeaderBytes));
                // The parser checks Content-Length against its limit, and its default would turn
                // away large files. onHeader() holds the length against the expected size instead.
                self->parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
                // Only the header goes through the parser. The body is read directly from the
                // stream into the operation's own buffers.
                http::async_read_header(
                    self->client_->stream, self->buffer_, *self->parser_, [self](error_code e, std::size_t) {
                        if (e)
                            return self->finish("no answer from the offering device: " + self->client_->describe(e));
                        self->onHeader();
                    });
            });
    }

    // Decides whether the answer fits what was asked for, before any of its body reaches the
    // .part. The order matters: a restart from zero has to be settled before the total is worked
    // out.
    void onHeader()
    {
        auto &res = parser_->get();
        unsigned status = res.result_int();
        // Passed on in the final event, so the caller can tell an offer that is gone from a
        // failure worth retrying.
        offerGone_ = status == 404 || status == 410;
        if (status == 404)
            return finish("offer not found or token rejected (404)");
        if (status == 410)
            return finish("offer no longer available on the offering device (410)");
        if (status == 416)
            return finish("offer is smaller than expected (416)");
        if (status != 200 && status != 206)
            return finish("offering device answered " + statusText(status, ""));
        // The size check below and the end of the body both rest on a known length.
        auto length = parser_->content_length();
        if (!length)
            return finish("answer without Content-Length");
        std::string serverSha = util::toLower(std::string(res["X-Kivo-Sha256"]));
        // Contradicting digests make the download pointless, so it ends here without fetching the
        // body, and the kept prefix is dropped as well.
        if (!expectedSha_.empty() && !serverSha.empty() && serverSha != expectedSha_)
            return discardAndFinish("SHA-256 mismatch: the offered file has digest " + serverSha);
        // Without a digest from the caller, the offering device's own still guards a resumed file.
        if (expectedSha_.empty() && util::isHex(serverSha, 64))
            expectedSha_ = serverSha;
        // Example: 400 of 1000 bytes were kept, but the answer is a 200 with all 1000. The file,
        // the count and the hash all go back to zero together; otherwise the total below would
        // come to 1400.
        if (status == 200 && received_ > 0) {
            // The server sent the whole file after all: start over.
            if (!os::truncate(fd_, 0))
                return finish("cannot write " + partPath_.string());
            received_ = 0;
            sha_ = std::make_unique<util::Sha256>();
        }
        // What is kept plus what is coming: 400 + 600 = 1000 for a resumed file. The fitting
        // Content-Range is "bytes 400-999/1000", which starts at received_ and whose last offset
        // is one less than the total.
        std::uint64_t total = received_ + *length;
        if (status == 206) {
            unsigned long long a = 0, b = 0, t = 0;
            std::string range(res[http::field::content_range]);
            if (std::sscanf(range.c_str(), "bytes %llu-%llu/%llu", &a, &b, &t) != 3 || a != received_ || b + 1 != t
                || b + 1 != total)
                return finish("malformed Content-Range: " + range);
        }
        // The total has to match the expected size exactly. On a mismatch the .part keeps its
        // contents.
        if (total > size_)
            return finish("offer is larger than expected (" + std::to_string(total) + " bytes, expected "
                + std::to_string(size_) + ")");
        if (total < size_)
            return finish("offer is smaller than expected (" + std::to_string(total) + " bytes, expected "
                + std::to_string(size_) + ")");
        writeback_.emplace(core_, fd_);
        auto leftover = buffer_.data();
        // Reading the header may have pulled in the start of the body. Those bytes will not come
        // from the stream again, so they are stored first, limited to what is still missing.
        auto take = static_cast<std::size_t>(std::min<std::uint64_t>(leftover.size(), size_ - received_));
        // On failure store() has already called finish(), so there is nothing left to report.
        if (take && !store(static_cast<const char *>(leftover.data()), take))
            return;
        buffer_.consume(buffer_.size());
        // Allocated only now, so a refused request costs no buffer memory.
        for (int i = 0; i < kBuffers; ++i) {
            buffers_[i].resize(kIoChunk);
            free_.push_back(i);
        }
        readBody();
    }

    // Appends to the .part and hashes, on the I/O thread: for the few bytes that come with the header.
    bool store(const char *data, std::size_t size)
    {
        sha_->update(data, size);
        if (int err = util::writeAt(fd_, data, size, received_)) {
            finish("cannot write " + partPath_.string() + ": " + util::errnoText(err));
            return false;
        }
        received_ += size;
        if (writeback_)
            writeback_->advance(received_);
        return true;
    }

    // Receiving, writing and hashing overlap: while the worker writes one buffer to the .part and hashes
    // it, the I/O thread fills the next. The worker runs its tasks in order, so the digest sees the bytes in
    // file order; and a disk that holds up a write holds up this download alone, not the I/O thread.
    void readBody()
    {
        // Both the read handler and the worker's completions come through here, and either may
        // arrive after the download has ended.
        if (finished_)
            return;
        if (failure_) {
            // The bytes that did arrive go to the .part first, for the next attempt to resume from.
            if (storing_ == 0)
                finish(*failure_);
            // With blocks still on the worker, its last completion calls readBody() again and the
            // failure is reported then.
            return;
        }
        // Everything has arrived, but the digest is complete only when the worker has hashed its
        // last block. An empty offer gets here at once.
        if (received_ >= size_) {
            if (storing_ == 0)
                complete();
            return;
        }
        // All buffers are waiting for the disk. Not reading lets the sender slow down; the next
        // completion sees stalled_ and starts reading again.
        if (free_.empty()) {
            stalled_ = true;
            return;
        }
        int b = free_.back();
        free_.pop_back();
        // Never asks for more than the file still lacks, so bytes beyond the expected size are not
        // read into the buffers.
        auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kIoChunk, size_ - received_));
        asio::async_read(client_->stream, asio::buffer(buffers_[b].data(), want),
            [self = shared_from_this(), b](error_code ec, std::size_t n) {
                if (self->finished_)
                    return;
                // A read that fails may still have delivered bytes. They are stored too, so a
                // later attempt can resume after them.
                if (n)
                    self->storeLater(b, n);
                else
                    self->free_.push_back(b);
                // The first failure is kept. storeLater() has already added n, so the text counts
                // the bytes that came with the error.
                if (ec && !self->failure_)
                    self->failure_ = "connection lost after " + std::to_string(self->received_) + " of "
                        + std::to_string(self->size_) + " bytes: " + self->client_->describe(ec);
                if (!ec) {
                    self->client_->activity();
                    self->progress(false);
                }
                self->readBody();
            });
    }

    // Hands a filled buffer to the worker. It must not go back to free_ until the completion runs,
    // or the next read would overwrite bytes that are still being written.
    void storeLater(int b, std::size_t n)
    {
        ++storing_;
        // The offset is fixed here because received_ moves on at once: with 400 received and n =
        // 100, this block goes to 400 and the next one to 500.
        auto offset = received_;
        received_ += n;
        asio::post(core_.worker, [self = shared_from_this(), b, n, offset] {
            int err = util::writeAt(self->fd_, self->buffers_[b].data(), n, offset);
            if (!err)
                self->sha_->update(self->buffers_[b].data(), n);
            // storing_, free_, failure_ and stalled_ are changed only on the I/O thread, which is
            // why they need no lock.
            asio::post(self->core_.io, [self, b, n, offset, err] {
                --self->storing_;
                self->free_.push_back(b);
                if (err && !self->failure_)
                    self->failure_ = "cannot write " + self->partPath_.string() + ": " + util::errnoText(err);
                if (!err)
                    self->writeback_->advance(offset + n);
                // In other states a read is already under way, and calling readBody() would start
                // a second one on the same stream.
                if (self->stalled_ || self->failure_ || self->received_ >= self->size_) {
                    self->stalled_ = false;
                    self->readBody();
                }
            });
        });
    }

    // Called only when no block is on the worker, so the hash and the file are free to use here.
    // Without an expected digest from either side there is nothing to compare with.
    void complete()
    {
        client_->close();
        std::string digest = sha_->finishHex();
        if (!expectedSha_.empty() && digest != expectedSha_)
            return discardAndFinish("SHA-256 mismatch: received " + digest + ", expected " + expectedSha_);
        // The sync may take seconds on a slow disk: it runs on the disk worker, not on the I/O thread that
        // every other transfer needs.
        asio::post(core_.diskWorker, [self = shared_from_this(), fd = std::exchange(fd_, os::kNoFile)] {
            // The lambda now owns the handle and fd_ is empty, so neither finish() nor the
            // destructor touches it. An error from here on therefore leaves the .part in place.
            auto error = self->syncAndRename(fd);
            asio::post(self->core_.io, [self, error] {
                if (!error)
                    self->savedPath_ = os::pathToUtf8(self->savePath_);
                self->finish(error);
            });
        });
    }

    // On the disk worker. On disk before it gets its final name: a crash must not leave a complete-looking
    // file that is not. A cancelled download is not renamed: its caller no longer hears of it, and the
    // complete .part lets a later attempt finish at once.
    std::optional<std::string> syncAndRename(os::FileHandle fd) const
    {
        bool synced = util::flushToDisk(fd);
        // Saved because closing the file may overwrite errno.
        int syncErr = errno;
        // The close stands first in the condition so that it also runs when the sync failed. If
        // both fail, the sync's error is the one reported.
        if (!os::closeFile(fd) || !synced)
            return "cannot write " + partPath_.string() + ": " + util::errnoText(synced ? errno : syncErr);
        if (cancelled)
            return "cancelled";
        // The check in start() may be long out of date by now, so the rename must not replace a
        // file that has appeared since.
        if (!util::renameNoReplace(partPath_, savePath_))
            return "cannot rename to " + savePath_.string() + ": " + util::errnoText(errno);
        return std::nullopt;
    }

    // The data on disk cannot be right, so a later attempt must not resume from it.
    void discardAndFinish(const std::string &error)
    {
        // Emptying the file also makes finish() remove it, since it deletes a .part of size zero.
        if (fd_ != os::kNoFile && os::truncate(fd_, 0))
            received_ = 0;
        finish(error);
    }

    // received_ includes blocks still waiting on the worker, so an event can run slightly ahead of
    // what is in the .part.
    void progress(bool force)
    {
        auto now = Clock::now();
        if (!force && now - lastProgress_ < kProgressInterval)
            return;
        lastProgress_ = now;
        DownloadEvent e {received_, size_, false, std::nullopt, std::nullopt, client_->peerCert};
        control->deliver([&] {
            if (onEvent_)
                onEvent_(e);
        });
    }

    void finish(std::optional<std::string> error)
    {
        // Set first: a pending read or worker completion may still call back, and must neither go
        // on nor finish a second time.
        finished_ = true;
        client_->close();
        if (error && fd_ != os::kNoFile) {
            // An empty .part would only block the name.
            if (auto st = os::stamp(fd_); st && st->size == 0)
                os::removeFile(partPath_);
        }
        finishTransfer(*control, onEvent_, onEnd_,
            DownloadEvent {
                received_, size_, true, error, error ? std::nullopt : savedPath_, client_->peerCert, offerGone_},
            error);
    }

    LinkCore &core_;
    std::string host_;
    std::uint16_t port_;
    std::string id_, token_;
    std::uint64_t size_;
    // Lower case; empty if the caller gave none, until the offering device names a valid one.
    std::string expectedSha_;
    bool offerGone_ = false;
    std::filesystem::path savePath_, partPath_;
    std::function<void(const DownloadEvent &)> onEvent_;
    EndCallback onEnd_;
    PeerPin pin_;
    std::shared_ptr<TlsClient> client_;
    // Used by one thread at a time: the worker while blocks are on it, the I/O thread before the
    // first block and after the last.
    std::unique_ptr<util::Sha256> sha_;
    os::FileHandle fd_ = os::kNoFile;
    std::optional<EarlyWriteback> writeback_;
    // Offset of the next byte to receive, not a count of bytes already written.
    std::uint64_t received_ = 0;
    std::optional<std::string> savedPath_;
    std::string head_;
    static constexpr int kBuffers = 4;
    std::array<std::vector<char>, kBuffers> buffers_;
    // Indices into buffers_ that are neither being read into nor on the worker.
    std::vector<int> free_;
    int storing_ = 0; // buffers on the worker
    std::optional<std::string> failure_; // ends the download once the buffers on the worker are stored
    // No read is pending because free_ was empty.
    bool stalled_ = false;
    bool finished_ = false;
    boost::beast::flat_buffer buffer_;
    std::optional<http::response_parser<http::empty_body>> parser_;
    Clock::time_point lastProgress_ {};
};

// --- probe -----------------------------------------------------------------------------------------------

constexpr auto kProbeConnectTimeout = std::chrono::milliseconds(800);
constexpr auto kProbeTotalTimeout = std::chrono::milliseconds(2000);

// Asks one address for its device record. An unreachable host, a failed handshake, a status other
// than 200 or an oversized answer all come out the same way, as nullopt, because a probe only
// needs to know whether a device answered.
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
        timer_.expires_after(kProbeTotalTimeout);
        // Weak, so the waiting timer does not hold on to a probe that is already over.
        timer_.async_wait([weak = weak_from_this()](error_code ec) {
            if (auto self = weak.lock(); self && !ec)
                self->client_->close();
        });
        client_->open(
            ip_, port_, kProbeConnectTimeout, "", [self = shared_from_this()](std::optional<std::string> error) {
                if (error)
                    return self->complete(std::nullopt);
                // A member for the same reason as in the transfers: the write needs it until its
                // handler runs.
                self->head_ = "GET /kivo/v1/info HTTP/1.1\r\nHost: " + self->ip_ + "\r\nConnection: close\r\n\r\n";
                asio::async_write(self->client_->stream, asio::buffer(self->head_), [self](error_code ec, std::size_t) {
                    if (ec)
                        return self->complete(std::nullopt);
                    self->parser_.header_limit(static_cast<std::uint32_t>(kMaxHeaderBytes));
                    // A device record is small; a body above 4096 bytes makes the read fail and so
                    // counts as no device.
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

    // Does not silence the callback: the aborted step still ends in complete(), normally with
    // nullopt.
    void cancel() { client_->close(); }

private:
    void complete(std::optional<LanDevice> device)
    {
        timer_.cancel();
        client_->close();
        // Emptying done_ before the call means it runs at most once, and whatever it captured is
        // released afterwards.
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

// Errors, including bad arguments, arrive through onEvent and onEnd and not as a return value. The
// operation keeps a reference to core, which must outlive it.
StreamHandle startSendStream(LinkCore &core, std::string host, std::uint16_t port, std::string alias,
    std::string fingerprint, std::filesystem::path filePath, std::function<void(const SendEvent &)> onEvent,
    EndCallback onEnd, PeerPin pin)
{
    return launchStream(core,
        std::make_shared<SendOp>(core, std::move(host), port, std::move(alias), std::move(fingerprint),
            std::move(filePath), std::move(onEvent), std::move(onEnd), std::move(pin)));
}

// size must be the exact size of the offer, since any other total ends the download. sha256 may be
// empty; the digest sent by the offering device is then used if it has one. A .part left beside
// savePath by an earlier attempt is resumed.
StreamHandle startDownloadStream(LinkCore &core, std::string host, std::uint16_t port, std::string id,
    std::string token, std::uint64_t size, std::string sha256, std::filesystem::path savePath,
    std::function<void(const DownloadEvent &)> onEvent, EndCallback onEnd, PeerPin pin)
{
    return launchStream(core,
        std::make_shared<DownloadOp>(core, std::move(host), port, std::move(id), std::move(token), size,
            std::move(sha256), std::move(savePath), std::move(onEvent), std::move(onEnd), std::move(pin)));
}

ProbeHandle probeDevice(
    LinkCore &core, const std::string &ip, std::uint16_t port, std::function<void(std::optional<LanDevice>)> done)
{
    auto op = std::make_shared<RecordProbeOp>(core, ip, port, std::move(done));
    op->start();
    // The handle does not own the probe, which lives through its pending handlers. Dropping the
    // handle cancels nothing, and cancelling after the end has no effect.
    std::weak_ptr<RecordProbeOp> weak = op;
    return ProbeHandle {[weak] {
        if (auto o = weak.lock())
            o->cancel();
    }};
}

} // namespace kivo::native
