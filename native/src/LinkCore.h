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
// What one read of a file being sent takes from the disk.
inline constexpr std::size_t kIoChunk = 1024 * 1024;

class DiscoverySession;
class ReceivingServer;

// Lets threads outside the link hand work to the I/O thread for as long as the link lives: a FileReceipt
// may be called from any thread, and even after the link is gone, when there is nobody to hand it to.
class IoDoor {
public:
    explicit IoDoor(asio::io_context &io) : io_(&io) { }
    // False once the door is shut: `f` is dropped.
    template <class F> bool post(F &&f)
    {
        std::lock_guard lock(mutex_);
        if (!io_)
            return false;
        asio::post(*io_, std::forward<F>(f));
        return true;
    }
    void shut()
    {
        std::lock_guard lock(mutex_);
        io_ = nullptr;
    }

private:
    std::mutex mutex_;
    asio::io_context *io_;
};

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
    // Hashing: offers, and the kept prefix of a download.
    asio::thread_pool worker {1};
    // Writing received bodies, fdatasync and the final rename of received files, and reading ahead the files
    // being sent. A pool of its own, so that hashing an offer never delays a file's completion; two threads, so
    // that one large file syncing does not hold up the next.
    asio::thread_pool diskWorker {2};
    // Hashing a download's body as it arrives, while the disk worker writes it: neither waits for the
    // other. Not the worker above, where it could queue behind an offer's hashing for minutes.
    asio::thread_pool digestWorker {1};
    // Shut before the I/O thread winds down, so that nothing from outside is posted to a context going away.
    std::shared_ptr<IoDoor> door = std::make_shared<IoDoor>(io);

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
    FileCallback onFile, EndCallback onEnd);
StreamHandle startSendStream(LinkCore &core, std::string host, std::uint16_t port, std::string alias,
    std::string fingerprint, std::filesystem::path filePath, std::function<void(const SendEvent &)> onEvent,
    EndCallback onEnd, PushOptions options);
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
