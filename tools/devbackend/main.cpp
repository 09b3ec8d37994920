// kivo-devbackend: the account service and the maker's REST server on a loopback port, with their state in one
// data folder, so that the program and its tests can sign in without any outside service.

#include "Arguments.h"
#include "HttpFront.h"
#include "PolicyFile.h"
#include "Router.h"
#include "Store.h"

#include "platform/TerminationSignals.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace kivo::devbackend;

namespace {

void printLine(FILE *stream, const QString &line)
{
    const QByteArray bytes = (line + u'\n').toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    // When stdout is a pipe it is buffered, so without the flush a waiting reader would not see
    // the line while the service runs.
    std::fflush(stream);
}

QString urlOf(const QHostAddress &address, quint16 port)
{
    const QString host
        = address.protocol() == QAbstractSocket::IPv6Protocol ? u'[' + address.toString() + u']' : address.toString();
    return u"http://%1:%2"_s.arg(host).arg(port);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"kivo-devbackend"_s);

    const auto parsed = parseArguments(QCoreApplication::arguments(), QProcessEnvironment::systemEnvironment());
    if (const auto *help = std::get_if<HelpRequested>(&parsed)) {
        printLine(stdout, help->text);
        return 0;
    }
    // Exit codes: 2 for bad arguments, 1 for a failed start, 0 for help.
    if (const auto *error = std::get_if<UsageError>(&parsed)) {
        printLine(stderr, u"devbackend: "_s + error->message);
        return 2;
    }
    const Options &options = std::get<Options>(parsed);

    // SQLite can create the database file but not its folder, so this comes first; a folder that
    // already exists counts as success.
    if (!QDir().mkpath(options.dataFolder)) {
        printLine(stderr, u"devbackend: cannot make the data folder "_s + options.dataFolder);
        return 1;
    }
    // Declared outside the try block so that the store lives until the event loop ends; past the
    // catch it always holds a value.
    std::optional<Store> store;
    try {
        store = Store::open(QDir(options.dataFolder).filePath(u"devbackend.sqlite"_s));
    } catch (const kivo::data::DatabaseError &failure) {
        printLine(stderr, u"devbackend: "_s + QString::fromUtf8(failure.what()));
        return 1;
    }
    PolicyFile policy(options.policyFile);
    policy.current(); // reports a bad policy file at start, not at the first request
    Router router(options, *store, policy);
    // The handler keeps a reference to the router, so the router is declared first: locals are
    // destroyed in reverse order and the front goes before it.
    HttpFront front([&router](const Request &request) { return router.answer(request); });

    // Returns the port to announce, which is printed below instead of the requested one; 0 means
    // that listening failed.
    const quint16 port = front.listen(options.listenAddress, options.port);
    if (port == 0) {
        printLine(stderr, u"devbackend: cannot listen on "_s + urlOf(options.listenAddress, options.port));
        return 1;
    }
    // Set up before the line below is printed, so a process that waits for that line can then stop
    // the service with a signal.
    kivo::platform::quitOnTerminationSignals();
    printLine(stdout, u"devbackend: listening on "_s + urlOf(options.listenAddress, port));
    return QCoreApplication::exec();
}
