// Shared state between a StreamHandle and the operation behind it.
#pragma once

#include <functional>
#include <mutex>
#include <utility>

namespace kivo::native::detail {

struct StreamControl {
    // Held while a callback runs, so cancel() from another thread waits for it; recursive so a callback may
    // cancel its own stream.
    std::recursive_mutex mutex;
    bool closed = false;
    // Posts the operation's teardown to the I/O thread. Cleared when the link goes away.
    std::function<void()> teardown;

    // Runs f unless the stream is closed; false when closed.
    template <class F> bool deliver(F &&f)
    {
        std::lock_guard lock(mutex);
        if (closed)
            return false;
        f();
        return true;
    }

    // Runs f as the stream's last callback, unless it was closed already.
    template <class F> void finish(F &&f)
    {
        std::lock_guard lock(mutex);
        if (closed)
            return;
        closed = true;
        teardown = nullptr;
        f();
    }

    void cancel()
    {
        std::lock_guard lock(mutex);
        if (closed)
            return;
        closed = true;
        auto t = std::exchange(teardown, nullptr);
        if (t)
            t();
    }

    bool isClosed()
    {
        std::lock_guard lock(mutex);
        return closed;
    }

    // The link is shutting down: nothing may run or be posted any more.
    void detach()
    {
        std::lock_guard lock(mutex);
        closed = true;
        teardown = nullptr;
    }
};

} // namespace kivo::native::detail
