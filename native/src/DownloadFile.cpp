// Fetching an offer: into savePath + ".part", resuming what is there, verified against the digest, flushed
// and renamed once complete.
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <cstdio>
#include <limits>

#include "BodyToFile.h"
#include "TlsClient.h"
#include "Util.h"

namespace kivo::native {

namespace {

namespace http = boost::beast::http;
using boost::system::error_code;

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
        partPath_ = savePath_;
        partPath_ += ".part";
    }

    ~DownloadOp()
    {
        if (fd_ != os::kNoFile)
            os::closeFile(fd_);
    }

    std::shared_ptr<detail::StreamControl> control;
    // Set by stop(); work on other threads gives up when it sees it.
    std::atomic<bool> cancelled {false};

    void start()
    {
        if (savePath_.empty() || !savePath_.has_filename())
            return finish("no file to save to");
        if (id_.empty() || token_.empty())
            return finish("offer id or token missing");
        // Both come from a peer's message and end up in the request header.
        if (!util::isToken(id_) || !util::isToken(token_) || !util::isToken(host_))
            return finish("malformed host, offer id or token");
        if (std::filesystem::exists(savePath_))
            return finish(savePath_.string() + " already exists; not replacing it");
        fd_ = os::openOrCreateNoFollow(partPath_);
        auto st = fd_ == os::kNoFile ? std::nullopt : os::stamp(fd_);
        if (!st)
            return finish("cannot write " + partPath_.string() + ": " + util::errnoText(errno));
        // Two downloads into one .part would interleave their bytes.
        if (!os::tryLock(fd_)) {
            os::closeFile(std::exchange(fd_, os::kNoFile));
            return finish(partPath_.string() + " is being written by another download");
        }
        auto partSize = st->size;
        // A complete .part is fetched again from its last byte: that asks the server, so a withdrawn offer
        // or a wrong token is still noticed, and the whole content is still verified.
        received_ = size_ == 0 ? 0 : std::min<std::uint64_t>(partSize, size_ - 1);
        if (partSize != received_ && !os::truncate(fd_, received_))
            return finish("cannot write " + partPath_.string() + ": " + util::errnoText(errno));
        if (received_ == 0)
            return connect();
        // The kept prefix is hashed off the I/O thread: it may be gigabytes.
        asio::post(core_.worker, [self = shared_from_this()] {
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
        cancelled = true;
        if (body_)
            body_->stop();
        client_->close();
    }

private:
    void connect()
    {
        if (control->isClosed())
            return;
        client_->open(host_, port_, core_.config.limits.connectTimeout, pin_.certSha256,
            [self = shared_from_this()](std::optional<std::string> error) {
                if (error)
                    return self->finish(*error);
                self->client_->idleMode(self->core_.config.limits.idleTimeout);
                self->progress();
                self->sendRequest();
            });
    }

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
                self->parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
                http::async_read_header(
                    self->client_->stream, self->buffer_, *self->parser_, [self](error_code e, std::size_t) {
                        if (e)
                            return self->finish("no answer from the offering device: " + self->client_->describe(e));
                        self->onHeader();
                    });
            });
    }

    void onHeader()
    {
        auto &res = parser_->get();
        unsigned status = res.result_int();
        offerGone_ = status == 404 || status == 410;
        if (status == 404)
            return finish("offer not found or token rejected (404)");
        if (status == 410)
            return finish("offer no longer available on the offering device (410)");
        if (status == 416)
            return finish("offer is smaller than expected (416)");
        if (status != 200 && status != 206)
            return finish("offering device answered " + statusText(status, ""));
        auto length = parser_->content_length();
        if (!length)
            return finish("answer without Content-Length");
        std::string serverSha = util::toLower(std::string(res["X-Kivo-Sha256"]));
        if (!expectedSha_.empty() && !serverSha.empty() && serverSha != expectedSha_)
            return discardAndFinish("SHA-256 mismatch: the offered file has digest " + serverSha);
        // Without a digest from the caller, the offering device's own still guards a resumed file.
        if (expectedSha_.empty() && util::isHex(serverSha, 64))
            expectedSha_ = serverSha;
        if (status == 200 && received_ > 0) {
            // The server sent the whole file after all: start over.
            if (!os::truncate(fd_, 0))
                return finish("cannot write " + partPath_.string());
            received_ = 0;
            sha_ = std::make_unique<util::Sha256>();
        }
        std::uint64_t total = received_ + *length;
        if (status == 206) {
            unsigned long long a = 0, b = 0, t = 0;
            std::string range(res[http::field::content_range]);
            if (std::sscanf(range.c_str(), "bytes %llu-%llu/%llu", &a, &b, &t) != 3 || a != received_ || b + 1 != t
                || b + 1 != total)
                return finish("malformed Content-Range: " + range);
        }
        if (total > size_)
            return finish("offer is larger than expected (" + std::to_string(total) + " bytes, expected "
                + std::to_string(size_) + ")");
        if (total < size_)
            return finish("offer is smaller than expected (" + std::to_string(total) + " bytes, expected "
                + std::to_string(size_) + ")");
        BodyToFile::Hooks hooks {[this](std::size_t) {
                                     client_->activity();
                                     progress();
                                 },
            [this](const BodyToFile::Outcome &outcome) { bodyEnded(outcome); }};
        body_ = std::make_shared<BodyToFile>(core_, client_->stream, shared_from_this(), fd_, received_,
            size_ - received_, sha_.get(), std::move(hooks));
        auto early = buffer_.data();
        body_->start(std::string_view(static_cast<const char *>(early.data()), early.size()));
        buffer_.consume(buffer_.size());
    }

    // Whatever arrived is in the .part by now, for a later attempt to resume from.
    void bodyEnded(const BodyToFile::Outcome &outcome)
    {
        received_ += outcome.stored;
        body_.reset();
        if (outcome.writeError)
            return finish("cannot write " + partPath_.string() + ": " + util::errnoText(outcome.writeError));
        if (outcome.readError)
            return finish("connection lost after " + std::to_string(received_) + " of " + std::to_string(size_)
                + " bytes: " + client_->describe(outcome.readError));
        complete();
    }

    void complete()
    {
        client_->close();
        std::string digest = sha_->finishHex();
        if (!expectedSha_.empty() && digest != expectedSha_)
            return discardAndFinish("SHA-256 mismatch: received " + digest + ", expected " + expectedSha_);
        // The sync may take seconds on a slow disk: it runs on the disk worker, not on the I/O thread that
        // every other transfer needs.
        asio::post(core_.diskWorker, [self = shared_from_this(), fd = std::exchange(fd_, os::kNoFile)] {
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
        int syncErr = errno;
        if (!os::closeFile(fd) || !synced)
            return "cannot write " + partPath_.string() + ": " + util::errnoText(synced ? errno : syncErr);
        if (cancelled)
            return "cancelled";
        if (!util::renameNoReplace(partPath_, savePath_))
            return "cannot rename to " + savePath_.string() + ": " + util::errnoText(errno);
        return std::nullopt;
    }

    // The data on disk cannot be right, so a later attempt must not resume from it.
    void discardAndFinish(const std::string &error)
    {
        if (fd_ != os::kNoFile && os::truncate(fd_, 0))
            received_ = 0;
        finish(error);
    }

    void progress()
    {
        if (!pacer_.due())
            return;
        auto bytes = received_ + (body_ ? body_->received() : 0);
        DownloadEvent e {bytes, size_, false, std::nullopt, std::nullopt, client_->peerCert};
        control->deliver([&] {
            if (onEvent_)
                onEvent_(e);
        });
    }

    void finish(std::optional<std::string> error)
    {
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
    std::string expectedSha_;
    bool offerGone_ = false;
    std::filesystem::path savePath_, partPath_;
    std::function<void(const DownloadEvent &)> onEvent_;
    EndCallback onEnd_;
    PeerPin pin_;
    std::shared_ptr<TlsClient> client_;
    std::unique_ptr<util::Sha256> sha_;
    os::FileHandle fd_ = os::kNoFile;
    std::shared_ptr<BodyToFile> body_;
    std::uint64_t received_ = 0;
    std::optional<std::string> savedPath_;
    std::string head_;
    boost::beast::flat_buffer buffer_;
    std::optional<http::response_parser<http::empty_body>> parser_;
    ProgressPacer pacer_;
};

} // namespace

StreamHandle startDownloadStream(LinkCore &core, std::string host, std::uint16_t port, std::string id,
    std::string token, std::uint64_t size, std::string sha256, std::filesystem::path savePath,
    std::function<void(const DownloadEvent &)> onEvent, EndCallback onEnd, PeerPin pin)
{
    return launchStream(core,
        std::make_shared<DownloadOp>(core, std::move(host), port, std::move(id), std::move(token), size,
            std::move(sha256), std::move(savePath), std::move(onEvent), std::move(onEnd), std::move(pin)));
}

} // namespace kivo::native
