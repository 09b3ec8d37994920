#pragma once

#include <QColor>
#include <QList>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace kivo::ui {

// The live level graph while a clip records: one round-capped bar per level, newest at the right edge, as many as
// fit. Painted rather than built from items, because it changes ten times a second.
class VoiceWaveform : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QList<double> levels READ levels WRITE setLevels NOTIFY levelsChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    static constexpr double spacing = 5.0;
    static constexpr double barWidth = 3.0;
    static constexpr double quietest = 0.06;

    explicit VoiceWaveform(QQuickItem *parent = nullptr);

    QList<double> levels() const { return m_levels; }
    void setLevels(const QList<double> &levels);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);

    // Each drawn bar as a vertical line: x, and its top and bottom, for a graph `width` × `height`.
    struct Bar {
        double x;
        double top;
        double bottom;
    };
    static QList<Bar> bars(const QList<double> &levels, double width, double height);
    // For the screen tests: the bars drawn now, as [x, top, bottom] lists.
    Q_INVOKABLE QVariantList drawnBars() const;

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void levelsChanged();
    void colorChanged();

private:
    QList<double> m_levels;
    QColor m_color;
};

} // namespace kivo::ui
