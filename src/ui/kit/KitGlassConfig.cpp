#include "KitGlassConfig.h"

#include "state/store/GlassConfig.h"

#include <QJSEngine>

namespace kivo::ui {

KitGlassConfig::KitGlassConfig()
{
    connect(&state::GlassConfig::instance(), &state::GlassConfig::changed, this, &KitGlassConfig::changed);
}

KitGlassConfig *KitGlassConfig::instance()
{
    static KitGlassConfig config;
    return &config;
}

KitGlassConfig *KitGlassConfig::create(QQmlEngine *, QJSEngine *)
{
    KitGlassConfig *config = instance();
    QJSEngine::setObjectOwnership(config, QJSEngine::CppOwnership);
    return config;
}

bool KitGlassConfig::reduceEffects() const { return state::GlassConfig::instance().reduceEffects(); }

void KitGlassConfig::setReduceEffects(bool reduce) { state::GlassConfig::instance().setReduceEffects(reduce); }

} // namespace kivo::ui
