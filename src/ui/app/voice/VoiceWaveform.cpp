/*
 * Turns a list of levels into vertical bars and paints them. Painting and drawnBars() both take
 * their geometry from bars(), so the listing matches what is drawn at the same size. The setters
 * signal and schedule a repaint only when the value really changes.
 */
#include "VoiceWaveform.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace kivo::ui {

VoiceWaveform::VoiceWaveform(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setImplicitHeight(28);
    setAntialiasing(true);
}

void VoiceWaveform::setLevels(const QList<double> &levels)
{
    if (levels == m_levels)
        return;
    m_levels = levels;
    Q_EMIT levelsChanged();
    update();
}

void VoiceWaveform::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
    update();
}

QList<VoiceWaveform::Bar> VoiceWaveform::bars(const QList<double> &levels, double width, double height)
{
    // A width under one spacing, or a negative one, gives no bars; a width of 23 gives floor(4.6)
    // = 4.
    const auto fit = qsizetype(std::max(0.0, std::floor(width / spacing)));
    const qsizetype count = std::min(fit, levels.size());
    const qsizetype first = levels.size() - count;
    const double middle = height / 2.0;
    QList<Bar> drawn;
    drawn.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        // The floor keeps silence visible: at height 28 a level of 0 becomes 0.06 and runs from
        // 13.16 to 14.84.
        const double level = std::clamp(levels[first + i], quietest, 1.0);
        const double half = level * height / 2.0;
        // Positions count back from the right edge, so a width of 23 with 4 bars puts them at 3,
        // 8, 13 and 18.
        drawn.append({width - double(count - i) * spacing, middle - half, middle + half});
    }
    return drawn;
}

QVariantList VoiceWaveform::drawnBars() const
{
    QVariantList out;
    for (const Bar &bar : bars(m_levels, width(), height()))
        out.append(QVariant(QVariantList {bar.x, bar.top, bar.bottom}));
    return out;
}

void VoiceWaveform::paint(QPainter *painter)
{
    QPen pen(m_color, barWidth);
    pen.setCapStyle(Qt::RoundCap);
    painter->setPen(pen);
    painter->setRenderHint(QPainter::Antialiasing);
    for (const Bar &bar : bars(m_levels, width(), height()))
        painter->drawLine(QPointF(bar.x, bar.top), QPointF(bar.x, bar.bottom));
}

} // namespace kivo::ui
