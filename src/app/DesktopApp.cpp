#include "DesktopApp.h"

#include "AppStores.h"
#include "BootstrapScope.h"
#include "ChatScope.h"
#include "L10nScope.h"
#include "SettingsScope.h"
#include "platform/AppFolders.h"
#include "platform/WindowEffect.h"
#include "state/store/GlassConfig.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QStandardPaths>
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

// Everything the window's screens reach, alive until the process ends.
struct DesktopNode {
    AppStores stores;
    std::unique_ptr<CoalescedRefresh> refresher;
    std::unique_ptr<l10n::AppL10n> l10n;
    std::unique_ptr<ui::SettingsScope> settings;
    std::unique_ptr<ui::ChatScope> chat;
};

QCoro::Task<> openDesktop(DesktopNode &node, ui::BootstrapScope &bootstrap)
{
    const QString support = platform::applicationSupportFolder();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    try {
        const StartupFolders folders {support, documents};
        node.stores = co_await openStores(folders);
    } catch (const std::exception &error) {
        const QString reason = QString::fromUtf8(error.what());
        QTextStream(stderr) << "Kivo failed to start:\n" << reason << Qt::endl;
        bootstrap.setFailed(reason);
        co_return;
    }
    node.refresher = std::make_unique<CoalescedRefresh>(
        *node.stores.settings, [&node, support] { refreshLanIdentity(node.stores, support); });

    // The interface language follows the settings at once: every text re-evaluates when the locale changes.
    node.l10n = std::make_unique<l10n::AppL10n>();
    state::AppSettingsStore *settings = node.stores.settings.get();
    l10n::AppL10n *catalogue = node.l10n.get();
    const auto followLanguage = [settings, catalogue] {
        catalogue->setLocale(l10n::AppL10n::localeForLanguageCode(settings->settings().languageCode));
    };
    followLanguage();
    QObject::connect(settings, &state::AppSettingsStore::changed, catalogue, followLanguage);

    node.settings = std::make_unique<ui::SettingsScope>(*node.stores.settings);
    node.chat = std::make_unique<ui::ChatScope>(
        *node.stores.chat, *node.stores.send, *node.stores.outbox, node.settings.get());
    ui::SettingsScope::provide(node.settings.get());
    ui::ChatScope::provide(node.chat.get());
    ui::L10nScope::provide(node.l10n.get());
    bootstrap.setReady();
    QTextStream(stdout) << "kivo: window ready" << Qt::endl;
}

} // namespace

int runDesktop(QGuiApplication &app, DesktopOptions options)
{
    // A translucent backdrop needs a window surface with alpha.
    QQuickWindow::setDefaultAlphaBuffer(true);

    ui::BootstrapScope bootstrap(options.openShell);
    ui::BootstrapScope::provide(&bootstrap);

    QQmlApplicationEngine engine;
    engine.addImportPath(u"qrc:/qt/qml"_s);
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
        Qt::QueuedConnection);
    engine.load(QUrl(u"qrc:/qt/qml/Kivo/App/Main.qml"_s));
    if (engine.rootObjects().isEmpty())
        return 1;

    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    auto &glass = state::GlassConfig::instance();
    platform::applyWindowEffect(window, glass.reduceEffects());
    QObject::connect(&glass, &state::GlassConfig::changed, window,
        [window, &glass] { platform::applyWindowEffect(window, glass.reduceEffects()); });

    DesktopNode node;
    QTimer::singleShot(0, &app, [&node, &bootstrap] { openDesktop(node, bootstrap); });
    return QGuiApplication::exec();
}

} // namespace kivo::app
