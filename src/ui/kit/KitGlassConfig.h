#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace kivo::ui {

// The one application-wide switch between translucent glass and opaque drawing. Only the window draws glass, so
// the switch lives with the kit; a headless device never has one.
class KitGlassConfig : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(GlassConfig)
    QML_SINGLETON
    Q_PROPERTY(bool reduceEffects READ reduceEffects WRITE setReduceEffects NOTIFY changed)

public:
    // The one process-wide instance; every engine gets this object and none of them owns it.
    static KitGlassConfig *instance();
    static KitGlassConfig *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    bool reduceEffects() const { return m_reduceEffects; }
    void setReduceEffects(bool reduce);

Q_SIGNALS:
    void changed();

private:
    KitGlassConfig() = default;
    bool m_reduceEffects = false;
};

} // namespace kivo::ui
