#include "DesktopApp.h"

#include "AccountNode.h"
#include "AppScopes.h"
#include "AppStores.h"
#include "BootstrapScope.h"
#include "KitGlassConfig.h"
#include "WindowDriver.h"
#include "platform/AppFolders.h"
#include "platform/Mnemonics.h"
#include "platform/WindowEffect.h"
#include "tasks/Tasks.h"

#include <QLoggingCategory>

#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTextStream>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <exception>
#include <memory>

Q_IMPORT_QML_PLUGIN(Kivo_KitPlugin)
Q_IMPORT_QML_PLUGIN(Kivo_AppPlugin)

using namespace Qt::StringLiterals;

namespace kivo::app {

namespace {

std::string describe(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        return error.what();
    } catch (...) {
        return "unknown error";
    }
}

// Everything the window's screens reach, alive until the process ends.
struct DesktopNode {
    AppStores stores;
    std::unique_ptr<AccountNode> account;
    AppScopes scopes;
};

QCoro::Task<> openDesktop(DesktopNode &node, ui::BootstrapScope &bootstrap)
{
    const QString support = platform::applicationSupportFolder();
    try {
        const StartupFolders folders {support, platform::documentsFolder()};
        node.stores = openStores(folders);
    } catch (const std::exception &error) {
        const QString reason = QString::fromUtf8(error.what());
        QTextStream(stderr) << "Kivo failed to start:\n" << reason << Qt::endl;
        bootstrap.setFailed(reason);
        co_return;
    }

    auth::AccountConfig config = auth::AccountConfig::fromBuildAndEnvironment();
    if (config.isConfigured()) {
        std::exception_ptr failure;
        try {
            node.account = co_await openAccount(std::move(config), support);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            const QString reason = QString::fromUtf8(describe(failure));
            QTextStream(stderr) << "Kivo failed to start:\n" << reason << Qt::endl;
            bootstrap.setFailed(reason);
            co_return;
        }
        followSignIns(*node.account, *node.stores.settings);
    } else {
        qCInfo(lcApp).noquote() << "no account service:" << config.problem();
    }

    node.scopes = createScopes(node.stores, node.account ? node.account->controller.get() : nullptr);
    node.scopes.provide();
    bootstrap.setReady(node.account != nullptr);
    QTextStream(stdout) << "kivo: fingerprint " << node.stores.discovery->identity().fingerprint << Qt::endl;
    QTextStream(stdout) << "kivo: window ready" << Qt::endl;
}

} // namespace

int runDesktop(QGuiApplication &app, DesktopOptions options)
{
    // A translucent backdrop needs a window surface with alpha.
    QQuickWindow::setDefaultAlphaBuffer(true);
    platform::turnOffMnemonics();

    ui::BootstrapScope bootstrap(options.openShell);
    ui::BootstrapScope::provide(&bootstrap);

    // The engine goes before the objects its bindings read: declared after them, it is destroyed first.
    DesktopNode node;
    QQmlApplicationEngine engine;
    engine.addImportPath(u"qrc:/qt/qml"_s);
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
        Qt::QueuedConnection);
    engine.load(QUrl(u"qrc:/qt/qml/Kivo/App/Main.qml"_s));
    if (engine.rootObjects().isEmpty())
        return 1;

    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    auto *glass = ui::KitGlassConfig::instance();
    platform::applyWindowEffect(window, glass->reduceEffects());
    QObject::connect(glass, &ui::KitGlassConfig::changed, window,
        [window, glass] { platform::applyWindowEffect(window, glass->reduceEffects()); });

    std::unique_ptr<WindowDriver> driver;
    if (options.drive)
        driver = std::make_unique<WindowDriver>(*window);

    // The stores open inside the event loop, after the window has shown its progress.
    QTimer::singleShot(
        0, &app, [&node, &bootstrap] { kivo::launch(openDesktop(node, bootstrap), lcApp(), "opening the window"); });
    return QGuiApplication::exec();
}

} // namespace kivo::app
