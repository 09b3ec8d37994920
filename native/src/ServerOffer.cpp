// A server connection serving an offered file, whole or from a range, straight from the file.
#include <cstdio>

#include "FileToStream.h"
#include "Offers.h"
#include "ServerConnection.h"

namespace kivo::native {

namespace {

namespace http = boost::beast::http;

} // namespace

void ServerConnection::serveOffer(const std::string &id)
{
    auto &req = parser_->get();
    std::string auth(req[http::field::authorization]);
    constexpr std::string_view bearer = "Bearer ";
    std::string token = auth.starts_with(bearer) ? auth.substr(bearer.size()) : std::string();
    // Unknown id, wrong token and expired offer get the same answer.
    auto offer = server_->core.offers->find(id, token);
    if (!offer)
        return respond(404, "unknown offer");
    fd_ = os::openForReading(offer->file);
    std::uint64_t size = 0;
    std::int64_t mtime = 0;
    if (fd_ == os::kNoFile || !fileStamp(fd_, size, mtime) || size != offer->size || mtime != offer->mtimeNs)
        return respond(410, "offer no longer available");
    os::adviseSequential(fd_);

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
                return respond(416, "range not satisfiable", "Content-Range: bytes */" + std::to_string(size) + "\r\n");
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
    // The file is read on the disk worker, ahead of the connection.
    FileToStream::Hooks hooks {[this](std::size_t n) { activity(n); },
        [this](const FileToStream::Outcome &outcome) {
            // A file that shrank under us ends the body short: the client sees it and keeps what it has.
            if (outcome.writeError || outcome.readFailed)
                return close();
            finish();
        }};
    sender_ = std::make_shared<FileToStream>(
        server_->core, stream_, shared_from_this(), fd_, first, length, std::move(hooks));
    startBody();
    sender_->start(std::move(head));
}

} // namespace kivo::native
