#pragma once

#include <QColor>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace kivo::ui {

// The dark palette as plain ARGB values, so that C++ (the window backdrop) and QML name the same colours.
namespace colors {
inline constexpr QRgb background = 0xFF121017;
inline constexpr QRgb surface = 0xFF1C1A24;
inline constexpr QRgb glassTint = 0x991C1A24;
inline constexpr QRgb incomingBubble = 0xEE26222F;
inline constexpr QRgb fieldFill = 0xD91E1B27;
inline constexpr QRgb hairline = 0x2EFFFFFF;
inline constexpr QRgb divider = 0x16FFFFFF;
inline constexpr QRgb textPrimary = 0xFFF1EFFA;
inline constexpr QRgb textSecondary = 0xFFADA8C2;
inline constexpr QRgb textMuted = 0xFF716C86;
inline constexpr QRgb accent = 0xFF7B6BF0;
inline constexpr QRgb accentText = 0xFFA99CFF;
inline constexpr QRgb deepViolet = 0xFF5B4BD6;
inline constexpr QRgb danger = 0xFFFF5C7A;
inline constexpr QRgb success = 0xFF34D399;
inline constexpr QRgb warning = 0xFFFBBF24;
} // namespace colors

// Families tried in order; the CJK ones come first so that Chinese text never falls back to boxes.
QStringList fontFallbackFamilies();

// `top` composited over `bottom` with top's alpha; the result is as opaque as `bottom`.
QColor compositeOver(const QColor &top, const QColor &bottom);

// Palette and theme of the (dark-only) interface. Not called Palette: QtQuick has a type of that name and would
// shadow it in QML files.
class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(QColor background READ background CONSTANT)
    Q_PROPERTY(QColor surface READ surface CONSTANT)
    Q_PROPERTY(QColor glassTint READ glassTint CONSTANT)
    Q_PROPERTY(QColor incomingBubble READ incomingBubble CONSTANT)
    Q_PROPERTY(QColor fieldFill READ fieldFill CONSTANT)
    Q_PROPERTY(QColor hairline READ hairline CONSTANT)
    Q_PROPERTY(QColor divider READ divider CONSTANT)
    Q_PROPERTY(QColor textPrimary READ textPrimary CONSTANT)
    Q_PROPERTY(QColor textSecondary READ textSecondary CONSTANT)
    Q_PROPERTY(QColor textMuted READ textMuted CONSTANT)
    Q_PROPERTY(QColor accent READ accent CONSTANT)
    Q_PROPERTY(QColor accentText READ accentText CONSTANT)
    Q_PROPERTY(QColor deepViolet READ deepViolet CONSTANT)
    Q_PROPERTY(QColor danger READ danger CONSTANT)
    Q_PROPERTY(QColor success READ success CONSTANT)
    Q_PROPERTY(QColor warning READ warning CONSTANT)

    // The brand gradient runs left to right between these two stops.
    Q_PROPERTY(QColor brandStart READ accentText CONSTANT)
    Q_PROPERTY(QColor brandEnd READ deepViolet CONSTANT)

    // Theme: what is drawn on the scheme's colours, icons, tooltips and fonts.
    Q_PROPERTY(QColor onAccent READ onAccent CONSTANT)
    Q_PROPERTY(QColor onAccentText READ onAccentText CONSTANT)
    Q_PROPERTY(QColor onDanger READ onDanger CONSTANT)
    Q_PROPERTY(int iconSize READ iconSize CONSTANT)
    Q_PROPERTY(QColor iconColor READ textSecondary CONSTANT)
    Q_PROPERTY(QColor toolTipFill READ surface CONSTANT)
    Q_PROPERTY(int toolTipRadius READ toolTipRadius CONSTANT)
    Q_PROPERTY(int toolTipPixelSize READ toolTipPixelSize CONSTANT)
    Q_PROPERTY(QStringList fontFamilies READ fontFamilies CONSTANT)
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)

public:
    explicit Theme(QObject *parent = nullptr);

    static QColor background() { return QColor::fromRgba(colors::background); }
    static QColor surface() { return QColor::fromRgba(colors::surface); }
    static QColor glassTint() { return QColor::fromRgba(colors::glassTint); }
    static QColor incomingBubble() { return QColor::fromRgba(colors::incomingBubble); }
    static QColor fieldFill() { return QColor::fromRgba(colors::fieldFill); }
    static QColor hairline() { return QColor::fromRgba(colors::hairline); }
    static QColor divider() { return QColor::fromRgba(colors::divider); }
    static QColor textPrimary() { return QColor::fromRgba(colors::textPrimary); }
    static QColor textSecondary() { return QColor::fromRgba(colors::textSecondary); }
    static QColor textMuted() { return QColor::fromRgba(colors::textMuted); }
    static QColor accent() { return QColor::fromRgba(colors::accent); }
    static QColor accentText() { return QColor::fromRgba(colors::accentText); }
    static QColor deepViolet() { return QColor::fromRgba(colors::deepViolet); }
    static QColor danger() { return QColor::fromRgba(colors::danger); }
    static QColor success() { return QColor::fromRgba(colors::success); }
    static QColor warning() { return QColor::fromRgba(colors::warning); }
    static QColor onAccent() { return QColor(Qt::white); }
    static QColor onAccentText() { return QColor(Qt::black); }
    static QColor onDanger() { return QColor(Qt::black); }
    static int iconSize() { return 20; }
    static int toolTipRadius() { return 6; }
    static int toolTipPixelSize() { return 12; }
    static QStringList fontFamilies() { return fontFallbackFamilies(); }

    // The first family of the fallback list that is installed here.
    QString fontFamily() const { return m_fontFamily; }

    // `color` with its alpha replaced by `alpha` (0..1): the "at 12 %" tints of badges and banners.
    Q_INVOKABLE QColor withAlpha(const QColor &color, qreal alpha) const;
    Q_INVOKABLE QColor over(const QColor &top, const QColor &bottom) const { return compositeOver(top, bottom); }

private:
    QString m_fontFamily;
};

} // namespace kivo::ui
