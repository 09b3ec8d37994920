// Pushing a file: the request header, the body straight from the file, and the receiver's answer, which
// comes once the receiving application has taken the file.
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include "FileToStream.h"
#include "TlsClient.h"
#include "Util.h"

namespace kivo::native {

namespace {

namespace http = boost::beast::http;
using boost::system::error_code;

// Moves from connecting to sending the header and body, then to reading the answer. Callbacks hold
// shared references, and both success and failure are reported through finish(). A failed write
// still leads to reading the answer, since the receiver may have explained itself.
class SendOp : public std::enable_shared_from_this<SendOp> {
public:
    SendOp(LinkCore &core, std::string host, std::uint16_t port, std::string alias, std::string fingerprint,
        std::filesystem::path path, std::function<void(const SendEvent &)> onEvent, EndCallback onEnd,
        PushOptions options)
        : core_(core),
          host_(std::move(host)),
          port_(port),
          alias_(std::move(alias)),
          fingerprint_(std::move(fingerprint)),
          path_(std::move(path)),
          onEvent_(std::move(onEvent)),
          onEnd_(std::move(onEnd)),
          options_(std::move(options)),
          client_(std::make_shared<TlsClient>(core))
    { }

    // The descriptor is closed here and not in finish(), so it stays valid for as long as anything
    // still holds the operation.
    ~SendOp()
    {
        if (fd_ != os::kNoFile)
            os::closeFile(fd_);
    }

    // Must be set before start(): even the early checks there end in finish(), which dereferences
    // it unchecked.
    std::shared_ptr<detail::StreamControl> control;

    void start()
    {
        // Host and item id go into the request header as they are, while alias, fingerprint and
        // file name are percent-encoded. Hence these two are checked before anything is opened.
        if (!util::isToken(host_))
            return finish("malformed host");
        // An empty id is valid and merely leaves the X-Kivo-Item line out.
        if (!options_.itemId.empty() && !util::isItemId(options_.itemId))
            return finish("malformed item id: 1 to 64 characters of A-Z, a-z, 0-9, - and _");
        fd_ = os::openForReading(path_);
        auto st = fd_ == os::kNoFile ? std::nullopt : os::stamp(fd_);
        // Covers a failed open, a failed stamp and anything that is not a regular file, such as a
        // folder. The system's error text is added only when the open itself failed.
        if (!st || !st->regular)
            return finish("cannot read " + path_.string() + (fd_ == os::kNoFile ? ": " + util::errnoText(errno) : ""));
        // The size is fixed here and serves as both Content-Length and the end of the range to
        // read. Bytes appended to the file later are not sent; a file that shrinks shows up as a
        // read failure.
        total_ = st->size;
        os::adviseSequential(fd_);
        client_->open(host_, port_, core_.config.limits.connectTimeout, options_.pin.certSha256,
            [self = shared_from_this()](std::optional<std::string> error) {
                if (error)
                    return self->finish(*error);
                // The connect limit no longer applies once the handshake is done; from here a
                // transfer may take as long as it needs, provided it does not sit idle.
                self->client_->idleMode(self->core_.config.limits.idleTimeout);
                self->progress();
                self->sendHeader();
            });
    }

    void stop()
    {
        // There is no sender until the connection is up, so a stop during the connect only closes
        // the client.
        if (sender_)
            sender_->stop();
        client_->close();
    }

private:
    void sendHeader()
    {
        head_ = "POST /kivo/v1/push HTTP/1.1\r\nHost: " + host_ + "\r\nContent-Type: application/octet-stream"
            + "\r\nContent-Length: " + std::to_string(total_) + "\r\nX-Kivo-File-Name: "
            + util::percentEncode(path_.filename().string()) + "\r\nX-Kivo-Alias: " + util::percentEncode(alias_)
            + "\r\nX-Kivo-Fingerprint: " + util::percentEncode(fingerprint_) + "\r\n";
        if (!options_.itemId.empty())
            head_ += "X-Kivo-Item: " + options_.itemId + "\r\n";
        head_ += "Connection: close\r\n\r\n";
        // The file is read on the disk worker, ahead of the connection.
        FileToStream::Hooks hooks {[this](std::size_t n) {
                                       client_->activity();
                                       sent_ += n;
                                       progress();
                                   },
            [this](const FileToStream::Outcome &outcome) { bodySent(outcome); }};
        sender_ = std::make_shared<FileToStream>(
            core_, client_->stream, shared_from_this(), fd_, 0, total_, std::move(hooks));
        sender_->start(std::move(head_));
    }

