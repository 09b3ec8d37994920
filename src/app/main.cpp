// The Kivo process: start-up in a fixed order, then the event loop until the user or the
// system ends it.

#include "app/AppStores.h"
#include "platform/AppFolders.h"
#include "platform/TerminationSignals.h"
#include "platform/WindowPlatform.h"
#include "state/GlassConfig.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <exception>

using namespace Qt::StringLiterals;

namespace {

QCoro::Task<> startHeadless(kivo::app::AppStores &stores)
{
    const QString folder = kivo::platform::applicationSupportFolder();
    try {
        stores = co_await kivo::app::openStores(folder);
    } catch (const std::exception &error) {
        QTextStream(stderr) << "Kivo failed to start:\n" << QString::fromUtf8(error.what()) << Qt::endl;
        QCoreApplication::exit(1);
        co_return;
    }
    QTextStream(stdout) << "kivo: ready, data in " << folder << Qt::endl;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"Kivo"_s);
    QCoreApplication::setApplicationVersion(QStringLiteral(KIVO_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Moves your notes, links, files, pictures and voice clips between your own devices."_s);
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption headless(u"headless"_s, u"Run without a window, as a server device."_s);
    parser.addOption(headless);
    parser.process(app);

    if (!parser.isSet(headless))
        QTextStream(stderr) << "kivo: this build has no desktop window yet; running headless." << Qt::endl;

    kivo::state::GlassConfig::instance().setReduceEffects(kivo::platform::isLegacyWindows());
    kivo::platform::quitOnTerminationSignals();

    // The start runs inside the event loop, so that a failure can end it with its exit code.
    kivo::app::AppStores stores;
    QTimer::singleShot(0, &app, [&stores] { startHeadless(stores); });
    return QCoreApplication::exec();
}
