#pragma once

#include "VoiceLevelMeter.h"

#include <QAudioInput>
#include <QElapsedTimer>
#include <QMediaCaptureSession>
#include <QMediaRecorder>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace kivo::ui {

// Records one voice clip at a time into the program's "Voice" folder (AAC in an MPEG-4 audio file) and reports
// the input level while it records. Every outcome arrives as a signal, because the platform recorder starts and
// finishes its file asynchronously: `started(ok)` after start(), `stopped(path)` after stop() ("" when there was
// nothing worth keeping). cancel() deletes the clip and reports nothing.
class VoiceRecorder : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool active READ isActive NOTIFY activeChanged)

public:
    // A clip shorter than this is a slip of the finger, not a message.
    static constexpr qint64 shortestClipMs = 700;
    static constexpr qint64 fileGraceMs = 5000;

    explicit VoiceRecorder(QObject *parent = nullptr);
    ~VoiceRecorder() override;

    // Where clips go: <application data>/Kivo/Voice.
    static QString clipFolder();
    // "kivo-voice-<ms since epoch>.m4a": the chat store tells voice messages by this prefix.
    static QString clipFileName(qint64 epochMs);
    // An input level in dBFS as the waveform draws it: -45 dB and below is 0, 0 dB is 1.
    static double levelFromDecibels(double decibels);
    Q_INVOKABLE double levelFor(double decibels) const { return levelFromDecibels(decibels); }
    // Deletes the file; a file that is gone or cannot be removed is not worth telling anyone about.
    Q_INVOKABLE static void deleteQuietly(const QString &path);

    bool isActive() const { return m_phase != Phase::idle; }
    // How much sound the recorder has taken in so far, which trails the wall clock by the sound server's latency.
    qint64 recordedMs() const { return m_recorder.duration(); }

    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void started(bool ok);
    // A level from 0 to 1, every 90 ms while recording.
    void level(double value);
    void stopped(const QString &path);
    void activeChanged();

private:
    enum class Phase { idle, starting, recording, stopping };
    // What becomes of the file once the recorder has let go of it.
    enum class Outcome { keep, discard, discardSilently };

    void setPhase(Phase phase);
    void onRecorderState(QMediaRecorder::RecorderState state);
    void onRecorderError(QMediaRecorder::Error error, const QString &text);
    void beginStopping(Outcome outcome);
    void awaitFinishedFile();
    void finish();

    QMediaCaptureSession m_session;
    QAudioInput m_input;
    QMediaRecorder m_recorder;
    VoiceLevelMeter m_meter;
    Phase m_phase = Phase::idle;
    Outcome m_outcome = Outcome::keep;
    // Set when the press ended before the recorder got going: the clip is dropped as soon as it does.
    bool m_abandoned = false;
    QString m_path;
    QElapsedTimer m_since;
    // Qt 6.4's GStreamer recorder says it has stopped before the muxer has written the file's index; the file is
    // handed on only once it is whole, or after `fileGraceMs` when it never becomes so.
    QTimer m_fileCheck;
    QElapsedTimer m_stoppedFor;
};

} // namespace kivo::ui