    // Decides what follows the body. A write error is looked at first, because the receiver may
    // still have left an answer to read; a read error leaves the promised Content-Length unmet, so
    // the connection is given up.
    void bodySent(const FileToStream::Outcome &outcome)
    {
        if (outcome.writeError)
            return writeFailed(outcome.writeError);
        if (outcome.readFailed) {
            client_->close();
            return finish("cannot read " + path_.string() + " (file shrank or read error)");
        }
        readResponse(false);
    }

    // The receiver may have refused the file with an answer (full disk, say) before hanging up; that answer
    // says more than the broken pipe.
    void writeFailed(const error_code &ec)
    {
        // Composed before the answer is read, so the original failure is still at hand if no
        // answer comes, for example "connection lost after 4096 of 10000 bytes".
        writeError_ = "connection lost after " + std::to_string(sent_) + " of " + std::to_string(total_)
            + " bytes: " + client_->describe(ec);
        readResponse(true);
    }

    // With afterError set, the body did not go out whole: the answer can then only explain the
    // failure, not turn it into a success.
    void readResponse(bool afterError)
    {
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(kMaxHeaderBytes));
        // An answer body above 64 KiB makes the read fail and is handled like a missing answer.
        parser_->body_limit(64 * 1024);
        http::async_read(
            client_->stream, buffer_, *parser_, [self = shared_from_this(), afterError](error_code ec, std::size_t) {
                self->client_->close();
                if (ec)
                    return self->finish(
                        afterError ? self->writeError_ : "no answer from the receiver: " + self->client_->describe(ec));
                auto &res = self->parser_->get();
                // A 200 counts only after a complete body. Any other status, or any answer after a
                // write error, ends the transfer with an error carrying the status and the
                // receiver's text.
                if (res.result_int() == 200 && !afterError)
                    return self->finish(std::nullopt);
                self->finish("receiver refused the file: " + statusText(res.result_int(), res.body()));
            });
    }

    void progress()
    {
        // Intermediate events may be skipped freely, since the closing event from finish() does
        // not pass through the pacer.
        if (!pacer_.due())
            return;
        SendEvent e {sent_, total_, false, std::nullopt, client_->peerCert};
        control->deliver([&] {
            if (onEvent_)
                onEvent_(e);
        });
    }

    // Sends the closing event, marked as final and carrying the bytes counted so far, together
    // with the end callback. No error means success.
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
    PushOptions options_;
    std::shared_ptr<TlsClient> client_;
    os::FileHandle fd_ = os::kNoFile;
    std::uint64_t total_ = 0, sent_ = 0;
    std::string head_, writeError_;
    std::shared_ptr<FileToStream> sender_;
    boost::beast::flat_buffer buffer_;
    std::optional<http::response_parser<http::string_body>> parser_;
    ProgressPacer pacer_;
};

} // namespace

StreamHandle startSendStream(LinkCore &core, std::string host, std::uint16_t port, std::string alias,
    std::string fingerprint, std::filesystem::path filePath, std::function<void(const SendEvent &)> onEvent,
    EndCallback onEnd, PushOptions options)
{
    return launchStream(core,
        std::make_shared<SendOp>(core, std::move(host), port, std::move(alias), std::move(fingerprint),
            std::move(filePath), std::move(onEvent), std::move(onEnd), std::move(options)));
}

} // namespace kivo::native
