#pragma once

#include <QAudioDevice>
#include <QAudioInput>
#include <QElapsedTimer>
#include <QMediaCaptureSession>
#include <QMediaRecorder>
#include <QObject>
#include <QString>
#include <QTimer>

namespace kivo::ui {

// One attempt at recording a clip into one file, with a capture session, an input and a recorder of its own. They
// are made for the take and go with it, so the microphone is open only while a clip records and nothing of one take
// (the sound server's stream, the media pipeline and its threads) is left for the next to inherit. Qt 6.4's
// GStreamer recorder links its encoder into the running capture pipeline before the encoder has started, and a
// buffer of sound that arrives in between is refused: the input stops streaming for good, without an error, and
// every later recording of that session would be empty. A take that fell into this is simply replaced.
class VoiceTake : public QObject {
    Q_OBJECT

public:
    // How long the recorder may take to write the file's index after it says it has stopped.
    static constexpr qint64 fileGraceMs = 5000;

    VoiceTake(const QAudioDevice &device, const QString &path, QObject *parent = nullptr);
    // A take still recording is finished by its recorder; its file stays where it is.
    ~VoiceTake() override;

    // Reports recording() once the recorder records, or failed().
    void start();
    // Reports ended() once the file is whole (or was given the time to become so), or failed().
    void finish();

    // How much sound has reached the recorder so far.
    qint64 recordedMs() const { return m_recorder.duration(); }
    // Where the file is, once the recorder has said.
    QString path() const;

Q_SIGNALS:
    void recording();
    void ended(const QString &path);
    // The recorder failed or gave up on its own; whatever file it left is not worth keeping.
    void failed(const QString &reason);

private:
    void onState(QMediaRecorder::RecorderState state);
    void awaitWholeFile();
    void fail(const QString &reason);

    // Children as well as members, so that what a recorder holds can be seen in its object tree.
    QMediaCaptureSession m_session;
    QAudioInput m_input;
    QMediaRecorder m_recorder;
    QString m_path;
    bool m_finishing = false;
    bool m_done = false;
    // Qt 6.4's GStreamer recorder says it has stopped before the muxer has written the file's index: the file is
    // reported only once it is whole, or after `fileGraceMs` when it never becomes so.
    QTimer m_fileCheck;
    QElapsedTimer m_stoppedFor;
};

} // namespace kivo::ui
