// Renders the main screens over a seeded database into PNG files (scripts/screenshots), one per stage of
// ScreenShots.qml. As a test it fails when any screen logs a QML warning, which catches bindings that silently
// evaluate to undefined on screens no other test opens.

#include "platform/Mnemonics.h"
#include "support/RenderTool.h"
#include "support/UiFixture.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(Kivo_KitPlugin)
Q_IMPORT_QML_PLUGIN(Kivo_AppPlugin)

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    kivo::platform::turnOffMnemonics();
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SCREENS.qml OUT_DIR\n", argv[0]);
        return 2;
    }
    kivo::test::countRenderWarnings();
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
    kivo::test::settle(1200);

    const QStringList stages = window->property("stages").toStringList();
    for (const QString &stage : stages) {
        QMetaObject::invokeMethod(window, "stage", Q_ARG(QVariant, stage));
        // Enough for the longest entrance animation and for thumbnails decoded off the interface thread.
        kivo::test::settle(1100);
        const QString file = out.filePath(stage + QStringLiteral(".png"));
        if (!window->grabWindow().save(file)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
        std::printf("%s\n", qPrintable(file));
    }
    if (kivo::test::renderWarnings() > 0)
        std::fprintf(stderr, "%d warnings\n", kivo::test::renderWarnings());
    return kivo::test::renderWarnings() == 0 ? 0 : 1;
}
