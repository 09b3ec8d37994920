/*
 * Gives C++ and every QML engine the same switch object, so a change made through one reaches the
 * others by changed().
 */
#include "KitGlassConfig.h"

#include <QJSEngine>

namespace kivo::ui {

KitGlassConfig *KitGlassConfig::instance()
{
    static KitGlassConfig config;
    return &config;
}

KitGlassConfig *KitGlassConfig::create(QQmlEngine *, QJSEngine *)
{
    KitGlassConfig *config = instance();
    // Otherwise the engine would own the singleton and try to delete a static object.
    QJSEngine::setObjectOwnership(config, QJSEngine::CppOwnership);
    return config;
}

void KitGlassConfig::setReduceEffects(bool reduce)
{
    if (m_reduceEffects == reduce)
        return;
    m_reduceEffects = reduce;
    Q_EMIT changed();
}

} // namespace kivo::ui
