// Moves a body of known length from a TLS connection into a file, for a push the server receives and for a
// download alike. The I/O thread reads into large buffers, the disk worker writes them and, when asked, the
// digest worker hashes them at the same time; they hand each other buffers through queues and wake each
// other only when one of them would otherwise wait, so that a gigabyte costs a few thread hops instead of
// thousands. Hashing beside the writes rather than after them matters: SHA-256 costs about as much processor
// time as decrypting and writing together, and one thread doing both held a download to well below a push.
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
    // `digest`, when given, sees every received byte in order, on the digest worker; read it after `done`
    // (only a body whose every byte was stored is complete).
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
        int holders = 0; // the writer and the hasher, until each is done with a full buffer; under mutex_
    };

    void next();
    void onRead(const boost::system::error_code &ec, std::size_t n);
    void handOff();
    bool takeBuffer();
    void drainToDisk();
    void drainToDigest();
    void release(Buffer *buffer);
    void wakeIoIfWaiting();
    void end();
    void releaseWhenIdle();

    LinkCore &core_;
    TlsSocket &stream_;
    std::shared_ptr<void> owner_;
    os::FileHandle fd_;
    std::uint64_t offset_, length_;
    util::Sha256 *digest_;
    Hooks hooks_;

    // I/O thread only. The buffers live as long as the body; the queues below only point at them.
    std::uint64_t received_ = 0;
    std::vector<std::unique_ptr<Buffer>> buffers_;
    Buffer *filling_ = nullptr;
    bool reading_ = false;
    bool stalled_ = false; // waits for a buffer to come back from the disk
    bool ended_ = false; // done was called, or stop()
    boost::system::error_code readError_;

    // Shared with the disk and digest workers.
    mutable std::mutex mutex_;
    std::deque<Buffer *> toWrite_, toHash_;
    std::vector<Buffer *> free_;
    bool writing_ = false; // a task on the disk worker is emptying toWrite_
    bool hashing_ = false; // a task on the digest worker is emptying toHash_
    bool wakeIo_ = false; // the I/O thread waits: a worker posts to it when a buffer is free or it stops
    int writeError_ = 0;
    std::uint64_t stored_ = 0;

    std::uint64_t writebackFrom_ = 0; // the writer's only
    std::uint64_t flushedTo_ = 0; // the writer's only
    os::FileHandle writebackFd_ = os::kNoFile; // the writer's only, until the body goes
    std::atomic<bool> writebackBusy_ {false};
};

} // namespace kivo::native
