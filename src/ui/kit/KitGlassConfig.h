#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace kivo::ui {

// QML's view of the application-wide reduce-effects switch. The state layer stays free of QML, so this
// forwards to kivo::state::GlassConfig instead of registering that class directly.
class KitGlassConfig : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(GlassConfig)
    QML_SINGLETON
    Q_PROPERTY(bool reduceEffects READ reduceEffects WRITE setReduceEffects NOTIFY changed)

public:
    // The one process-wide instance; every engine gets this object and none of them owns it.
    static KitGlassConfig *instance();
    static KitGlassConfig *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    bool reduceEffects() const;
    void setReduceEffects(bool reduce);

Q_SIGNALS:
    void changed();

private:
    KitGlassConfig();
};

} // namespace kivo::ui
