/*
 * Pulls samples from an input device on a timer and turns each batch into one peak level. Each
 * report() drains the stream, adds to the time taken in and emits decibels, until stop() clears
 * all counts.
 */
#include "VoiceLevelMeter.h"

#include <QAudioSource>
#include <QIODevice>

#include <algorithm>
#include <cmath>

namespace kivo::ui {

VoiceLevelMeter::VoiceLevelMeter(QObject *parent) : QObject(parent)
{
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &VoiceLevelMeter::report);
}

VoiceLevelMeter::~VoiceLevelMeter() { stop(); }

void VoiceLevelMeter::start(const QAudioDevice &device)
{
    stop();
    m_source = std::make_unique<QAudioSource>(device, device.preferredFormat());
    m_stream = m_source->start();
    m_timer.start();
}

void VoiceLevelMeter::stop()
{
    m_timer.stop();
    if (m_source)
        m_source->stop();
    m_stream = nullptr;
    m_source.reset();
    m_takenBytes = 0;
    m_takenMs = 0;
    m_heard = false;
}

bool VoiceLevelMeter::isListening() const
{
    return m_source && m_source->error() == QAudio::NoError && m_source->state() != QAudio::StoppedState;
}

double VoiceLevelMeter::peakDecibels(double peak)
{
    // Written as a negation so that NaN falls to the floor too.
    if (!(peak > 0.0))
        return floorDecibels;
    // A peak of 0.5 gives about -6 dB, and anything above 1.0 is held at 0 dB.
    return std::max(floorDecibels, 20.0 * std::log10(std::min(peak, 1.0)));
}

void VoiceLevelMeter::report()
{
    if (!m_stream || !m_source)
        return;
    const QByteArray data = m_stream->readAll();
    const QAudioFormat format = m_source->format();
    m_takenBytes += data.size();
    // Worked out from the running total, so rounding does not pile up batch by batch: 96000 bytes
    // at 4 bytes a frame and 48000 Hz are 500 ms.
    if (format.bytesPerFrame() > 0 && format.sampleRate() > 0)
        m_takenMs = m_takenBytes / format.bytesPerFrame() * 1000 / format.sampleRate();
    const int bytes = format.bytesPerSample();
    double peak = 0.0;
    if (bytes > 0) {
        for (qsizetype at = 0; at + bytes <= data.size(); at += bytes)
            peak = std::max(peak, double(std::abs(format.normalizedSampleValue(data.constData() + at))));
    }
    m_heard = m_heard || peak > 0.0;
    Q_EMIT decibels(peakDecibels(peak));
}

} // namespace kivo::ui
