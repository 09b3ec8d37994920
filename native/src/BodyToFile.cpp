#include "BodyToFile.h"

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <cstring>

namespace kivo::native {

namespace {

// Large enough that handing a buffer to the disk is rare next to the bytes it carries, small enough that a
// connection's buffers stay a few megabytes however many connections there are.
constexpr std::size_t kBufferSize = 1024 * 1024;
constexpr std::size_t kMaxBuffers = 4;
// What one write hands the system. Larger writes make the page cache take larger blocks of memory, which a
// virtual machine is more likely to have handed back to its host: writing a gigabyte in 1 MiB pieces cost
// one or two seconds of processor time more than in 64 KiB ones (per-call costs are small next to either).
constexpr std::size_t kWriteSlice = 64 * 1024;
// Has the disk start writing what arrived every so often, so that the transfer and the disk overlap instead
// of taking turns: the sync at the end then finds little left to write.
constexpr std::uint64_t kWritebackStep = 8 * 1024 * 1024;
// And has it flush its own cache every so often. Without that a virtual disk keeps what it was given in its
// host's cache, and the sync at the end waits for all of it at once: a gigabyte's final sync took from a
// tenth to half a second, and the transfer a third longer on average, than with a flush every 64 MiB.
constexpr std::uint64_t kFlushStep = 64 * 1024 * 1024;

} // namespace

BodyToFile::BodyToFile(LinkCore &core, TlsSocket &stream, std::shared_ptr<void> owner, os::FileHandle fd,
    std::uint64_t offset, std::uint64_t length, util::Sha256 *digest, Hooks hooks)
    : core_(core),
      stream_(stream),
      owner_(std::move(owner)),
      fd_(fd),
      offset_(offset),
      length_(length),
      digest_(digest),
      hooks_(std::move(hooks)),
      writebackFrom_(offset),
      flushedTo_(offset)
{ }

BodyToFile::~BodyToFile()
{
    if (writebackFd_ != os::kNoFile)
        os::closeFile(writebackFd_);
}

void BodyToFile::start(std::string_view early)
{
    buffers_.reserve(kMaxBuffers);
    early = early.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(early.size(), length_)));
    if (!early.empty() && takeBuffer()) {
        std::memcpy(filling_->data.get(), early.data(), early.size());
        filling_->size = early.size();
        received_ = early.size();
        if (filling_->size == filling_->capacity || received_ == length_)
            handOff();
    }
    next();
}

void BodyToFile::stop()
{
    if (ended_)
        return;
    ended_ = true;
    hooks_ = {};
    releaseWhenIdle();
}

void BodyToFile::next()
{
    if (ended_)
        return releaseWhenIdle();
    bool writeFailed = false;
    {
        std::lock_guard lock(mutex_);
        writeFailed = writeError_ != 0;
    }
    if (readError_ || writeFailed || received_ == length_) {
        // Nothing more to read: what did arrive is stored first, so that a download can resume after it.
        if (filling_ && filling_->size && !writeFailed)
            handOff();
        {
            std::lock_guard lock(mutex_);
            if (writing_ || hashing_) {
                wakeIo_ = true;
                return;
            }
        }
        return end();
    }
    if (!filling_ && !takeBuffer()) {
        stalled_ = true;
        return;
    }
    auto space
        = static_cast<std::size_t>(std::min<std::uint64_t>(filling_->capacity - filling_->size, length_ - received_));
    reading_ = true;
    stream_.async_read_some(boost::asio::buffer(filling_->data.get() + filling_->size, space),
        [self = shared_from_this()](const boost::system::error_code &ec, std::size_t n) { self->onRead(ec, n); });
}

void BodyToFile::onRead(const boost::system::error_code &ec, std::size_t n)
{
    reading_ = false;
    if (ended_)
        return releaseWhenIdle();
    if (n) {
        filling_->size += n;
        received_ += n;
        if (hooks_.moved)
            hooks_.moved(n);
    }
    if (ec && !readError_)
        readError_ = ec;
    if (filling_->size == filling_->capacity || received_ == length_)
        handOff();
    next();
}

// A full buffer goes to the disk, and to the digest when there is one; each worker is started only when it
// is not running already.
void BodyToFile::handOff()
{
    auto *buffer = std::exchange(filling_, nullptr);
    buffer->offset = offset_ + received_ - buffer->size;
    bool startWriter = false, startHasher = false;
    {
        std::lock_guard lock(mutex_);
        buffer->holders = digest_ ? 2 : 1;
        toWrite_.push_back(buffer);
        startWriter = !std::exchange(writing_, true);
        if (digest_) {
            toHash_.push_back(buffer);
            startHasher = !std::exchange(hashing_, true);
        }
    }
    if (startWriter)
        boost::asio::post(core_.diskWorker, [self = shared_from_this()] { self->drainToDisk(); });
    if (startHasher)
        boost::asio::post(core_.digestWorker, [self = shared_from_this()] { self->drainToDigest(); });
}

