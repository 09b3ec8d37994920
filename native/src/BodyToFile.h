// Moves a body of known length from a TLS connection into a file, for a push the server receives and for a
// download alike. The I/O thread reads into large buffers and the disk worker writes them (and hashes them,
// when asked); the two hand each other buffers through a queue and wake each other only when one of them
// would otherwise wait, so that a gigabyte costs a few thread hops instead of thousands.
#pragma once

#include <atomic>
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "LinkCore.h"
#include "TlsSocket.h"

namespace kivo::native {

class BodyToFile : public std::enable_shared_from_this<BodyToFile> {
public:
    struct Outcome {
        std::uint64_t stored = 0; // bytes written from the start offset on, without a gap
        boost::system::error_code readError; // the connection failed or ended before the body was complete
        int writeError = 0; // errno of the write that failed
    };
    struct Hooks {
        // I/O thread, after each read: how many bytes came in.
        std::function<void(std::size_t bytes)> moved;
        // I/O thread, once: the body is complete and stored, or cannot be (no read or write is left then).
        std::function<void(const Outcome &)> done;
    };

    // Writes `length` bytes at `offset` on. `owner` keeps the stream and the file open while a read or a
    // write is under way, and is let go when the body ends or is stopped and nothing is under way any more.
    // `digest`, when given, sees every stored byte in order, on the disk worker; read it after `done`.
    BodyToFile(LinkCore &core, TlsSocket &stream, std::shared_ptr<void> owner, os::FileHandle fd, std::uint64_t offset,
        std::uint64_t length, util::Sha256 *digest, Hooks hooks);
    ~BodyToFile();
    BodyToFile(const BodyToFile &) = delete;
    BodyToFile &operator=(const BodyToFile &) = delete;

    // Starts with the bytes of the body that came in together with the header (at most `length`).
    void start(std::string_view early);
    // No hook runs any more. A read under way ends when the owner closes the stream; writes under way finish.
    void stop();
    // Every buffer is with the disk, or the body is in and its last writes are: the peer is not the one
    // holding the body up. I/O thread.
    bool waitingForDisk() const { return stalled_ || (received_ == length_ && !ended_); }
    // Bytes read from the connection so far. I/O thread.
    std::uint64_t received() const { return received_; }

private:
    struct Buffer {
        std::unique_ptr<char[]> data;
        std::size_t capacity = 0;
        std::size_t size = 0;
        std::uint64_t offset = 0;
    };

    void next();
    void onRead(const boost::system::error_code &ec, std::size_t n);
    void handOff();
    bool takeBuffer();
    void drainToDisk();
    void end();
    void releaseWhenIdle();

    LinkCore &core_;
    TlsSocket &stream_;
    std::shared_ptr<void> owner_;
    os::FileHandle fd_;
    std::uint64_t offset_, length_;
    util::Sha256 *digest_;
    Hooks hooks_;

    // I/O thread only.
    std::uint64_t received_ = 0;
    std::unique_ptr<Buffer> filling_;
    int allocated_ = 0;
    bool reading_ = false;
    bool stalled_ = false; // waits for a buffer to come back from the disk
    bool ended_ = false; // done was called, or stop()
    boost::system::error_code readError_;

    // Shared with the disk worker.
    mutable std::mutex mutex_;
    std::deque<std::unique_ptr<Buffer>> full_;
    std::vector<std::unique_ptr<Buffer>> free_;
    bool writing_ = false; // a task on the disk worker is emptying full_
    bool wakeIo_ = false; // the I/O thread waits: the writer posts to it when a buffer is free or it stops
    int writeError_ = 0;
    std::uint64_t stored_ = 0;

    std::uint64_t writebackFrom_ = 0; // the writer's only
    os::FileHandle writebackFd_ = os::kNoFile; // the writer's only, until the body goes
    std::atomic<bool> writebackBusy_ {false};
};

} // namespace kivo::native
