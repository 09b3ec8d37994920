// Helpers for the link's tests: temporary folders, files, waiting on streams.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "PortableSupport.h"
#include "kivo/native/NativeLink.h"

namespace kivo::native::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Generous: these only bound a hung test; passing tests return as soon as the event arrives.
inline constexpr auto kDeadline = 30s;

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const fs::path &path() const { return path_; }
    fs::path operator/(const std::string &name) const { return path_ / name; }

private:
    fs::path path_;
};

using portable::readFile;
using portable::repeat;
using portable::writeFile;
// Deterministic pseudo-random content of the given size.
std::string patternBytes(std::size_t size, unsigned seed = 1);
std::string sha256Hex(const std::string &bytes);
std::vector<std::string> listDir(const fs::path &dir); // sorted names, hidden ones included
// A port that stays this test's while the object lives: the socket holding it is never closed before use,
// so tests running side by side (ctest -j) are never given the same one.
class HeldPort {
public:
    // UDP, for discovery: links may bind it as well (both sides ask for address reuse), so they hear
    // announcements on it while no other process is given it.
    static HeldPort udp();
    // TCP, bound but not listening: connections to it are refused.
    static HeldPort closedTcp();
    ~HeldPort();
    HeldPort(HeldPort &&other) noexcept;
    HeldPort(const HeldPort &) = delete;
    HeldPort &operator=(const HeldPort &) = delete;
    HeldPort &operator=(HeldPort &&) = delete;
    std::uint16_t port() const { return port_; }

private:
    HeldPort(int fd, std::uint16_t port) : fd_(fd), port_(port) { }
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// A link on loopback only. Without a discovery port it uses one held for the whole test process.
std::unique_ptr<NativeLink> loopbackLink(
    const fs::path &identityDir, std::uint16_t discoveryPort = 0, LinkLimits limits = {});

// Collects the events and the end of one stream; every method is thread safe.
template <class Event> class Recorder {
public:
    std::function<void(const Event &)> onEvent()
    {
        return [this](const Event &e) {
            std::lock_guard lock(mutex_);
            events_.push_back(e);
            cv_.notify_all();
        };
    }
    EndCallback onEnd()
    {
        return [this](std::optional<std::string> error) {
            std::lock_guard lock(mutex_);
            end_ = std::move(error);
            ended_ = true;
            cv_.notify_all();
        };
    }
    bool waitEnd(std::chrono::milliseconds timeout = kDeadline)
    {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, timeout, [&] { return ended_; });
    }
    bool waitFor(
        const std::function<bool(const std::vector<Event> &)> &pred, std::chrono::milliseconds timeout = kDeadline)
    {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, timeout, [&] { return pred(events_); });
    }
    bool waitCount(std::size_t n, std::chrono::milliseconds timeout = kDeadline)
    {
        return waitFor([n](auto &v) { return v.size() >= n; }, timeout);
    }
    std::vector<Event> events()
    {
        std::lock_guard lock(mutex_);
        return events_;
    }
    bool ended()
    {
        std::lock_guard lock(mutex_);
        return ended_;
    }
    std::optional<std::string> endError()
    {
        std::lock_guard lock(mutex_);
        return end_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Event> events_;
    bool ended_ = false;
    std::optional<std::string> end_;
};

// The application's side of a server that takes every file at once: records it, then sends its receipt.
FileCallback acknowledging(Recorder<ReceivedFile> &files);

// Receipts the test answers itself, whenever it likes: the sender's answer waits for them.
class HeldReceipts {
public:
    // Records the file in `files` and keeps its receipt.
    FileCallback onFile(Recorder<ReceivedFile> &files);
    // The receipt of the n-th file (from 0), once it has come; empty when it does not come in time.
    FileReceipt wait(std::size_t n, std::chrono::milliseconds timeout = kDeadline);

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<FileReceipt> receipts_;
};

// A server on a port the system chose, listening by the time startListening returns; port is 0 when it
// failed to start (its onEnd has then been called) or did not listen in time. Every file is acknowledged
// at once unless `onFile` says otherwise.
struct ListeningServer {
    StreamHandle handle;
    std::uint16_t port = 0;
};
ListeningServer startListening(NativeLink &link, const std::string &alias, const std::string &fingerprint,
    const std::optional<std::string> &platform, const fs::path &saveDir, Recorder<ReceivedFile> &events,
    FileCallback onFile = {});

// Waits for the one-shot result of prepareOffer.
struct OfferResult {
    std::optional<OfferInfo> offer;
    std::optional<std::string> error;
};
OfferResult prepareOfferAndWait(NativeLink &link, const fs::path &file);

// Runs a push to completion; returns the final event.
SendEvent pushAndWait(NativeLink &link, std::uint16_t port, const fs::path &file, PushOptions options = {});
DownloadEvent downloadAndWait(NativeLink &link, std::uint16_t port, const OfferInfo &offer, const fs::path &savePath,
    PeerPin pin = {}, std::optional<std::uint64_t> size = {}, std::optional<std::string> sha = {});

} // namespace kivo::native::test

namespace kivo::native::test {

// A blocking client for feeding a server bytes that no well-behaved link would send.
class RawClient {
public:
    explicit RawClient(std::uint16_t port); // TCP connection to 127.0.0.1
    ~RawClient();
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    bool connected() const { return fd_ >= 0; }
    // TLS handshake presenting the certificate kept in identityDir (as created by initApp).
    bool startTls(const fs::path &identityDir);
    bool send(const std::string &bytes);
    // Everything until the peer closes (or `timeout` passes).
    std::string readAll(std::chrono::milliseconds timeout = kDeadline);
    // True once the server has closed the connection (or reset it) within `timeout`.
    bool closedByPeer(std::chrono::milliseconds timeout = kDeadline);
    void close();

private:
    int fd_ = -1;
    void *ctx_ = nullptr;
    void *ssl_ = nullptr;
};

std::string pushRequest(const std::string &encodedName, std::uint64_t contentLength);

} // namespace kivo::native::test
