#include "FileToStream.h"

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

namespace kivo::native {

namespace {

// Enough that the reader keeps ahead of the connection, few enough that a connection being sent holds a
// few megabytes.
constexpr std::size_t kBuffers = 4;
// The reader is woken again only once the connection is down to this many buffers ready: it then fills the
// rest in one go. Waking a thread costs a virtual machine tens of microseconds, too much to pay for every
// buffer.
constexpr std::size_t kRefillBelow = 1;

} // namespace

FileToStream::FileToStream(LinkCore &core, TlsSocket &stream, std::shared_ptr<void> owner, os::FileHandle fd,
    std::uint64_t offset, std::uint64_t length, Hooks hooks)
    : core_(core),
      stream_(stream),
      owner_(std::move(owner)),
      fd_(fd),
      offset_(offset),
      length_(length),
      hooks_(std::move(hooks))
{ }

void FileToStream::start(std::string head)
{
    {
        std::lock_guard lock(mutex_);
        startReader();
    }
    head_ = std::move(head);
    if (head_.empty())
        return next();
    writing_ = true;
    boost::asio::async_write(stream_, boost::asio::buffer(head_),
        [self = shared_from_this()](const boost::system::error_code &ec, std::size_t) { self->headWritten(ec); });
}

void FileToStream::stop()
{
    if (ended_)
        return;
    ended_ = true;
    hooks_ = {};
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    releaseWhenIdle();
}

void FileToStream::headWritten(const boost::system::error_code &ec)
{
    writing_ = false;
    if (ended_)
        return releaseWhenIdle();
    if (ec)
        return end({sent_, ec, false});
    next();
}

// Writes the next piece the reader has ready, or waits for it.
void FileToStream::next()
{
    if (ended_)
        return releaseWhenIdle();
    if (sent_ == length_)
        return end({sent_, {}, false});
    Buffer *buffer = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (ready_.empty() && !readFailed_) {
            waiting_ = true;
            wakeIo_ = true;
            startReader();
            return;
        }
        if (!ready_.empty()) {
            buffer = ready_.front();
            ready_.pop_front();
        }
    }
    if (!buffer)
        return end({sent_, {}, true});
    writing_ = true;
    boost::asio::async_write(stream_, boost::asio::buffer(buffer->data.get(), buffer->size),
        [self = shared_from_this(), buffer](
            const boost::system::error_code &ec, std::size_t n) { self->onWritten(buffer, ec, n); });
}

void FileToStream::onWritten(Buffer *buffer, const boost::system::error_code &ec, std::size_t n)
{
    writing_ = false;
    {
        std::lock_guard lock(mutex_);
        buffer->size = 0;
        free_.push_back(buffer);
        if (!ended_ && !ec && ready_.size() <= kRefillBelow)
            startReader();
    }
    if (ended_)
        return releaseWhenIdle();
    sent_ += n;
    if (n && hooks_.moved)
        hooks_.moved(n);
    if (ec)
        return end({sent_, ec, false});
    next();
}

// With mutex_ held: the reader runs while there is something to read and a buffer to read it into.
void FileToStream::startReader()
{
    if (reading_ || stopped_ || readFailed_ || readTo_ == length_ || (free_.empty() && buffers_.size() == kBuffers))
        return;
    reading_ = true;
    boost::asio::post(core_.diskWorker, [self = shared_from_this()] { self->readAhead(); });
}

// On the disk worker: fills buffers in the order of the file until every one is full or the range is read,
// and wakes the I/O thread when it waits for one.
void FileToStream::readAhead()
{
    auto wakeIoIfWaiting = [this] {
        if (std::exchange(wakeIo_, false))
            boost::asio::post(core_.io, [self = shared_from_this()] {
                self->waiting_ = false;
                self->next();
            });
    };
    for (;;) {
        Buffer *buffer = nullptr;
        std::uint64_t at = 0;
        std::size_t want = 0;
        {
            std::lock_guard lock(mutex_);
            if (stopped_ || readFailed_ || readTo_ == length_ || (free_.empty() && buffers_.size() == kBuffers)) {
                reading_ = false;
                wakeIoIfWaiting();
                return;
            }
            at = readTo_;
            want = static_cast<std::size_t>(std::min<std::uint64_t>(kIoChunk, length_ - at));
            if (free_.empty()) {
                auto fresh = std::make_unique<Buffer>();
                // A small file needs no megabyte.
                fresh->data.reset(new char[static_cast<std::size_t>(std::min<std::uint64_t>(kIoChunk, length_))]);
                buffers_.push_back(std::move(fresh));
                buffer = buffers_.back().get();
            } else {
                buffer = free_.back();
                free_.pop_back();
            }
        }
        std::size_t got = 0;
        while (got < want) {
            auto n = os::readAt(fd_, buffer->data.get() + got, want - got, offset_ + at + got);
            if (n <= 0)
                break; // the file shrank under us, or cannot be read: the peer sees a short body
            got += static_cast<std::size_t>(n);
        }
        std::lock_guard lock(mutex_);
        if (got < want) {
            readFailed_ = true;
            free_.push_back(buffer);
        } else {
            buffer->size = got;
            readTo_ += got;
            ready_.push_back(buffer);
        }
        wakeIoIfWaiting();
    }
}

void FileToStream::end(Outcome outcome)
{
    auto self = shared_from_this();
    ended_ = true;
    waiting_ = false;
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    auto hooks = std::exchange(hooks_, {});
    if (hooks.done)
        hooks.done(outcome);
    releaseWhenIdle();
}

// The owner goes once nothing of this transfer runs any more: a read under way still uses its file.
void FileToStream::releaseWhenIdle()
{
    if (writing_)
        return; // the write ends once the owner closes the stream, and this runs again
    std::shared_ptr<void> owner;
    {
        std::lock_guard lock(mutex_);
        if (reading_)
            wakeIo_ = true; // the reader posts back when it stops, and this runs again
        else
            owner = std::move(owner_);
    }
}

} // namespace kivo::native
