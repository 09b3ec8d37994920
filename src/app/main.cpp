// The Kivo process: start-up in a fixed order, then the event loop until the user or the
// system ends it.

#include "KitGlassConfig.h"
#include "app/AppStores.h"
#include "app/DesktopApp.h"
#include "auth/AccountConfig.h"
#include "platform/AppFolders.h"
#include "platform/Autostart.h"
#include "platform/SingleInstance.h"
#include "platform/TerminationSignals.h"
#include "platform/WindowPlatform.h"
#include "update/ReleaseUpdater.h"

#ifdef Q_OS_UNIX
#include "app/HeadlessConsole.h"
#endif

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QTextStream>
#include <QTimer>

#include <exception>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

struct HeadlessOptions {
    bool acceptPairing = false;
    bool console = false;
};

struct HeadlessNode {
    kivo::app::AppStores stores;
    std::unique_ptr<QObject> console;
};

// Files named on a later start go to "Transfers", as there is no window whose channel they could follow.
void sendHandedFiles(HeadlessNode &node, const kivo::platform::InstanceRequest &request)
{
    if (node.stores.send && !request.files.isEmpty())
        node.stores.send->sendFiles(-1, request.files, false);
}

void startHeadless(HeadlessNode &node, HeadlessOptions options)
{
    const QString support = kivo::platform::applicationSupportFolder();
    try {
        const kivo::app::StartupFolders folders {support, kivo::platform::documentsFolder()};
        node.stores = kivo::app::openStores(folders);
    } catch (const std::exception &error) {
        QTextStream(stderr) << "Kivo failed to start:\n" << QString::fromUtf8(error.what()) << Qt::endl;
        QCoreApplication::exit(1);
        return;
    }
    node.stores.pairing->setAutoAccept(options.acceptPairing);
    // A server device is where scripts run most: its automation follows the channels and rules from the start.
    node.stores.automationReconciler->setActive(true);
#ifdef Q_OS_UNIX
    if (options.console)
        node.console = std::make_unique<kivo::app::HeadlessConsole>(node.stores);
#endif

    const kivo::state::LanIdentity &identity = node.stores.discovery->identity();
    QTextStream out(stdout);
    out << "kivo: alias " << identity.alias << Qt::endl;
    out << "kivo: fingerprint " << identity.fingerprint << Qt::endl;
    out << "kivo: certificate " << node.stores.link->certificateSha256() << Qt::endl;
    out << "kivo: port " << identity.port << Qt::endl;
    out << "kivo: data in " << support << ", received files in " << node.stores.server->receiveDir() << Qt::endl;
    out << "kivo: pairing requests are " << (options.acceptPairing ? "accepted automatically" : "kept waiting")
        << Qt::endl;
    out << "kivo: ready" << Qt::endl;
}

} // namespace

// Headless devices often have no display at all, and the version and the option list are asked for where there is
// none either (a package check, a script over ssh), so the kind of application is decided before Qt is started.
bool needsNoWindow(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        for (const char *option : {"--headless", "--version", "-v", "--help", "--help-all", "-h", "-?"})
            if (qstrcmp(argv[i], option) == 0)
                return true;
    }
    return false;
}

int main(int argc, char **argv)
{
    // The tray icon and its menu are widgets, hence a QApplication for the window.
    std::unique_ptr<QCoreApplication> application = needsNoWindow(argc, argv)
        ? std::make_unique<QCoreApplication>(argc, argv)
        : std::make_unique<QApplication>(argc, argv);
    QCoreApplication &app = *application;
    QCoreApplication::setApplicationName(u"Kivo"_s);
    QCoreApplication::setApplicationVersion(QStringLiteral(KIVO_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Moves your notes, links, files, pictures and voice clips between your own devices."_s);
    parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption headless(u"headless"_s, u"Run without a window, as a server device."_s);
    const QCommandLineOption acceptPairing(
        u"accept-pairing"_s, u"Allow every pairing request without asking (server devices only)."_s);
    const QCommandLineOption console(u"console"_s, u"Read commands from standard input (headless only)."_s);
    const QCommandLineOption devShell(u"dev-shell"_s,
        u"Open the main screen although no account service is configured (development; also KIVO_DEV_SHELL=1)."_s);
    const QCommandLineOption drive(
        u"drive"_s, u"Read window commands from standard input (tests and scripts; windowed only)."_s);
    const QCommandLineOption hidden(QString::fromLatin1(kivo::platform::hiddenStartArgument).mid(2),
        u"Start with the window hidden when Kivo is kept in the tray (the start at login)."_s);
    parser.addOptions({headless, acceptPairing, console, devShell, drive, hidden});
    parser.addPositionalArgument(u"files"_s, u"Files to send into the channel the window shows."_s, u"[files...]"_s);
    // The version line names the command, as scripts and packaging expect; Qt's own would name the application,
    // whose name ("Kivo") also names the data folder and so stays as it is.
    if (parser.parse(QCoreApplication::arguments()) && parser.isSet(version)) {
        QTextStream(stdout) << "kivo " << QCoreApplication::applicationVersion() << Qt::endl;
        return 0;
    }
    parser.process(app);

    // One Kivo per data folder: a later start hands its files to the running one and ends.
    kivo::platform::InstanceRequest request {.hidden = parser.isSet(hidden)};
    for (const QString &file : parser.positionalArguments())
        request.files.append(QDir::current().absoluteFilePath(file));
    const QString support = kivo::platform::applicationSupportFolder();
    if (!kivo::platform::makePrivateFolder(support)) {
        QTextStream(stderr) << "Kivo failed to start:\ncannot create " << QDir::toNativeSeparators(support) << Qt::endl;
        return 1;
    }
    auto claim = kivo::platform::SingleInstance::claim(support, request);
    if (std::holds_alternative<kivo::platform::SingleInstance::HandedOver>(claim)) {
        QTextStream(stdout) << "kivo: handed over to the Kivo already running on " << QDir::toNativeSeparators(support)
                            << Qt::endl;
        return 0;
    }
    if (const auto *unreachable = std::get_if<kivo::platform::SingleInstance::Unreachable>(&claim)) {
        QTextStream(stderr) << "Kivo failed to start:\n" << unreachable->reason << Qt::endl;
        return 1;
    }
    const std::unique_ptr<kivo::platform::SingleInstance> instance
        = std::move(std::get<std::unique_ptr<kivo::platform::SingleInstance>>(claim));

    kivo::platform::quitOnTerminationSignals();

    if (auto *gui = qobject_cast<QApplication *>(&app)) {
        kivo::ui::KitGlassConfig::instance()->setReduceEffects(kivo::platform::isLegacyWindows());
        // An installer verified in an earlier session replaces this version before any window opens.
        if (kivo::update::ReleaseUpdater::tryLaunchPending(QString::fromLatin1(kivo::auth::runningVersion)))
            return 0;
        const bool openShell = parser.isSet(devShell) || qEnvironmentVariable("KIVO_DEV_SHELL") == u"1";
        return kivo::app::runDesktop(*gui, {openShell, parser.isSet(drive), request, instance.get()});
    }

    // The start runs inside the event loop, so that a failure can end it with its exit code.
    HeadlessNode node;
    const HeadlessOptions options {parser.isSet(acceptPairing), parser.isSet(console)};
    QTimer::singleShot(0, &app, [&node, options, request] {
        startHeadless(node, options);
        sendHandedFiles(node, request);
    });
    QObject::connect(instance.get(), &kivo::platform::SingleInstance::requested, &app,
        [&node](const kivo::platform::InstanceRequest &later) { sendHandedFiles(node, later); });
    return QCoreApplication::exec();
}
