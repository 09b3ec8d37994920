#pragma once

#include <QObject>

namespace kivo::state {

// The one application-wide switch between translucent glass and opaque drawing.
class GlassConfig : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool reduceEffects READ reduceEffects WRITE setReduceEffects NOTIFY changed)

public:
    static GlassConfig &instance();

    bool reduceEffects() const { return m_reduceEffects; }
    void setReduceEffects(bool reduce);

Q_SIGNALS:
    void changed();

private:
    GlassConfig() = default;
    bool m_reduceEffects = false;
};

} // namespace kivo::state
