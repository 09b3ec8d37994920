// The link object: owns the I/O thread and hands each operation to its part.
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <cstdlib>
#include <thread>

#include "LinkCore.h"
#include "Probe.h"
#include "Util.h"

namespace kivo::native {

namespace {

constexpr std::uint16_t kDefaultTransferPort = 47820;
constexpr std::uint16_t kDefaultDiscoveryPort = 47821;
constexpr const char *kDefaultGroup = "239.255.71.82";

// Gives nothing when the variable is unset, empty, not wholly a number or outside 1 to 65535, so
// that callers can fall back with value_or. "47821" gives 47821; "47821x" gives nothing because
// strtol stops at the x, and "0" fails the range test. A number too large for a long comes back as
// the type's limit, which the range test refuses as well.
std::optional<std::uint16_t> portFromEnvironment(const char *name)
{
    const char *v = std::getenv(name);
    if (!v || !*v)
        return std::nullopt;
    char *end = nullptr;
    long n = std::strtol(v, &end, 10);
    if (*end != '\0' || n < 1 || n > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(n);
}

class LinkImpl final : public NativeLink {
public:
    explicit LinkImpl(LinkConfig config)
        : core_(std::make_unique<LinkCore>(std::move(config))),
          guard_(asio::make_work_guard(core_->io)),
          thread_([this] { core_->io.run(); })
    { }

    ~LinkImpl() override
    {
        // Set before the worker is joined: prepare() looks at this flag between chunks, so the
        // join need not wait for a large file to be hashed to its end.
        core_->stopping = true;
        core_->door->shut();
        // Every stream is cancelled rather than only silenced: their sockets close, so the operations
        // still pending end on the I/O thread and release what they hold. Stopping the loop at once
        // would abandon them, and operations that own each other would never be freed.
        core_->cancelAll();
        // The pools are joined while the guard still keeps run() going, so that whatever their
        // last tasks post to the I/O context finds a thread to run it.
        core_->worker.join();
        core_->diskWorker.join();
        core_->digestWorker.join();
        // From here on run() returns by itself as soon as no operation is pending.
        guard_.reset();
        // Waits for the cancelled operations to end, at most 200 times 10 ms, about two seconds.
        // The loop leaves early once run() has returned, because the context then reports itself
        // stopped; if something still hangs, stop() below ends the loop regardless.
        for (int waited = 0; waited < 200 && !core_->io.stopped(); ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        core_->detachAll();
        core_->io.stop();
        // A std::thread destroyed while joinable terminates the program, and the thread uses
        // core_, which is destroyed after this body.
        thread_.join();
    }

    std::string certificateSha256() const override { return core_->credentials.certSha256; }

    void announcePresence(const LanIdentity &identity, Completion done) override
    {
        sendAnnouncement(*core_, identity, std::move(done));
    }

    StreamHandle startDiscovery(
        const LanIdentity &identity, std::function<void(const LanDevice &)> onDevice, EndCallback onEnd) override
    {
        return startDiscoveryStream(*core_, identity, std::move(onDevice), std::move(onEnd));
    }

    StreamHandle scanSubnet(
        const LanIdentity &identity, std::function<void(const LanDevice &)> onDevice, EndCallback onEnd) override
    {
        return startScanStream(*core_, identity, std::move(onDevice), std::move(onEnd));
    }

    void probePeer(const std::string &host, std::uint16_t port, PeerPin pin, ProbeCallback done) override
    {
        startPeerProbe(*core_, host, port, std::move(pin), std::move(done));
    }

    StreamHandle startServer(const std::string &alias, const std::string &protocolVersion,
        const std::optional<std::string> &platform, const std::string &fingerprint, std::uint16_t port,
        const std::filesystem::path &saveDir, FileCallback onFile, EndCallback onEnd) override
    {
        // The null onListening means that this caller is not told the port.
        return startServerReportingPort(
            alias, protocolVersion, platform, fingerprint, port, saveDir, nullptr, std::move(onFile), std::move(onEnd));
    }

    StreamHandle startServerReportingPort(const std::string &alias, const std::string &protocolVersion,
        const std::optional<std::string> &platform, const std::string &fingerprint, std::uint16_t port,
        const std::filesystem::path &saveDir, std::function<void(std::uint16_t)> onListening, FileCallback onFile,
        EndCallback onEnd) override
    {
        return startServerStream(*core_, ServerParams {alias, protocolVersion, platform, fingerprint, port, saveDir},
            std::move(onListening), std::move(onFile), std::move(onEnd));
    }

    // The qualified name is needed: inside the class the plain one finds this member, which hides
    // the free function.
    void setServerAlias(const std::string &alias) override { kivo::native::setServerAlias(*core_, alias); }

    void setPairedIdentities(std::vector<std::pair<std::string, std::string>> fingerprintAndCert) override
    {
        kivo::native::setPairedIdentities(*core_, std::move(fingerprintAndCert));
    }

    void setTrustedPeers(std::vector<std::string> certSha256) override
    {
        kivo::native::setTrustedPeers(*core_, std::move(certSha256));
    }

    StreamHandle sendFile(const std::string &host, std::uint16_t port, const std::string &alias,
        const std::string &fingerprint, const std::filesystem::path &filePath,
        std::function<void(const SendEvent &)> onEvent, EndCallback onEnd, PushOptions options) override
    {
        return startSendStream(
            *core_, host, port, alias, fingerprint, filePath, std::move(onEvent), std::move(onEnd), std::move(options));
    }

    // Hashes on the worker and reports on the I/O thread, with either an offer or an error text
    // set. Once the link is closing, `done` is not called at all.
    void prepareOffer(const std::filesystem::path &filePath, OfferCallback done) override
    {
        // A plain pointer is enough, since the destructor joins the worker before core_ is
        // released.
        LinkCore *core = core_.get();
        asio::post(core->worker, [core, filePath, done = std::move(done)]() mutable {
            std::optional<OfferInfo> offer;
            std::optional<std::string> error;
            // The exception must not leave the task: its text travels to the callback instead.
            try {
                offer = core->offers->prepare(filePath, core->stopping);
            } catch (const std::exception &e) {
                error = e.what();
            }
            if (core->stopping)
                return;
            asio::post(core->io, [done = std::move(done), offer, error] {
                if (done)
                    done(offer, error);
            });
        });
    }

    StreamHandle downloadFile(const std::string &host, std::uint16_t port, const std::string &id,
        const std::string &token, std::uint64_t size, const std::string &sha256, const std::filesystem::path &savePath,
        std::function<void(const DownloadEvent &)> onEvent, EndCallback onEnd, PeerPin pin) override
    {
        return startDownloadStream(*core_, host, port, id, token, size, sha256, savePath, std::move(onEvent),
            std::move(onEnd), std::move(pin));
    }

private:
    // The order of these members matters. The thread comes last, so that run() starts with the
    // context built and the guard in place; without the guard it could return at once for lack of
    // work, and later posts would never be carried out.
    std::unique_ptr<LinkCore> core_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_;
    std::thread thread_;
};

} // namespace

LinkCore::LinkCore(LinkConfig cfg) : config(std::move(cfg))
{
    // Loaded first, because both TLS contexts below are set up from them.
    credentials = loadOrCreateCredentials(config.identityDir);
    scope = config.interfaces ? config.interfaces : util::scopeFromEnvironment();
    // A nonzero port in the config wins, then a valid one from the environment, then the default.
    discoveryPort = config.discoveryPort ? config.discoveryPort
                                         : portFromEnvironment("KIVO_DISCOVERY_PORT").value_or(kDefaultDiscoveryPort);
    boost::system::error_code ec;
    group = asio::ip::make_address_v4(config.multicastGroup.empty() ? kDefaultGroup : config.multicastGroup, ec);
    if (ec || !group.is_multicast())
        throw LinkError("not an IPv4 multicast group: " + config.multicastGroup);
    configureSslContext(serverTls.native_handle(), credentials, true);
    configureSslContext(clientTls.native_handle(), credentials, false);
    offers = std::make_unique<OfferRegistry>(config.identityDir / "offers.list", config.offerLifetime);
}

std::shared_ptr<detail::StreamControl> LinkCore::newControl(std::function<void()> stop)
{
    auto control = std::make_shared<detail::StreamControl>();
    // Only posts, so that stop() runs on the I/O thread whichever thread cancels. It captures this
    // core, which must therefore outlive any use of teardown.
    control->teardown = [this, stop = std::move(stop)] { asio::post(io, stop); };
    std::lock_guard lock(streamsMutex_);
    // The list holds weak pointers and so keeps no stream alive; dropping the dead ones at each
    // registration stops it from growing with every stream ever started.
    std::erase_if(streams_, [](auto &w) { return w.expired(); });
    streams_.push_back(control);
    return control;
}

void LinkCore::cancelAll()
{
    // Strong references are collected under the lock and used after it is released: each control
    // stays alive through its call, and code reached from cancel() may register a stream, which
    // locks the same non-recursive mutex.
    std::vector<std::shared_ptr<detail::StreamControl>> alive;
    {
        std::lock_guard lock(streamsMutex_);
        for (auto &w : streams_)
            if (auto c = w.lock())
                alive.push_back(c);
    }
    for (auto &c : alive)
        c->cancel();
}

// Collects the controls as cancelAll() does, but also empties the list, so a later call finds only
// streams registered since.
void LinkCore::detachAll()
{
    std::vector<std::shared_ptr<detail::StreamControl>> alive;
    {
        std::lock_guard lock(streamsMutex_);
        for (auto &w : streams_)
            if (auto c = w.lock())
                alive.push_back(c);
        streams_.clear();
    }
    for (auto &c : alive)
        c->detach();
}

// A bad multicast group throws out of here before any thread exists, as the core is built first.
std::unique_ptr<NativeLink> initApp(const LinkConfig &config) { return std::make_unique<LinkImpl>(config); }

std::uint16_t defaultTransferPort() { return portFromEnvironment("KIVO_TRANSFER_PORT").value_or(kDefaultTransferPort); }

} // namespace kivo::native
