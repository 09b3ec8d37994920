// Sends a range of a file over a TLS connection, for a push and for an offer being served alike. The disk
// worker reads ahead into a few buffers and the I/O thread writes them out, so that no disk read blocks the
// I/O thread and reading the next piece overlaps encrypting and sending this one. As with BodyToFile, the
// two wake each other only when one of them would otherwise wait.
#pragma once

#include <boost/system/error_code.hpp>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "LinkCore.h"
#include "TlsSocket.h"

namespace kivo::native {

class FileToStream : public std::enable_shared_from_this<FileToStream> {
public:
    struct Outcome {
        std::uint64_t sent = 0; // bytes of the range the connection took
        boost::system::error_code writeError; // the connection failed
        bool readFailed = false; // the file could not be read to the range's end (it shrank, or a read failed)
    };
    struct Hooks {
        // I/O thread, after each write: how many bytes went out.
        std::function<void(std::size_t bytes)> moved;
        // I/O thread, once: the range is sent, or cannot be (no write is under way then).
        std::function<void(const Outcome &)> done;
    };

    // Sends `length` bytes of `fd` from `offset` on. `owner` keeps the stream and the file open while a read
    // or a write is under way, and is let go when the range ends or is stopped and nothing is under way.
    FileToStream(LinkCore &core, TlsSocket &stream, std::shared_ptr<void> owner, os::FileHandle fd,
        std::uint64_t offset, std::uint64_t length, Hooks hooks);
    FileToStream(const FileToStream &) = delete;
    FileToStream &operator=(const FileToStream &) = delete;

    // Sends `head` (the answer's or the request's header) while the first piece of the file is read, then
    // the range.
    void start(std::string head);
    // No hook runs any more. A write under way ends when the owner closes the stream; a read finishes.
    void stop();
    // Nothing is read yet for the connection to take: the disk, not the peer, holds the transfer up. I/O thread.
    bool waitingForDisk() const { return waiting_; }

private:
    struct Buffer {
        std::unique_ptr<char[]> data;
        std::size_t size = 0;
    };

    void next();
    void headWritten(const boost::system::error_code &ec);
    void onWritten(Buffer *buffer, const boost::system::error_code &ec, std::size_t n);
    void readAhead();
    void startReader(); // with mutex_ held
    void end(Outcome outcome);
    void releaseWhenIdle();

    LinkCore &core_;
    TlsSocket &stream_;
    std::shared_ptr<void> owner_;
    os::FileHandle fd_;
    std::uint64_t offset_, length_;
    Hooks hooks_;

    // I/O thread only.
    std::string head_;
    std::uint64_t sent_ = 0;
    bool writing_ = false;
    bool waiting_ = false; // for the reader to fill a buffer
    bool ended_ = false; // done was called, or stop()

    // Shared with the disk worker.
    std::mutex mutex_;
    std::vector<std::unique_ptr<Buffer>> buffers_; // the reader's; created as it needs them
    std::deque<Buffer *> ready_;
    std::vector<Buffer *> free_;
    std::uint64_t readTo_ = 0; // bytes of the range read so far
    bool reading_ = false; // a task on the disk worker is filling buffers
    bool readFailed_ = false;
    bool stopped_ = false;
    bool wakeIo_ = false; // the I/O thread waits: the reader posts to it when a buffer is ready or it stops
};

} // namespace kivo::native
