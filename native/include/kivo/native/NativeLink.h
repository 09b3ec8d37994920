// Kivo native link: finds devices on the LAN, receives pushed files, pushes files, serves and fetches
// offered files. Every connection is TLS with a per-device certificate presented on both sides.
//
// Threading: a NativeLink owns one I/O thread, plus worker threads for hashing and for writing received
// files to disk (destroying the link waits for a flush under way). Every callback runs on the I/O thread;
// callbacks must be quick, must not wait for a thread that may itself be waiting in StreamHandle::cancel()
// for that stream, and must not destroy the NativeLink. Destroying the link stops every stream without
// further callbacks. The FileReceipt handed to a server's onFile is the one thing called the other way:
// from any thread, at any time, even after the link is gone. Nothing here depends on Qt.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kivo::native {

struct LanIdentity {
    std::string alias;
    std::string fingerprint;
    std::optional<std::string> deviceModel;
    std::uint16_t port = 0;
    bool https = false;
    bool operator==(const LanIdentity &) const = default;
};

struct LanDevice {
    std::string ip;
    std::string alias;
    std::string version;
    std::uint16_t port = 0;
    bool https = false; // always true for devices found by this library: every link is TLS
    std::string fingerprint;
    std::optional<std::string> deviceModel;
    std::optional<std::string> deviceType;
    bool reserved = false;
    bool operator==(const LanDevice &) const = default;
};

struct ReceivedFile {
    std::string savedPath;
    std::string fileName; // safe base name of the sender's name; savedPath may differ (a free name was picked)
    std::uint64_t size = 0;
    std::optional<std::string> detail; // JSON object: the sender's claimed "alias", "fingerprint" and "name"
    std::string peerCertSha256; // SHA-256 (lowercase hex) of the sender's TLS certificate
    // The sender's id of the item (PushOptions::itemId), so that a file sent again can be known; absent
    // when the sender gave none.
    std::optional<std::string> itemId;
    bool operator==(const ReceivedFile &) const = default;
};

struct SendEvent {
    std::uint64_t sentBytes = 0;
    std::uint64_t totalBytes = 0;
    bool done = false;
    std::optional<std::string> error;
    std::string peerCertSha256; // the receiver's certificate digest, once the TLS handshake is done
    bool operator==(const SendEvent &) const = default;
};

struct DownloadEvent {
    std::uint64_t receivedBytes = 0;
    std::uint64_t totalBytes = 0;
    bool done = false;
    std::optional<std::string> error;
    std::optional<std::string> savedPath;
    std::string peerCertSha256; // the offering device's certificate digest, once the handshake is done
    // The offering device does not know the offer (any more, or the token is wrong): trying again cannot help.
    bool offerGone = false;
    bool operator==(const DownloadEvent &) const = default;
};

struct OfferInfo {
    std::string id;
    std::string token;
    std::string detail; // base name of the offered file
    std::uint64_t size = 0;
    std::string sha256;
    bool operator==(const OfferInfo &) const = default;
};

// Raised only by initApp, when the device identity cannot be created or loaded.
class LinkError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct LinkLimits {
    std::chrono::milliseconds handshakeTimeout {5000}; // TCP accept to complete request header
    std::chrono::milliseconds idleTimeout {30000}; // no byte moved in either direction
    std::chrono::milliseconds connectTimeout {10000}; // outgoing TCP connect + TLS handshake
    int maxPendingConnections = 16; // connections not yet past their request header
    int maxConnections = 64; // every connection of one server
    // Connections from one IPv4 address that have not shown a trusted certificate, pending ones included:
    // one machine cannot take the pending budget, nor the room of strangers, for itself.
    int maxConnectionsPerAddress = 8;
    // Of maxConnections, the slots that only connections with a trusted certificate (setTrustedPeers) take.
    // Other connections past their header get at most maxConnections - maxPendingConnections -
    // reservedForTrusted slots; beyond that they are answered 503.
    int reservedForTrusted = 16;
    // A body (push or offer) of a connection without a trusted certificate that moves fewer bytes than
    // minBytesPerSecond * rateWindow in a window is dropped. 0 turns the floor off.
    std::uint64_t minBytesPerSecond = 8 * 1024;
    std::chrono::milliseconds rateWindow {20000};
};

struct LinkConfig {
    // Folder for this device's key pair, certificate and list of offers. Created (mode 0700) when missing.
    std::filesystem::path identityDir;
    // Interface names to use, comma or blank separated; when absent, KIVO_LAN_INTERFACES is read, and when
    // that is unset every non-loopback IPv4 interface that is up is used.
    std::optional<std::string> interfaces;
    // UDP port and IPv4 group of the discovery announcements; 0 / "" take KIVO_DISCOVERY_PORT or the default.
    std::uint16_t discoveryPort = 0;
    std::string multicastGroup;
    // How often a running discovery looks for interfaces that came, went or changed address (a Wi-Fi change,
    // a new lease); every announcement looks as well. Zero or less: only announcements look.
    std::chrono::milliseconds interfaceCheckInterval {3000};
    std::chrono::seconds offerLifetime {std::chrono::hours(24 * 7)};
    std::string deviceType = "desktop";
    LinkLimits limits;
};

