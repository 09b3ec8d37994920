#pragma once

#include <QJSEngine>
#include <QQmlEngine>

namespace kivo::ui {

// A QML singleton whose one instance is made and owned by C++ (the application root or a test) and handed to
// the engine when QML first names it. The engine never deletes it.
template <typename T> class ProvidedSingleton {
public:
    static void provide(T *instance) { s_instance = instance; }
    static T *provided() { return s_instance; }

    static T *create(QQmlEngine *, QJSEngine *)
    {
        Q_ASSERT_X(s_instance, "ProvidedSingleton", "named in QML before the application provided it");
        QJSEngine::setObjectOwnership(s_instance, QJSEngine::CppOwnership);
        return s_instance;
    }

private:
    static inline T *s_instance = nullptr;
};

} // namespace kivo::ui
