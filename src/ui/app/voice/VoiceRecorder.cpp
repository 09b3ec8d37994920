/*
 * Records one voice clip at a time, moving from idle through starting, recording and stopping back
 * to idle. start() picks the device and begins a take, whose signals move the phase on. The
 * meter's levels feed the level signal and also reveal a take that gets no sound, which is then
 * replaced by a new one. stop() and cancel() only ask for an end; the file is kept or deleted once
 * the take has finished it. Signals of takes other than m_take must not touch the phase.
 */
#include "VoiceRecorder.h"

#include "Mpeg4File.h"
#include "VoiceClipLength.h"
#include "VoiceTake.h"
#include "platform/AppFolders.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMediaDevices>
#include <QTimer>

#include <algorithm>

Q_LOGGING_CATEGORY(lcVoice, "kivo.voice")

namespace kivo::ui {

VoiceRecorder::VoiceRecorder(QObject *parent) : QObject(parent)
{
    connect(&m_meter, &VoiceLevelMeter::decibels, this, &VoiceRecorder::onLevel);
}

VoiceRecorder::~VoiceRecorder()
{
    m_meter.stop();
    // The clip's take finishes its file, which stays; the files of takes already let go are deleted. None of them
    // reports to a recorder that is going.
    const QList<VoiceTake *> takes = findChildren<VoiceTake *>(Qt::FindDirectChildrenOnly);
    for (VoiceTake *take : takes) {
        take->disconnect(this);
        const bool retired = take != m_take;
        // Copied first, because the take is gone by the time its file is removed.
        const QString path = take->path();
        delete take;
        if (retired)
            deleteQuietly(path);
    }
}

QString VoiceRecorder::clipFolder() { return platform::applicationSupportFolder() + QStringLiteral("/Kivo/Voice"); }

QString VoiceRecorder::clipFileName(qint64 epochMs)
{
    return QStringLiteral("kivo-voice-") + QString::number(epochMs) + QStringLiteral(".m4a");
}

// Spreads -45 to 0 dB evenly over 0 to 1: -9 dB gives 0.8, and anything at or below -45 dB gives
// 0.
double VoiceRecorder::levelFromDecibels(double decibels) { return std::clamp((decibels + 45.0) / 45.0, 0.0, 1.0); }

void VoiceRecorder::deleteQuietly(const QString &path)
{
    if (!path.isEmpty())
        QFile::remove(path);
}

qint64 VoiceRecorder::recordedMs() const { return m_take ? m_take->recordedMs() : 0; }

void VoiceRecorder::setPhase(Phase phase)
{
    const bool wasActive = isActive();
    m_phase = phase;
    if (wasActive != isActive())
        Q_EMIT activeChanged();
}

void VoiceRecorder::start()
{
    if (m_phase != Phase::idle) {
        Q_EMIT started(false);
        return;
    }
    // Desktop systems ask no permission of their own; a computer without an input device is the same refusal.
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull()) {
        qCInfo(lcVoice) << "no audio input device";
        Q_EMIT started(false);
        return;
    }
    const QString folder = clipFolder();
    if (!QDir().mkpath(folder)) {
        qCWarning(lcVoice) << "cannot create" << folder;
        Q_EMIT started(false);
        return;
    }
    // Kept for the whole recording, so replacement takes and the meter use the device chosen here
    // even if the system default changes.
    m_device = device;
    m_abandoned = false;
    m_outcome = Outcome::keep;
    m_retakes = 0;
    m_deviceSilent = false;
    // Set before the take starts, so that a take failing straight away is answered as a failed
    // start.
    setPhase(Phase::starting);
    beginTake();
}

