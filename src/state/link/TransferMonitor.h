#pragma once

// How far the files moving right now have got, by message: pushes to other devices and downloads of offered files
// alike. Progress reaches listeners at most about ten times a second per message, so that showing it costs the
// transfer nothing; the start and the end of a transfer are told at once. A transfer can be stopped from here.

#include "state/link/LanLink.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <optional>

namespace kivo::state {

struct TransferInfo {
    bool outgoing = true;
    std::uint64_t moved = 0;
    std::uint64_t total = 0;
    // Averaged over the last seconds; 0 until it is known.
    double bytesPerSecond = 0;
};

class TransferMonitor : public QObject {
    Q_OBJECT

public:
    static constexpr int updateIntervalMs = 100;

    explicit TransferMonitor(QObject *parent = nullptr);

    // A transfer of the message begins; `key` tells apart several of one message (one per device). The returned
    // switch stops it.
    std::shared_ptr<TransferCancel> begin(
        std::int64_t messageId, const QString &key, bool outgoing, std::uint64_t total);
    void progress(std::int64_t messageId, const QString &key, std::uint64_t moved, std::uint64_t total);
    void end(std::int64_t messageId, const QString &key);
    // Stops every transfer of the message; false when none runs.
    bool cancel(std::int64_t messageId);

    // The message's transfers taken together, while any runs.
    std::optional<TransferInfo> info(std::int64_t messageId) const;

Q_SIGNALS:
    void transferChanged(std::int64_t messageId);

private:
    struct Running {
        bool outgoing = true;
        std::uint64_t moved = 0;
        std::uint64_t total = 0;
        double bytesPerSecond = 0;
        std::int64_t sampledAtMs = 0;
        std::uint64_t sampledMoved = 0;
        std::shared_ptr<TransferCancel> cancel;
    };

    void schedule(std::int64_t messageId);
    void flush();
    std::int64_t nowMs() const { return m_clock.elapsed(); }

    QHash<std::int64_t, QHash<QString, Running>> m_running;
    QList<std::int64_t> m_due;
    QTimer m_tick;
    QElapsedTimer m_clock;
};

} // namespace kivo::state
