#include "VoiceRecorder.h"

#include "Mpeg4File.h"
#include "platform/AppFolders.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QUrl>

#include <algorithm>

Q_LOGGING_CATEGORY(lcVoice, "kivo.voice")

namespace kivo::ui {

namespace {

// AAC in an .m4a file where the platform offers that container for encoding, else AAC in the plain MPEG-4
// container, which is the same file format under another name.
QMediaFormat clipFormat()
{
    QMediaFormat format(QMediaFormat::Mpeg4Audio);
    if (!format.supportedAudioCodecs(QMediaFormat::Encode).contains(QMediaFormat::AudioCodec::AAC))
        format.setFileFormat(QMediaFormat::MPEG4);
    format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
    return format;
}

} // namespace

VoiceRecorder::VoiceRecorder(QObject *parent) : QObject(parent)
{
    m_session.setAudioInput(&m_input);
    m_session.setRecorder(&m_recorder);
    m_recorder.setMediaFormat(clipFormat());
    m_recorder.setEncodingMode(QMediaRecorder::ConstantBitRateEncoding);
    m_recorder.setAudioBitRate(128000);
    m_recorder.setAudioSampleRate(44100);
    m_recorder.setAudioChannelCount(2);
    connect(&m_recorder, &QMediaRecorder::recorderStateChanged, this, &VoiceRecorder::onRecorderState);
    connect(&m_recorder, &QMediaRecorder::errorOccurred, this, &VoiceRecorder::onRecorderError);
    m_fileCheck.setInterval(40);
    connect(&m_fileCheck, &QTimer::timeout, this, &VoiceRecorder::awaitFinishedFile);
    connect(&m_meter, &VoiceLevelMeter::decibels, this, [this](double decibels) {
        if (m_phase == Phase::recording)
            Q_EMIT level(levelFromDecibels(decibels));
    });
}

// A clip still recording when its composer goes is finished by the recorder and stays on disk.
VoiceRecorder::~VoiceRecorder() { m_meter.stop(); }

QString VoiceRecorder::clipFolder() { return platform::applicationSupportFolder() + QStringLiteral("/Kivo/Voice"); }

QString VoiceRecorder::clipFileName(qint64 epochMs)
{
    return QStringLiteral("kivo-voice-") + QString::number(epochMs) + QStringLiteral(".m4a");
}

double VoiceRecorder::levelFromDecibels(double decibels) { return std::clamp((decibels + 45.0) / 45.0, 0.0, 1.0); }

void VoiceRecorder::deleteQuietly(const QString &path)
{
    if (!path.isEmpty())
        QFile::remove(path);
}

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
    m_path = QDir(folder).filePath(clipFileName(QDateTime::currentMSecsSinceEpoch()));
    m_abandoned = false;
    m_outcome = Outcome::keep;
    m_input.setDevice(device);
    m_recorder.setOutputLocation(QUrl::fromLocalFile(m_path));
    setPhase(Phase::starting);
    // The recorder may report that it records before record() returns.
    m_recorder.record();
}

void VoiceRecorder::stop()
{
    switch (m_phase) {
    case Phase::idle:
    case Phase::stopping:
        Q_EMIT stopped(QString());
        return;
    case Phase::starting:
        m_abandoned = true;
        Q_EMIT stopped(QString());
        return;
    case Phase::recording:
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
    m_meter.stop();
    qCDebug(lcVoice) << "stopping after" << m_since.elapsed() << "ms, recorded" << m_recorder.duration() << "ms";
    m_outcome = outcome;
    setPhase(Phase::stopping);
    m_recorder.stop();
    // Some backends are stopped before stop() returns and say so; others say so later.
    if (m_phase == Phase::stopping && m_recorder.recorderState() == QMediaRecorder::StoppedState
        && !m_fileCheck.isActive())
        onRecorderState(QMediaRecorder::StoppedState);
}

void VoiceRecorder::awaitFinishedFile()
{
    if (m_phase != Phase::stopping) {
        m_fileCheck.stop();
        return;
    }
    const QUrl actual = m_recorder.actualLocation();
    const QString path = actual.isLocalFile() ? actual.toLocalFile() : m_path;
    if (isFinishedMpeg4File(path)) {
        finish();
        return;
    }
    if (m_stoppedFor.elapsed() >= fileGraceMs) {
        qCWarning(lcVoice) << "the clip was not finished in time" << path;
        finish();
        return;
    }
    m_fileCheck.start();
}

void VoiceRecorder::onRecorderState(QMediaRecorder::RecorderState state)
{
    if (state == QMediaRecorder::RecordingState && m_phase == Phase::starting) {
        m_since.start();
        setPhase(Phase::recording);
        if (m_abandoned) {
            beginStopping(Outcome::discardSilently);
            return;
        }
        Q_EMIT started(true);
        // The meter opens a second stream on the device once the recorder holds its own (opened first, it leaves
        // the recorder without sound on PulseAudio); opening it takes a moment, which is not the clip's length.
        QTimer::singleShot(0, this, [this] {
            if (m_phase == Phase::recording)
                m_meter.start(m_input.device());
        });
        return;
    }
    if (state == QMediaRecorder::StoppedState) {
        if (m_phase == Phase::stopping) {
            if (!m_fileCheck.isActive()) {
                m_stoppedFor.start();
                awaitFinishedFile();
            }
        } else if (m_phase != Phase::idle) {
            // The recorder gave up on its own (the device went away, the encoder failed): nothing usable is left.
            qCWarning(lcVoice) << "recorder stopped unexpectedly";
            const bool wasStarting = m_phase == Phase::starting && !m_abandoned;
            m_outcome = Outcome::discardSilently;
            finish();
            if (wasStarting)
                Q_EMIT started(false);
        }
    }
}

void VoiceRecorder::onRecorderError(QMediaRecorder::Error error, const QString &text)
{
    qCWarning(lcVoice) << "recorder error" << error << text;
    if (m_phase == Phase::idle)
        return;
    const bool wasStarting = m_phase == Phase::starting && !m_abandoned;
    const bool wasStopping = m_phase == Phase::stopping && m_outcome != Outcome::discardSilently;
    m_meter.stop();
    m_outcome = Outcome::discardSilently;
    finish();
    if (wasStarting)
        Q_EMIT started(false);
    if (wasStopping)
        Q_EMIT stopped(QString());
}

void VoiceRecorder::finish()
{
    m_meter.stop();
    m_fileCheck.stop();
    const QUrl actual = m_recorder.actualLocation();
    const QString path = actual.isLocalFile() ? actual.toLocalFile() : m_path;
    const QString asked = m_path;
    const Outcome outcome = m_outcome;
    m_path.clear();
    m_abandoned = false;
    m_outcome = Outcome::keep;
    setPhase(Phase::idle);
    if (outcome != Outcome::keep) {
        deleteQuietly(path);
        if (asked != path)
            deleteQuietly(asked);
        if (outcome == Outcome::discard)
            Q_EMIT stopped(QString());
        return;
    }
    Q_EMIT stopped(QFile::exists(path) ? path : QString());
}

} // namespace kivo::ui