// A running stream. cancel() (or destruction) stops it; once cancel() returns no callback of the stream
// runs any more, and the end callback is not called for a cancelled stream. cancel() may be called from
// inside one of the stream's own callbacks.
namespace detail {
struct StreamControl;
}
class StreamHandle {
public:
    StreamHandle() = default;
    explicit StreamHandle(std::shared_ptr<detail::StreamControl> control);
    StreamHandle(StreamHandle &&) noexcept;
    StreamHandle &operator=(StreamHandle &&) noexcept;
    StreamHandle(const StreamHandle &) = delete;
    StreamHandle &operator=(const StreamHandle &) = delete;
    ~StreamHandle();

    void cancel();
    // False once the stream has ended or been cancelled.
    [[nodiscard]] bool active() const;

private:
    std::shared_ptr<detail::StreamControl> control_;
};

// Called once at the end of a stream that was not cancelled: no error for a normal end.
using EndCallback = std::function<void(std::optional<std::string> error)>;
using Completion = std::function<void(std::optional<std::string> error)>;
using OfferCallback = std::function<void(std::optional<OfferInfo> offer, std::optional<std::string> error)>;
using ProbeCallback = std::function<void(std::optional<LanDevice> device, std::optional<std::string> error)>;

struct PeerPin {
    // When not empty, the peer's certificate SHA-256 (hex, any letter case) must equal this, or the
    // transfer fails before any file byte moves.
    std::string certSha256;
};

struct PushOptions {
    PeerPin pin;
    // The application's id of the item the file belongs to, 1 to 64 characters of [A-Za-z0-9_-]; the
    // receiver reports it with the file (ReceivedFile::itemId). Empty: none is sent. Anything else fails
    // the push before it connects.
    std::string itemId;
};

// The receiving application's word on a file handed to it. Called exactly once, from any thread, once
// the application has recorded the file (no error) or decided against it (the error, which the sender
// reads). Only then does the sender hear of the outcome: 200 when there is no error, else 500 with
// the text. Until then the connection waits, at most LinkLimits::idleTimeout, after which the sender is
// answered 500. Calling it a second time, after that time-out or after the link is gone does nothing.
// The file stays where it was saved whatever the answer: once handed over, it is the application's.
using FileReceipt = std::function<void(std::optional<std::string> error)>;
// Gets each received file and its receipt, on the I/O thread.
using FileCallback = std::function<void(const ReceivedFile &file, FileReceipt receipt)>;

class NativeLink {
public:
    virtual ~NativeLink() = default;

    // This device's certificate SHA-256 as lowercase hex: what peers see as peerCertSha256.
    [[nodiscard]] virtual std::string certificateSha256() const = 0;

    // Sends one announcement on every interface in scope. Listening discovery streams of this link hear the
    // answers. `done` (may be empty) runs on the I/O thread, with an error when no interface can announce.
    virtual void announcePresence(const LanIdentity &identity, Completion done) = 0;

    // Every device heard: announcements on the group and answers to our own announcements. Starts with one
    // announcement of `identity`, and answers each announcement heard, at the address it came from.
    // Follows interfaces that come, go or change address (LinkConfig::interfaceCheckInterval); ends with an
    // error only when nothing in scope can be used at the start, and waits while every interface is gone.
    virtual StreamHandle startDiscovery(
        const LanIdentity &identity, std::function<void(const LanDevice &)> onDevice, EndCallback onEnd)
        = 0;

    // Probes identity.port on every address of the /24 of each interface in scope (narrower subnets: only
    // their own addresses); ends when every probe has finished. The device with identity.fingerprint is skipped.
    virtual StreamHandle scanSubnet(
        const LanIdentity &identity, std::function<void(const LanDevice &)> onDevice, EndCallback onEnd)
        = 0;

    // Asks host:port (an IP address, as in LanDevice::ip) for its device record over TLS, as a scan does, and
    // believes it only from the pinned certificate (from any, when the pin is empty). An announcement is an
    // unauthenticated hint: this checks that a known device really moved to the address it came from.
    // `done` runs once on the I/O thread within limits.connectTimeout; never after the link is destroyed.
    // The default implementation, for test doubles, reports "not supported".
    virtual void probePeer([[maybe_unused]] const std::string &host, [[maybe_unused]] std::uint16_t port,
        [[maybe_unused]] PeerPin pin, ProbeCallback done)
    {
        if (done)
            done(std::nullopt, "not supported");
    }

