#pragma once

// What the programs that render QML pages to PNG files share: they fail on any QML warning, and they let
// animations settle before a frame is taken.

#include <QEventLoop>
#include <QString>
#include <QTimer>
#include <QtGlobal>

#include <cstdio>

namespace kivo::test {

inline int &renderWarnings()
{
    static int count = 0;
    return count;
}

// Echoes every message and counts the warnings. Mesa and the offscreen platform report missing capabilities, and
// Qt 6.4 reports every module whose files import the module itself (which they must, to see its singletons) as a
// cycle; none of it is about the pages, so none of it counts.
inline void countRenderWarnings()
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
        if (message.contains(QLatin1String("GL context")) || message.contains(QLatin1String("XDG_RUNTIME_DIR"))
            || message.startsWith(QLatin1String("Cyclic dependency detected")))
            return;
        if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)
            ++renderWarnings();
    });
}

// Lets animations (fade-ins, hover and focus transitions) and images decoded off the interface thread settle.
inline void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace kivo::test
