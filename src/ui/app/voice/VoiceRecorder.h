#pragma once

#include "VoiceLevelMeter.h"

#include <QAudioDevice>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kivo::ui {

class VoiceTake;

// Records one voice clip at a time into the program's "Voice" folder (AAC in an MPEG-4 audio file) and reports
// the input level while it records. Every outcome arrives as a signal, because the platform recorder starts and
// finishes its file asynchronously: `started(ok)` after start(), `stopped(path, ms)` after stop() ("" when there was
// nothing worth keeping, preceded by `failed(why)` when the clip was held long enough to keep but holds no usable
// sound). cancel() deletes the clip and reports nothing.
//
// Each clip is recorded by a take (VoiceTake) of its own, which opens the microphone for that clip alone. While a
// clip records, the level meter listens to the same device beside it: a take that has received no sound while the
// meter has taken in plenty has stalled (see VoiceTake), and another take replaces it. A clip is handed on only once
// its file is whole, its own index says it holds sound and the device delivered some; the file's length goes with it.
class VoiceRecorder : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool active READ isActive NOTIFY activeChanged)

public:
    // Why a clip that was held long enough to keep is not sent.
    enum class Failure {
        // No sound, or too little to hold a word, reached the clip.
        NoSound,
        // The recorder failed or gave up (the device went away, the encoder refused, the file was never finished).
        RecorderFailed,
    };
    Q_ENUM(Failure)

    // A clip shorter than this is a slip of the finger, not a message.
    static constexpr qint64 shortestClipMs = 700;
    // A clip held long enough to keep but with less sound than this has lost what was said.
    static constexpr qint64 shortestSoundMs = 300;
    // A take that has received nothing while the meter took in this much from the same device has stalled; it must
    // still have received nothing at the meter's next report, since the two streams get their fragments apart.
    static constexpr qint64 stalledAfterMs = 250;
    // Takes that stall one after another before the clip is given up.
    static constexpr int mostRetakes = 3;

    explicit VoiceRecorder(QObject *parent = nullptr);
    // A clip still recording when its composer goes is finished by the recorder and stays on disk.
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
    // How much sound the clip's take has taken in so far, which trails the wall clock by the sound server's latency.
    qint64 recordedMs() const;

    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void started(bool ok);
    // A level from 0 to 1, every 90 ms while recording.
    void level(double value);
    void stopped(const QString &path, qint64 durationMs);
    void failed(kivo::ui::VoiceRecorder::Failure why);
    void activeChanged();

private:
    enum class Phase { idle, starting, recording, stopping };
    // What becomes of the file once the recorder has let go of it.
    enum class Outcome { keep, discard, discardSilently };

    void setPhase(Phase phase);
    void beginTake();
    // Lets go of a take whose file is not wanted: it is finished, then deleted with the file.
    void retire(VoiceTake *take);
    void onRecording();
    void onTakeEnded(VoiceTake *take, const QString &path);
    void onTakeFailed(VoiceTake *take);
    void onLevel(double decibels);
    void giveUp(Failure why);
    void beginStopping(Outcome outcome);
    void settle(const QString &path, Outcome outcome);

    VoiceLevelMeter m_meter;
    Phase m_phase = Phase::idle;
    Outcome m_outcome = Outcome::keep;
    // Set when the press ended before the recorder got going: the clip is dropped as soon as it does.
    bool m_abandoned = false;
    QAudioDevice m_device;
    QPointer<VoiceTake> m_take;
    QElapsedTimer m_since;
    int m_retakes = 0;
    // What the meter had taken in when the current take began, and whether the take looked stalled at the meter's
    // last report.
    qint64 m_meterAtTake = 0;
    bool m_stallSeen = false;
    // The meter listened all through the clip and every sample the device delivered was zero (or it delivered
    // none): the microphone is muted or dead, and the clip would be silence.
    bool m_deviceSilent = false;
};

} // namespace kivo::ui