void VoiceRecorder::beginTake()
{
    // A take that replaces another may begin in the same millisecond; its file needs a name of its own.
    qint64 now = QDateTime::currentMSecsSinceEpoch();
    QString path;
    do {
        path = QDir(clipFolder()).filePath(clipFileName(now++));
    } while (QFileInfo::exists(path));

    auto *take = new VoiceTake(m_device, path, this);
    m_take = take;
    // The meter runs on across a retake, so its count is noted here and the stall test measures
    // only what arrived since.
    m_meterAtTake = m_meter.takenMs();
    m_stallSeen = false;
    connect(take, &VoiceTake::recording, this, [this, take] {
        if (take == m_take)
            onRecording();
    });
    connect(take, &VoiceTake::ended, this, [this, take](const QString &file) { onTakeEnded(take, file); });
    connect(take, &VoiceTake::failed, this, [this, take] { onTakeFailed(take); });
    take->start();
}

// Cuts the take off from the recorder and lets it finish by itself, then delete its file and
// itself. The new handlers must be in place before finish(), which may end the take before it
// returns.
void VoiceRecorder::retire(VoiceTake *take)
{
    take->disconnect(this);
    if (take == m_take)
        m_take = nullptr;
    connect(take, &VoiceTake::ended, take, [take](const QString &file) {
        deleteQuietly(file);
        take->deleteLater();
    });
    connect(take, &VoiceTake::failed, take, [take] {
        deleteQuietly(take->path());
        take->deleteLater();
    });
    take->finish();
}

void VoiceRecorder::onRecording()
{
    // A take that replaced a stalled one has nothing to announce.
    if (m_phase != Phase::starting)
        return;
    m_since.start();
    setPhase(Phase::recording);
    // The press ended while the take was still starting. No further answer is due, hence the
    // silent discard.
    if (m_abandoned) {
        beginStopping(Outcome::discardSilently);
        return;
    }
    Q_EMIT started(true);
    // The meter opens a second stream on the device once the take holds its own; opening it takes a moment, which
    // is not the clip's length.
    QTimer::singleShot(0, this, [this] {
        // The recording may have ended before the event loop gets here.
        if (m_phase == Phase::recording)
            m_meter.start(m_device);
    });
}

void VoiceRecorder::onLevel(double decibels)
{
    if (m_phase != Phase::recording || !m_take)
        return;
    Q_EMIT level(levelFromDecibels(decibels));
    // Stalled means the meter has taken in at least stalledAfterMs since this take began while the
    // take itself still counts nothing.
    const bool stalled = m_take->recordedMs() == 0 && m_meter.takenMs() - m_meterAtTake >= stalledAfterMs;
    if (!stalled) {
        m_stallSeen = false;
        return;
    }
    // The first sighting only sets the flag. It takes two stalled reports in a row, which gives
    // the take's own count one more meter interval to catch up.
    if (!m_stallSeen) {
        m_stallSeen = true;
        return;
    }
    if (m_retakes == mostRetakes) {
        qCWarning(lcVoice) << "no sound reached the clip after" << m_retakes << "new takes";
        giveUp(Failure::NoSound);
        return;
    }
    ++m_retakes;
    qCInfo(lcVoice) << "no sound reached the take while the device delivered" << m_meter.takenMs() - m_meterAtTake
                    << "ms; starting another";
    retire(m_take);
    beginTake();
}

void VoiceRecorder::giveUp(Failure why)
{
    // Goes idle without waiting for the file: the take is retired first, so its late signals
    // cannot disturb the recorder. A stop() that follows finds it idle and gets an empty answer.
    m_meter.stop();
    if (m_take)
        retire(m_take);
    setPhase(Phase::idle);
    Q_EMIT failed(why);
}

void VoiceRecorder::stop()
{
    switch (m_phase) {
    case Phase::idle:
    case Phase::stopping:
        // Answers even when there is nothing to stop, so a caller waiting for the signal is not
        // left hanging.
        Q_EMIT stopped(QString(), 0);
        return;
    case Phase::starting:
        m_abandoned = true;
        Q_EMIT stopped(QString(), 0);
        return;
    case Phase::recording:
        // Measured by the clock since recording was announced, retakes included, because m_since
        // is not restarted for a replacement take.
        beginStopping(m_since.elapsed() < shortestClipMs ? Outcome::discard : Outcome::keep);
        return;
    }
}

