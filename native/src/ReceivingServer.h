// The receiving server: listens, admits connections within its limits and keeps count of them. What one
// connection does is ServerConnection's.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "LinkCore.h"

namespace kivo::native {

class ServerConnection;

// Received bodies grow under these names in the save folder until they are complete.
inline constexpr const char *kTempPrefix = ".kivo-incoming-";
inline constexpr const char *kTempSuffix = ".tmp";

// Where a connection counts against its server's limits. Until its TLS handshake and request header are
// through nobody knows who it is (pending); a certificate on the trusted list then lifts it into the
// reserve of trusted peers; any other goes on as a stranger (untrusted) or, refused, is on its way out.
enum class Slot { pending, untrusted, trusted, leaving };

// Named outside its file so that the link can reach every running server (LinkCore::servers).
class ReceivingServer : public std::enable_shared_from_this<ReceivingServer> {
public:
    ReceivingServer(LinkCore &core, ServerParams params, std::function<void(std::uint16_t)> onListening,
        FileCallback onFile, EndCallback onEnd)
        : core(core),
          params(std::move(params)),
          onListening_(std::move(onListening)),
          onFile_(std::move(onFile)),
          onEnd_(std::move(onEnd))
    { }

    void start();
    void stop();
    void fail(const std::string &error);
    // Hands the file to the application. False when the stream was closed and the file went unheard;
    // without an onFile the receipt comes at once.
    bool deliver(const ReceivedFile &file, FileReceipt receipt);

    // Whether a new connection from `address` gets in. Decided before anything is read from it, so that
    // refusing costs a flood no more than an accept and a close.
    bool admits(std::uint32_t address) const;
    // Room for one more stranger past its header. Pending connections have a budget of their own, and the
    // trusted reserve stays free whatever strangers do: a paired device always finds a slot.
    bool roomForStranger() const;
    void enter(Slot slot, std::uint32_t address);
    void leave(Slot slot, std::uint32_t address);

    LinkCore &core;
    ServerParams params;
    std::shared_ptr<detail::StreamControl> control;
    int counts[4] = {}; // by Slot
    int total = 0;
    // Connections not proven trusted, by source address (host byte order).
    std::unordered_map<std::uint32_t, int> strangers;
    bool stopped = false;
    std::vector<std::weak_ptr<ServerConnection>> connections;

private:
    void accept(boost::asio::ip::tcp::acceptor &acceptor);
    void removeStaleTemporaries();

    std::function<void(std::uint16_t)> onListening_;
    FileCallback onFile_;
    EndCallback onEnd_;
    std::vector<std::unique_ptr<boost::asio::ip::tcp::acceptor>> acceptors_;
};

} // namespace kivo::native
