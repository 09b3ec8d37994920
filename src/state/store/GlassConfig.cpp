/*
 * Keeps one process-wide drawing switch, built on first use, and signals only when its value
 * differs.
 */
#include "GlassConfig.h"

namespace kivo::state {

GlassConfig &GlassConfig::instance()
{
    static GlassConfig config;
    return config;
}

void GlassConfig::setReduceEffects(bool reduce)
{
    if (reduce == m_reduceEffects)
        return;
    m_reduceEffects = reduce;
    Q_EMIT changed();
}

} // namespace kivo::state
