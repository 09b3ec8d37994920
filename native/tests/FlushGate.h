// Holds the link's disk syncs of files of one size until the test opens the gate, through the flush seam
// of the link's internals; syncs of other files pass at once.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "TestSupport.h"
#include "Util.h"

namespace kivo::native::test {

class FlushGate {
public:
    explicit FlushGate(std::uint64_t heldSize) : state_(std::make_shared<State>())
    {
        // The hook owns the state: a sync still on its way out of the hook outlives the gate.
        util::setFlushHook([state = state_, heldSize](int fd) {
            struct stat st { };
            if (::fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) == heldSize) {
                std::unique_lock lock(state->mutex);
                ++state->held;
                state->cv.notify_all();
                state->cv.wait(lock, [&] { return state->open; });
            }
            return ::fdatasync(fd) == 0;
        });
    }
    ~FlushGate()
    {
        open();
        util::setFlushHook(nullptr);
    }
    FlushGate(const FlushGate &) = delete;
    FlushGate &operator=(const FlushGate &) = delete;

    // True once `count` syncs of the held size have reached the gate.
    bool waitHeld(int count = 1)
    {
        std::unique_lock lock(state_->mutex);
        return state_->cv.wait_for(lock, kDeadline, [&] { return state_->held >= count; });
    }

    void open()
    {
        std::lock_guard lock(state_->mutex);
        state_->open = true;
        state_->cv.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        int held = 0;
        bool open = false;
    };
    std::shared_ptr<State> state_;
};

} // namespace kivo::native::test