void VoiceRecorder::cancel()
{
    switch (m_phase) {
    case Phase::idle:
        return;
    case Phase::starting:
        m_abandoned = true;
        return;
    case Phase::stopping:
        // The stop() that began this still waits for its answer, so the clip is discarded with a
        // stopped signal. The other two outcomes already delete the file.
        if (m_outcome == Outcome::keep)
            m_outcome = Outcome::discard;
        return;
    case Phase::recording:
        beginStopping(Outcome::discardSilently);
        return;
    }
}

void VoiceRecorder::beginStopping(Outcome outcome)
{
    // Must be read before the meter stops, which clears what it heard. A meter that failed or was
    // not opened proves nothing, so silence is claimed only while it is listening.
    m_deviceSilent = m_meter.isListening() && !m_meter.heardAnything();
    m_meter.stop();
    qCDebug(lcVoice) << "stopping after" << m_since.elapsed() << "ms, recorded" << recordedMs() << "ms";
    m_outcome = outcome;
    setPhase(Phase::stopping);
    // The take may be done before finish() returns.
    if (m_take)
        m_take->finish();
}

void VoiceRecorder::onTakeEnded(VoiceTake *take, const QString &path)
{
    take->deleteLater();
    if (take != m_take)
        return;
    m_take = nullptr;
    const Outcome outcome = m_outcome;
    m_outcome = Outcome::keep;
    setPhase(Phase::idle);
    settle(path, outcome);
}

void VoiceRecorder::settle(const QString &path, Outcome outcome)
{
    if (outcome != Outcome::keep) {
        deleteQuietly(path);
        if (outcome == Outcome::discard)
            Q_EMIT stopped(QString(), 0);
        return;
    }
    // The file's own index is what a peer's player will read: a clip is sent only when it says there is sound.
    const std::optional<qint64> length = isFinishedMpeg4File(path) ? mpeg4DurationMs(path) : std::nullopt;
    if (!length || *length < shortestSoundMs || m_deviceSilent) {
        if (m_deviceSilent)
            qCWarning(lcVoice) << "the clip is not sent: the device delivered nothing but silence while it was held";
        else
            qCWarning(lcVoice) << "the clip is not sent:" << (length ? "it holds" : "its file was not finished")
                               << length.value_or(0) << "ms of sound";
        deleteQuietly(path);
        // RecorderFailed is left for a file that gave no length while the device was not found
        // silent. Both signals go out: the first says why, the second answers the press.
        Q_EMIT failed(length || m_deviceSilent ? Failure::NoSound : Failure::RecorderFailed);
        Q_EMIT stopped(QString(), 0);
        return;
    }
    // Spares the clip's bubble a read of the file, as the length is then found in the table.
    VoiceClipLength::remember(path, *length);
    Q_EMIT stopped(path, *length);
}

void VoiceRecorder::onTakeFailed(VoiceTake *take)
{
    deleteQuietly(take->path());
    take->deleteLater();
    if (take != m_take)
        return;
    m_take = nullptr;
    m_meter.stop();
    // Copied before the reset, because the answer owed depends on the phase in which the take
    // failed.
    const Phase phase = m_phase;
    const Outcome outcome = m_outcome;
    const bool abandoned = m_abandoned;
    m_outcome = Outcome::keep;
    m_abandoned = false;
    setPhase(Phase::idle);
    switch (phase) {
    case Phase::idle:
        return;
    case Phase::starting:
        // A press that already ended was answered by stop().
        if (!abandoned)
            Q_EMIT started(false);
        return;
    case Phase::recording:
        // No stopped signal here, as nobody has asked to stop yet; a later stop() finds the
        // recorder idle and answers then.
        Q_EMIT failed(Failure::RecorderFailed);
        return;
    case Phase::stopping:
        // Only a clip meant to be kept is reported as lost. A plain discard still gets its empty
        // answer, and a silent one gets neither signal.
        if (outcome == Outcome::keep)
            Q_EMIT failed(Failure::RecorderFailed);
        if (outcome != Outcome::discardSilently)
            Q_EMIT stopped(QString(), 0);
        return;
    }
}

} // namespace kivo::ui
