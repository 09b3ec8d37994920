// State shared by the parts of one link: the I/O thread's context, TLS contexts, offers and scope.
#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Credentials.h"
#include "Offers.h"
#include "StreamControl.h"
#include "Util.h"
#include "kivo/native/NativeLink.h"

namespace kivo::native {

namespace asio = boost::asio;

inline constexpr const char *kProtocolTag = "kivo-link/1";
inline constexpr std::size_t kMaxHeaderBytes = 8 * 1024;
inline constexpr std::size_t kMaxDatagramBytes = 1024;
inline constexpr std::size_t kIoChunk = 256 * 1024;

class DiscoverySession;
class ReceivingServer;

struct LinkCore {
    explicit LinkCore(LinkConfig cfg);

    LinkConfig config;
    DeviceCredentials credentials;
    std::optional<std::string> scope; // interface names, or none for "every non-loopback interface"
    std::uint16_t discoveryPort = 0;
    asio::ip::address_v4 group;

    asio::ssl::context serverTls {asio::ssl::context::tls_server};
    asio::ssl::context clientTls {asio::ssl::context::tls_client};
    std::unique_ptr<OfferRegistry> offers;
    std::atomic<bool> stopping {false};
    // Declared after the contexts and the offer list so that it goes before them: pending operations
    // release their sockets and files while the TLS contexts and the offer list still exist.
    asio::io_context io;
    // The pools go before the I/O context: a task still queued when the link closes holds an operation
    // whose sockets belong to it.
    // Hashing: offers, and the kept prefix and the incoming bytes of a download.
    asio::thread_pool worker {1};
    // fdatasync and the final rename of received files. A pool of its own, so that a long hash never
    // delays a file's completion; two threads, so that one large file syncing does not hold up the next.
    asio::thread_pool diskWorker {2};

    // A control for a new stream; `stop` runs on the I/O thread when the stream is cancelled.
    std::shared_ptr<detail::StreamControl> newControl(std::function<void()> stop);
    void detachAll();
    // Cancels every live stream, as if each handle had been cancelled.
    void cancelAll();

    std::mutex discoveryMutex;
    std::vector<std::weak_ptr<DiscoverySession>> discoverySessions;

    // Servers that listen, so that a change reaches each one while it runs. I/O thread only.
    std::vector<std::weak_ptr<ReceivingServer>> servers;
    // Certificate digests (lowercase hex) of paired devices, whose connections hold the reserved slots of
    // every server. I/O thread only.
    std::set<std::string> trustedPeers;
    // Paired device id → the certificate it was paired with (lower-case hex); read and written on the I/O thread.
    std::map<std::string, std::string> pairedIdentities;

private:
    std::mutex streamsMutex_;
    std::vector<std::weak_ptr<detail::StreamControl>> streams_;
};

// Has the disk start writing a file that is being received while more of it arrives, so that the transfer
// and the disk overlap instead of taking turns: the sync at the end then finds little left to write. The
// calls go to the disk worker, since starting writeback blocks while the device's queue is full; while one
// is under way no other is queued, and the next one covers everything written meanwhile.
class EarlyWriteback {
public:
    static constexpr std::uint64_t kStep = 8 * 1024 * 1024;

    EarlyWriteback(LinkCore &core, os::FileHandle fd) : core_(core), state_(std::make_shared<State>(os::duplicate(fd)))
    { }

    // Bytes [0, end) of the file are written.
    void advance(std::uint64_t end)
    {
        if (end < started_ + kStep || state_->fd == os::kNoFile || state_->busy.exchange(true))
            return;
        asio::post(core_.diskWorker, [state = state_, from = started_, length = end - started_] {
            os::startWriteback(state->fd, from, length);
            state->busy = false;
        });
        started_ = end;
    }

private:
    // Shared with the queued call, which may outlive the transfer: it keeps its own descriptor open.
    struct State {
        explicit State(os::FileHandle f) : fd(f) { }
        ~State()
        {
            if (fd != os::kNoFile)
                os::closeFile(fd);
        }
        os::FileHandle fd;
        std::atomic<bool> busy {false};
    };
    LinkCore &core_;
    std::shared_ptr<State> state_;
    std::uint64_t started_ = 0;
};

// Starts a stream operation on the I/O thread and hands out its handle; cancelling the handle runs the
// operation's stop() there. Op has a `control` member and start()/stop().
template <class Op> StreamHandle launchStream(LinkCore &core, std::shared_ptr<Op> op)
{
    std::weak_ptr<Op> weak = op;
    op->control = core.newControl([weak] {
        if (auto o = weak.lock())
            o->stop();
    });
    boost::asio::post(core.io, [op] { op->start(); });
    return StreamHandle(op->control);
}

struct ServerParams {
    std::string alias;
    std::string protocolVersion;
    std::optional<std::string> platform;
    std::string fingerprint;
    std::uint16_t port = 0;
    std::filesystem::path saveDir;
};

// Each starts the operation on the I/O thread and returns its handle at once.
StreamHandle startServerStream(LinkCore &core, ServerParams params, std::function<void(std::uint16_t)> onListening,
    std::function<void(const ReceivedFile &)> onFile, EndCallback onEnd);
StreamHandle startSendStream(LinkCore &core, std::string host, std::uint16_t port, std::string alias,
    std::string fingerprint, std::filesystem::path filePath, std::function<void(const SendEvent &)> onEvent,
    EndCallback onEnd, PeerPin pin);
StreamHandle startDownloadStream(LinkCore &core, std::string host, std::uint16_t port, std::string id,
    std::string token, std::uint64_t size, std::string sha256, std::filesystem::path savePath,
    std::function<void(const DownloadEvent &)> onEvent, EndCallback onEnd, PeerPin pin);
StreamHandle startDiscoveryStream(
    LinkCore &core, LanIdentity identity, std::function<void(const LanDevice &)> onDevice, EndCallback onEnd);
StreamHandle startScanStream(
    LinkCore &core, LanIdentity identity, std::function<void(const LanDevice &)> onDevice, EndCallback onEnd);
void sendAnnouncement(LinkCore &core, LanIdentity identity, Completion done);
// Every running server of the link answers with this alias from now on.
void setServerAlias(LinkCore &core, std::string alias);
// Replaces the list of trusted certificates; connections made from then on are judged by it.
void setTrustedPeers(LinkCore &core, std::vector<std::string> certSha256);
void setPairedIdentities(LinkCore &core, std::vector<std::pair<std::string, std::string>> fingerprintAndCert);

// Asks one address for its device record over TLS; `done` gets nothing when there is no Kivo device.
// Runs on the I/O thread; `done` is called exactly once unless the io_context is torn down.
struct ProbeHandle {
    std::function<void()> cancel;
};
ProbeHandle probeDevice(
    LinkCore &core, const std::string &ip, std::uint16_t port, std::function<void(std::optional<LanDevice>)> done);

// Device record <-> JSON, used by both announcements and the info endpoint.
std::string deviceJson(const std::string &type, const std::string &alias, const std::string &version,
    const std::string &fingerprint, const std::optional<std::string> &deviceModel, const std::string &deviceType,
    std::uint16_t port);
// Parses a device record; nothing when malformed. `type` receives the "type" field.
std::optional<LanDevice> parseDeviceJson(std::string_view text, const std::string &ip, std::string *type);

} // namespace kivo::native