// A free buffer to fill, a new one while there are fewer than the most a body may have; false when every one
// is with the workers, in which case the worker that frees one wakes the I/O thread.
bool BodyToFile::takeBuffer()
{
    {
        std::lock_guard lock(mutex_);
        if (!free_.empty()) {
            filling_ = free_.back();
            free_.pop_back();
            return true;
        }
        if (buffers_.size() == kMaxBuffers) {
            wakeIo_ = true;
            return false;
        }
    }
    auto buffer = std::make_unique<Buffer>();
    // A small body needs no megabyte.
    buffer->capacity = static_cast<std::size_t>(std::min<std::uint64_t>(kBufferSize, length_ - received_));
    buffer->data.reset(new char[std::max<std::size_t>(buffer->capacity, 1)]);
    filling_ = buffer.get();
    buffers_.push_back(std::move(buffer));
    return true;
}

// With mutex_ held: a worker is done with the buffer, which is free again once both are.
void BodyToFile::release(Buffer *buffer)
{
    if (--buffer->holders > 0)
        return;
    buffer->size = 0;
    free_.push_back(buffer);
    wakeIoIfWaiting();
}

// With mutex_ held. A reader waiting for a buffer goes on; one waiting for the workers to end looks and
// waits again.
void BodyToFile::wakeIoIfWaiting()
{
    if (std::exchange(wakeIo_, false))
        boost::asio::post(core_.io, [self = shared_from_this()] {
            self->stalled_ = false;
            self->next();
        });
}

// On the disk worker: writes the buffers in the order they were filled until none is left.
void BodyToFile::drainToDisk()
{
    for (;;) {
        Buffer *buffer = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (toWrite_.empty() || writeError_) {
                for (auto *b : toWrite_)
                    release(b); // after a failed write nothing more is stored
                toWrite_.clear();
                writing_ = false;
                wakeIoIfWaiting();
                return;
            }
            buffer = toWrite_.front();
            toWrite_.pop_front();
        }
        int err = 0;
        for (std::size_t at = 0; at < buffer->size && !err; at += kWriteSlice)
            err = util::writeAt(
                fd_, buffer->data.get() + at, std::min(kWriteSlice, buffer->size - at), buffer->offset + at);
        auto end = buffer->offset + buffer->size;
        // A task of its own, since starting writeback blocks while the device's queue is full: the writes go
        // on meanwhile. While one is under way no other is queued; the next covers the gap. It has a
        // descriptor of its own, since it may outlast the body and the owner's descriptor.
        if (!err && end >= writebackFrom_ + kWritebackStep && !writebackBusy_.exchange(true)) {
            if (writebackFd_ == os::kNoFile)
                writebackFd_ = os::duplicate(fd_);
            const bool flush = end >= flushedTo_ + kFlushStep;
            if (flush)
                flushedTo_ = end;
            boost::asio::post(core_.diskWorker, [self = shared_from_this(), from = writebackFrom_, end, flush] {
                if (self->writebackFd_ != os::kNoFile) {
                    os::startWriteback(self->writebackFd_, from, end - from);
                    if (flush)
                        os::flushData(self->writebackFd_);
                }
                self->writebackBusy_ = false;
            });
            writebackFrom_ = end;
        }
        std::lock_guard lock(mutex_);
        if (err)
            writeError_ = err;
        else
            stored_ += buffer->size;
        release(buffer);
    }
}

// On the digest worker: hashes the buffers in the order they were filled until none is left. The buffers
// it reads are not written to meanwhile: a buffer is filled again only once both workers have let it go.
void BodyToFile::drainToDigest()
{
    for (;;) {
        Buffer *buffer = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (toHash_.empty() || writeError_) {
                for (auto *b : toHash_)
                    release(b); // a body that cannot be stored needs no digest
                toHash_.clear();
                hashing_ = false;
                wakeIoIfWaiting();
                return;
            }
            buffer = toHash_.front();
            toHash_.pop_front();
        }
        digest_->update(buffer->data.get(), buffer->size);
        std::lock_guard lock(mutex_);
        release(buffer);
    }
}

void BodyToFile::end()
{
    auto self = shared_from_this();
    ended_ = true;
    Outcome outcome;
    {
        std::lock_guard lock(mutex_);
        outcome.stored = stored_;
        outcome.writeError = writeError_;
    }
    outcome.readError = readError_;
    auto hooks = std::exchange(hooks_, {});
    auto owner = std::move(owner_); // let go of after its hook has run
    if (hooks.done)
        hooks.done(outcome);
}

// The owner goes once nothing of this body runs any more: a stopped body must not hold its connection.
void BodyToFile::releaseWhenIdle()
{
    if (reading_)
        return;
    std::lock_guard lock(mutex_);
    if (writing_ || hashing_)
        wakeIo_ = true; // the worker posts back when it is done, and this runs again
    else
        owner_.reset();
}

} // namespace kivo::native
