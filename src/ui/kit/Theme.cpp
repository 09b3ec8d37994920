#include "Theme.h"

#include <QFontDatabase>
#include <QGuiApplication>

namespace kivo::ui {

QStringList fontFallbackFamilies()
{
    return {QStringLiteral("Microsoft YaHei"), QStringLiteral("PingFang SC"), QStringLiteral("Hiragino Sans GB"),
        QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans SC"), QStringLiteral("sans-serif")};
}

QColor compositeOver(const QColor &top, const QColor &bottom)
{
    const qreal a = top.alphaF();
    const auto mix = [a](qreal t, qreal b) { return t * a + b * (1.0 - a); };
    return QColor::fromRgbF(static_cast<float>(mix(top.redF(), bottom.redF())),
        static_cast<float>(mix(top.greenF(), bottom.greenF())), static_cast<float>(mix(top.blueF(), bottom.blueF())),
        static_cast<float>(a + bottom.alphaF() * (1.0 - a)));
}

namespace {

// QML's font.family takes one name, so the fallback list is resolved once against the installed fonts.
// "sans-serif" is a generic name that fontconfig always resolves, so it is the answer when nothing else is here.
QString firstInstalledFamily()
{
    const QStringList wanted = fontFallbackFamilies();
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) == nullptr)
        return wanted.last();
    const QStringList installed = QFontDatabase::families();
    for (const QString &family : wanted) {
        if (installed.contains(family, Qt::CaseInsensitive))
            return family;
    }
    return wanted.last();
}

} // namespace

Theme::Theme(QObject *parent) : QObject(parent), m_fontFamily(firstInstalledFamily()) { }

QColor Theme::withAlpha(const QColor &color, qreal alpha) const
{
    QColor c = color;
    c.setAlphaF(static_cast<float>(qBound(0.0, alpha, 1.0)));
    return c;
}

} // namespace kivo::ui
