/*
 * Finds a clip's length, first in a process-wide table and otherwise by reading the file on a
 * worker thread. A new path clears the old answer, then ends in learn(), either at once or when
 * the future watcher reports back.
 */
#include "VoiceClipLength.h"

#include "Mpeg4File.h"

#include <QHash>
#include <QtConcurrent/QtConcurrentRun>

namespace kivo::ui {

namespace {

// Only the interface thread reads and writes it.
QHash<QString, qint64> &knownLengths()
{
    static QHash<QString, qint64> lengths;
    return lengths;
}

} // namespace

VoiceClipLength::VoiceClipLength(QObject *parent) : QObject(parent) { }

// A read still under way finishes on its worker and its answer goes nowhere.
VoiceClipLength::~VoiceClipLength() = default;

void VoiceClipLength::remember(const QString &path, qint64 ms)
{
    if (!path.isEmpty() && ms > 0)
        knownLengths().insert(path, ms);
}

std::optional<qint64> VoiceClipLength::remembered(const QString &path)
{
    const auto found = knownLengths().constFind(path);
    if (found == knownLengths().cend())
        return std::nullopt;
    return *found;
}

void VoiceClipLength::setPath(const QString &path)
{
    if (path == m_path)
        return;
    m_path = path;
    // Dropping the watcher also drops its finished signal, so a slow read of the former path
    // cannot be taken for the new one.
    m_reading.reset();
    m_ms = 0;
    m_unreadable = false;
    Q_EMIT pathChanged();
    Q_EMIT learnt();
    if (path.isEmpty())
        return;
    if (const std::optional<qint64> known = remembered(path)) {
        learn(known);
        return;
    }
    m_reading = std::make_unique<QFutureWatcher<std::optional<qint64>>>();
    connect(m_reading.get(), &QFutureWatcherBase::finished, this, [this] {
        const std::optional<qint64> ms = m_reading->result();
        // Not deleted inside its own signal.
        m_reading.release()->deleteLater();
        // An unreadable file gives 0, which remember() refuses, so a later object with the same
        // path tries the file again.
        remember(m_path, ms.value_or(0));
        learn(ms);
    });
    m_reading->setFuture(QtConcurrent::run([path] { return mpeg4DurationMs(path); }));
}

void VoiceClipLength::learn(std::optional<qint64> ms)
{
    m_ms = ms.value_or(0);
    m_unreadable = m_ms <= 0;
    Q_EMIT learnt();
}

} // namespace kivo::ui