    // Receives pushes into saveDir and serves this link's offers. Ends with an error when saveDir is missing,
    // not a folder or not writable, or when the port cannot be bound on any address in scope. Each push
    // is answered once onFile's receipt comes (see FileReceipt); without an onFile, as soon as it is stored.
    virtual StreamHandle startServer(const std::string &alias, const std::string &protocolVersion,
        const std::optional<std::string> &platform, const std::string &fingerprint, std::uint16_t port,
        const std::filesystem::path &saveDir, FileCallback onFile, EndCallback onEnd)
        = 0;

    // startServer that also says which port it listens on. Port 0 lets the system choose a free one (the same
    // on every address in scope), so that servers started side by side, as in tests, never race for a port.
    // onListening runs once on the I/O thread when the server listens on every address, before it accepts a
    // connection; never when the server fails to start (onEnd says why). The server's device record carries
    // the port it got. The default implementation, for test doubles, starts the server and never reports.
    virtual StreamHandle startServerReportingPort(const std::string &alias, const std::string &protocolVersion,
        const std::optional<std::string> &platform, const std::string &fingerprint, std::uint16_t port,
        const std::filesystem::path &saveDir, [[maybe_unused]] std::function<void(std::uint16_t port)> onListening,
        FileCallback onFile, EndCallback onEnd)
    {
        return startServer(
            alias, protocolVersion, platform, fingerprint, port, saveDir, std::move(onFile), std::move(onEnd));
    }

    // Renames this device on every running server of the link: their device record (the info answer) carries
    // `alias` from now on. Nothing restarts, so transfers in flight go on. A server started later answers
    // with the alias it was started with. The default implementation, for test doubles, does nothing.
    virtual void setServerAlias([[maybe_unused]] const std::string &alias) { }

    // The certificates (SHA-256 hex, any letter case) of paired devices; replaces the previous list. Once a
    // connection to a server of this link proves one of them in its TLS handshake, it holds one of the slots
    // reserved for trusted peers (LinkLimits::reservedForTrusted), does not count against its address and is
    // not held to the rate floor. Connections already through their handshake keep their standing. The
    // default implementation, for test doubles, does nothing.
    virtual void setTrustedPeers([[maybe_unused]] std::vector<std::string> certSha256) { }

    // Device ids paired with this device and the certificate (SHA-256 hex, any letter case) each was paired with;
    // replaces the previous list. A push that names one of these ids (X-Kivo-Fingerprint) over another certificate
    // is refused with 403 before any byte of its body is stored, so that its sender learns that the device must
    // pair again instead of counting the content as delivered. The default implementation does nothing.
    virtual void setPairedIdentities(
        [[maybe_unused]] std::vector<std::pair<std::string, std::string>> fingerprintAndCert)
    { }

    // Pushes the file under its base name. Succeeds only once the receiving application has taken the file
    // (its FileReceipt without an error). Progress events (done == false) come at most about ten times a
    // second, the first one always; the last event has done == true and carries the error, if any; onEnd
    // then follows with the same error.
    virtual StreamHandle sendFile(const std::string &host, std::uint16_t port, const std::string &alias,
        const std::string &fingerprint, const std::filesystem::path &filePath,
        std::function<void(const SendEvent &)> onEvent, EndCallback onEnd, PushOptions options = {})
        = 0;

    // Hashes the file (worker thread) and registers an offer of it; the callback runs on the I/O thread.
    virtual void prepareOffer(const std::filesystem::path &filePath, OfferCallback done) = 0;

    // Fetches an offer into savePath + ".part" (resuming what is there) and renames it to savePath only when
    // exactly `size` bytes arrived and, when sha256 is not empty, their digest matches. Never replaces an
    // existing savePath. Progress events come at most about ten times a second, the first one always; the
    // last event has done == true with either error or savedPath; onEnd follows.
    virtual StreamHandle downloadFile(const std::string &host, std::uint16_t port, const std::string &id,
        const std::string &token, std::uint64_t size, const std::string &sha256, const std::filesystem::path &savePath,
        std::function<void(const DownloadEvent &)> onEvent, EndCallback onEnd, PeerPin pin = {})
        = 0;
};

// Creates the link: loads this device's key pair and certificate from config.identityDir, or creates them
// there once. Throws LinkError when they cannot be created or loaded (a damaged key is never replaced).
std::unique_ptr<NativeLink> initApp(const LinkConfig &config);

// The TCP port of the receiving server: KIVO_TRANSFER_PORT when it holds a valid port, else 47820.
std::uint16_t defaultTransferPort();

// Base name that is safe to create inside a folder: no folder parts, no reserved or control characters,
// no reserved device names, at most 180 bytes. Exposed for callers that choose their own file names.
std::string safeBaseName(const std::string &name);

} // namespace kivo::native
