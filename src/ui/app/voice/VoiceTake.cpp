#include "VoiceTake.h"

#include "Mpeg4File.h"

#include <QLoggingCategory>
#include <QMediaFormat>
#include <QUrl>

Q_DECLARE_LOGGING_CATEGORY(lcVoice)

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

VoiceTake::VoiceTake(const QAudioDevice &device, const QString &path, QObject *parent)
    : QObject(parent), m_session(this), m_input(device, this), m_recorder(this), m_path(path)
{
    m_session.setAudioInput(&m_input);
    m_session.setRecorder(&m_recorder);
    m_recorder.setMediaFormat(clipFormat());
    m_recorder.setEncodingMode(QMediaRecorder::ConstantBitRateEncoding);
    m_recorder.setAudioBitRate(128000);
    m_recorder.setAudioSampleRate(44100);
    m_recorder.setAudioChannelCount(2);
    m_recorder.setOutputLocation(QUrl::fromLocalFile(path));
    connect(&m_recorder, &QMediaRecorder::recorderStateChanged, this, &VoiceTake::onState);
    connect(&m_recorder, &QMediaRecorder::errorOccurred, this,
        [this](QMediaRecorder::Error, const QString &text) { fail(text); });
    m_fileCheck.setInterval(40);
    m_fileCheck.setSingleShot(true);
    connect(&m_fileCheck, &QTimer::timeout, this, &VoiceTake::awaitWholeFile);
}

VoiceTake::~VoiceTake()
{
    // Letting go of the recorder makes it finish its file, and it reports that on the way: nobody listens any more.
    disconnect(&m_recorder, nullptr, this, nullptr);
    m_session.setRecorder(nullptr);
    m_session.setAudioInput(nullptr);
}

QString VoiceTake::path() const
{
    const QUrl actual = m_recorder.actualLocation();
    return actual.isLocalFile() ? actual.toLocalFile() : m_path;
}

void VoiceTake::start()
{
    // The recorder may report that it records before record() returns.
    m_recorder.record();
}

void VoiceTake::finish()
{
    if (m_done || m_finishing)
        return;
    m_finishing = true;
    m_recorder.stop();
    // Some backends are stopped before stop() returns and say so; others say so later.
    if (!m_done && m_recorder.recorderState() == QMediaRecorder::StoppedState && !m_stoppedFor.isValid())
        onState(QMediaRecorder::StoppedState);
}

void VoiceTake::onState(QMediaRecorder::RecorderState state)
{
    if (m_done)
        return;
    if (state == QMediaRecorder::RecordingState && !m_finishing) {
        Q_EMIT recording();
        return;
    }
    if (state != QMediaRecorder::StoppedState || m_stoppedFor.isValid())
        return;
    if (!m_finishing) {
        // The recorder gave up on its own (the device went away, the encoder failed): nothing usable is left.
        fail(QStringLiteral("the recorder stopped on its own"));
        return;
    }
    m_stoppedFor.start();
    awaitWholeFile();
}

void VoiceTake::awaitWholeFile()
{
    if (m_done)
        return;
    const QString file = path();
    if (!isFinishedMpeg4File(file)) {
        if (m_stoppedFor.elapsed() < fileGraceMs) {
            m_fileCheck.start();
            return;
        }
        qCWarning(lcVoice) << "the clip was not finished in time" << file;
    }
    m_done = true;
    Q_EMIT ended(file);
}

void VoiceTake::fail(const QString &reason)
{
    if (m_done)
        return;
    qCWarning(lcVoice) << "recorder failed:" << reason;
    m_done = true;
    m_fileCheck.stop();
    Q_EMIT failed(reason);
}

} // namespace kivo::ui
