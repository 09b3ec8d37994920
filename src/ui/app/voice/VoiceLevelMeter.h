#pragma once

#include <QAudioDevice>
#include <QObject>
#include <QTimer>

#include <memory>

class QAudioSource;
class QIODevice;

namespace kivo::ui {

// Listens to an input device beside the recorder and reports its loudness, in decibels relative to full scale,
// every `interval`. The recorder itself reports no levels, so the meter opens its own stream on the same device.
class VoiceLevelMeter : public QObject {
    Q_OBJECT

public:
    static constexpr int intervalMs = 90;
    // What silence (or no samples at all) reports: far below anything the waveform draws.
    static constexpr double floorDecibels = -160.0;

    explicit VoiceLevelMeter(QObject *parent = nullptr);
    ~VoiceLevelMeter() override;

    void start(const QAudioDevice &device);
    void stop();

    // How much sound the meter has taken in since it started (0 once stopped): the device's own account of what it
    // has delivered, whatever its latency and the size of its fragments.
    qint64 takenMs() const { return m_takenMs; }
    // The meter's stream is open and has not failed, so what it took in (or did not) is what the device delivered.
    bool isListening() const;
    // Some sample since the meter started was not zero. A working microphone always hears some noise; one that is
    // muted or delivers nothing never does.
    bool heardAnything() const { return m_heard; }

    // The peak of normalised samples (-1..1) in decibels relative to full scale.
    static double peakDecibels(double peak);

Q_SIGNALS:
    void decibels(double value);

private:
    void report();

    std::unique_ptr<QAudioSource> m_source;
    QIODevice *m_stream = nullptr;
    QTimer m_timer;
    qint64 m_takenBytes = 0;
    qint64 m_takenMs = 0;
    bool m_heard = false;
};

} // namespace kivo::ui
