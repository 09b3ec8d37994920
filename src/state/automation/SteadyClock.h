#pragma once

#include <QElapsedTimer>

#include <cstdint>

namespace kivo::state {

// Microseconds on a clock that only moves forward, from the first time it is read: what cooldowns and rate windows
// are measured on.
inline std::int64_t steadyMicroseconds()
{
    static QElapsedTimer started = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return started.nsecsElapsed() / 1000;
}

} // namespace kivo::state
