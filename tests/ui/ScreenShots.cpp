// Renders the main screens over a seeded database into PNG files (scripts/screenshots), one per stage of
// ScreenShots.qml. As a test it fails when any screen logs a QML warning, which catches bindings that silently
// evaluate to undefined on screens no other test opens.

#include "support/UiFixture.h"

#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(Kivo_KitPlugin)
Q_IMPORT_QML_PLUGIN(Kivo_AppPlugin)

namespace {

int g_warnings = 0;

void countWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Mesa and the offscreen platform report missing capabilities, and Qt 6.4 reports every module whose files
    // import the module itself (which they must, to see its singletons) as a cycle; none of it is about our screens.
    if (message.contains(QLatin1String("GL context")) || message.contains(QLatin1String("XDG_RUNTIME_DIR"))
        || message.startsWith(QLatin1String("Cyclic dependency detected")))
        return;
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)
        ++g_warnings;
    std::fprintf(stderr, "%s\n", qPrintable(message));
}

void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SCREENS.qml OUT_DIR\n", argv[0]);
        return 2;
    }
    qInstallMessageHandler(countWarnings);
    const QDir out(QString::fromLocal8Bit(argv[2]));
    QDir().mkpath(out.path());

    kivo::test::UiFixture fixture;
    fixture.provideScopes();
    qmlRegisterSingletonInstance("Kivo.Testing", 1, 0, "Fixture", &fixture);

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.load(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])));
    if (engine.rootObjects().isEmpty())
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    settle(1200);

    const QStringList stages = window->property("stages").toStringList();
    for (const QString &stage : stages) {
        QMetaObject::invokeMethod(window, "stage", Q_ARG(QVariant, stage));
        // Enough for the longest entrance animation and for thumbnails decoded off the interface thread.
        settle(1100);
        const QString file = out.filePath(stage + QStringLiteral(".png"));
        if (!window->grabWindow().save(file)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
        std::printf("%s\n", qPrintable(file));
    }
    if (g_warnings > 0)
        std::fprintf(stderr, "%d warnings\n", g_warnings);
    return g_warnings == 0 ? 0 : 1;
}
