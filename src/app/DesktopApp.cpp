#include "DesktopApp.h"

#include "AccountNode.h"
#include "AppScopes.h"
#include "AppStores.h"
#include "BootstrapScope.h"
#include "DesktopPresence.h"
#include "KitGlassConfig.h"
#include "WindowDriver.h"
#include "platform/AppFolders.h"
#include "platform/Mnemonics.h"
#include "platform/WindowEffect.h"
#include "state/store/AppSettingsStore.h"
#include "tasks/Tasks.h"

#include <QLoggingCategory>

#include <QIcon>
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
    std::unique_ptr<DesktopPresence> presence;
    // Requests that came before the screens were up; handled once they are.
    QList<platform::InstanceRequest> waiting;

    void handle(const platform::InstanceRequest &request)
    {
        if (presence)
            presence->handle(request);
        else
            waiting.append(request);
    }
};

// A start at login leaves the window hidden only where the tray then shows that Kivo runs.
bool startsHidden(const DesktopOptions &options)
{
    if (!options.request.hidden || !DesktopPresence::trayAvailable())
        return false;
    const auto settings = state::AppSettingsStore::open(platform::applicationSupportFolder());
    return settings->settings().keepsRunningInTray();
}

QCoro::Task<> openDesktop(DesktopNode &node, ui::BootstrapScope &bootstrap, QQuickWindow &window)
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

    node.scopes = createScopes(
        node.stores, node.account ? node.account->controller.get() : nullptr, DesktopPresence::trayAvailable());
    node.scopes.provide();
    bootstrap.setReady(node.account != nullptr);
    node.presence = std::make_unique<DesktopPresence>(window, node.stores, node.scopes);
    for (const platform::InstanceRequest &request : std::exchange(node.waiting, {}))
        node.presence->handle(request);
    QTextStream(stdout) << "kivo: fingerprint " << node.stores.discovery->identity().fingerprint << Qt::endl;
    QTextStream(stdout) << "kivo: window ready" << Qt::endl;
}

} // namespace

int runDesktop(QApplication &app, DesktopOptions options)
{
    // A translucent backdrop needs a window surface with alpha.
    QQuickWindow::setDefaultAlphaBuffer(true);
    platform::turnOffMnemonics();
    QApplication::setWindowIcon(QIcon(u":/kivo/icons/kivo.svg"_s));

    ui::BootstrapScope bootstrap(options.openShell, startsHidden(options));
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

    // The files this start was opened with go once the screens are up, as a later start's do.
    if (!options.request.files.isEmpty())
        node.handle(options.request);
    // Ends the hand-over with the node, not with the instance that outlives it.
    QObject handover;
    if (options.instance)
        QObject::connect(options.instance, &platform::SingleInstance::requested, &handover,
            [&node](const platform::InstanceRequest &request) { node.handle(request); });
    // The stores open inside the event loop, after the window has shown its progress.
    QTimer::singleShot(0, &app, [&node, &bootstrap, window] {
        kivo::launch(openDesktop(node, bootstrap, *window), lcApp(), "opening the window");
    });
    return QApplication::exec();
}

} // namespace kivo::app
