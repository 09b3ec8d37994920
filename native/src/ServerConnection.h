// One connection to the receiving server: its TLS handshake, its one request and the answer. Its parts live
// in three files: the request, the deadlines and the answers (ServerConnection.cpp), pushes (ServerPush.cpp)
// and offers (ServerOffer.cpp).
#pragma once

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BodyToFile.h"
#include "FileToStream.h"
#include "LinkCore.h"
#include "ReceivingServer.h"
#include "TlsSocket.h"

namespace kivo::native {

class ServerConnection : public std::enable_shared_from_this<ServerConnection> {
public:
    ServerConnection(
        std::shared_ptr<ReceivingServer> server, boost::asio::ip::tcp::socket socket, std::uint32_t address);
    ~ServerConnection();
    ServerConnection(const ServerConnection &) = delete;
    ServerConnection &operator=(const ServerConnection &) = delete;

    void start();
    void close();

private:
    using Clock = std::chrono::steady_clock;
    using error_code = boost::system::error_code;

    // --- the request, its deadlines and the answers (ServerConnection.cpp) ---
    void moveTo(Slot slot);
    bool rateWatched() const;
    bool peerWaitsForUs() const;
    void startRateWindow();
    void armWatchdog();
    void watchdogFired();
    void activity(std::size_t bytes = 0);
    void startBody();
    bool admitAfterHeader();
    void readHeader();
    void route();
    void serveInfo();
    void respond(int status, const std::string &body, const std::string &extraHeaders = "",
        const char *contentType = "text/plain; charset=utf-8");
    void finish();
    void drain();

    // --- pushes (ServerPush.cpp) ---
    void receivePush();
    void bodyEnded(const BodyToFile::Outcome &outcome);
    void completePush();
    void pushStored(const std::filesystem::path &target, int error);
    void receiptCame(std::optional<std::string> error);
    void failStorage(int err);
    void dropTemp();

    // --- offers (ServerOffer.cpp) ---
    void serveOffer(const std::string &id);

    std::shared_ptr<ReceivingServer> server_;
    TlsSocket stream_;
    boost::asio::steady_timer timer_;
    Clock::time_point deadline_;
    std::uint32_t address_;
    Slot slot_ = Slot::pending;
    bool inBody_ = false;
    Clock::time_point windowEnd_ {};
    std::uint64_t windowBytes_ = 0;
    bool draining_ = false;
    std::size_t drained_ = 0;
    bool syncing_ = false;
    bool awaitingReceipt_ = false;
    // Set on the I/O thread, read by the disk worker.
    std::atomic<bool> abandoned_ {false};
    boost::beast::flat_buffer buffer_;
    std::optional<boost::beast::http::request_parser<boost::beast::http::empty_body>> parser_;
    std::string peerCert_;
    std::string responseText_;
    std::vector<char> drainBuf_;

    // A push.
    os::FileHandle fd_ = os::kNoFile;
    std::filesystem::path tempPath_;
    std::shared_ptr<BodyToFile> body_;
    std::uint64_t expected_ = 0;
    std::string claimedName_, safeName_, claimedAlias_, claimedFingerprint_;
    std::optional<std::string> itemId_;

    // An offer.
    std::shared_ptr<FileToStream> sender_;
};

} // namespace kivo::native
