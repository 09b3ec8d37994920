/*
 * Turns a command line and environment into checked options, a usage error or the help text.
 * Checks run in a fixed order and the first failure is returned, so a caller receives Options only
 * when the folder, address, port, lifetime and both keys have passed. Nothing is printed and no
 * folder is created here.
 */
#include "Arguments.h"

#include <QCommandLineParser>
#include <QDir>

using namespace Qt::StringLiterals;

namespace kivo::devbackend {

namespace {

// The range is tested on the 64-bit value before narrowing: 65536 cast straight to quint16 would
// become 0 and pass as a port. Empty or non-numeric text fails the conversion and also gives
// nullopt.
template <typename Number> std::optional<Number> number(const QString &text, qint64 lowest, qint64 highest)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value < lowest || value > highest)
        return std::nullopt;
    return static_cast<Number>(value);
}

} // namespace

std::variant<Options, UsageError, HelpRequested> parseArguments(
    const QStringList &arguments, const QProcessEnvironment &environment)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Kivo's local account service and maker server, for loopback only."_s);
    parser.addHelpOption();
    const QCommandLineOption data(u"data"_s, u"Folder of the database and stored objects (created)."_s, u"DIR"_s);
    const QCommandLineOption listen(
        u"listen"_s, u"Loopback address to listen on (default 127.0.0.1)."_s, u"ADDRESS"_s, u"127.0.0.1"_s);
    const QCommandLineOption port(u"port"_s, u"Port; 0 lets the system choose (default)."_s, u"N"_s, u"0"_s);
    const QCommandLineOption policy(u"policy"_s, u"JSON policy file, re-read when it changes."_s, u"FILE"_s);
    const QCommandLineOption codes(u"codes"_s, u"File the sign-in codes are appended to."_s, u"FILE"_s);
    const QCommandLineOption anonKey(u"anon-key"_s, u"The account service's key (KIVO_ANON_KEY)."_s, u"K"_s);
    const QCommandLineOption appKey(u"app-key"_s, u"The maker server's key (KIVO_APP_KEY)."_s, u"K"_s);
    const QCommandLineOption lifetime(
        u"token-lifetime"_s, u"Seconds an access token lives (default 3600)."_s, u"SECONDS"_s, u"3600"_s);
    parser.addOptions({data, listen, port, policy, codes, anonKey, appKey, lifetime});

    // parse() reports failure through its return value, whereas process() would print and end the
    // program itself.
    if (!parser.parse(arguments))
        return UsageError {parser.errorText()};
    // Must come before the check for --data, or --help on its own would be answered with a usage
    // error.
    if (parser.isSet(u"help"_s))
        return HelpRequested {parser.helpText()};
    if (!parser.positionalArguments().isEmpty())
        return UsageError {u"unexpected argument: "_s + parser.positionalArguments().constFirst()};

    Options options;
    options.dataFolder = parser.value(data);
    // Checked before QDir sees the value, because QDir treats an empty path as the current
    // directory.
    if (options.dataFolder.isEmpty())
        return UsageError {u"--data DIR is required"_s};
    options.dataFolder = QDir(options.dataFolder).absolutePath();

    // QHostAddress parses numeric addresses and does no name lookup, so "localhost" ends up null
    // and is refused here.
    const QHostAddress address(parser.value(listen));
    if (address.isNull())
        return UsageError {u"--listen wants a numeric address, got "_s + parser.value(listen)};
    if (!address.isLoopback())
        return UsageError {
            u"refusing to listen on "_s + address.toString() + u": only loopback addresses are allowed"_s};
    options.listenAddress = address;

    const auto portNumber = number<quint16>(parser.value(port), 0, 65535);
    if (!portNumber)
        return UsageError {u"--port wants a number from 0 to 65535"_s};
    options.port = *portNumber;

    // The ceiling is ten years of 365 days, 315360000 seconds, which leaves ample room in qint64
    // when a lifetime is multiplied by 1000.
    const auto seconds = number<qint64>(parser.value(lifetime), 1, 10LL * 365 * 24 * 3600);
    if (!seconds)
        return UsageError {u"--token-lifetime wants a positive number of seconds"_s};
    options.tokenLifetimeSeconds = *seconds;

    options.policyFile = parser.value(policy);
    options.codesFile = parser.isSet(codes) ? parser.value(codes) : QDir(options.dataFolder).filePath(u"codes.txt"_s);

    // An option that is present wins even when its value is empty, so "--anon-key=" does not fall
    // back to the environment and is refused below.
    options.anonKey = parser.isSet(anonKey) ? parser.value(anonKey) : environment.value(u"KIVO_ANON_KEY"_s);
    options.appKey = parser.isSet(appKey) ? parser.value(appKey) : environment.value(u"KIVO_APP_KEY"_s);
    // A key built in here would end up in every copy of the program's configuration; each run names its own.
    if (options.anonKey.isEmpty())
        return UsageError {u"no account service key: pass --anon-key or set KIVO_ANON_KEY"_s};
    if (options.appKey.isEmpty())
        return UsageError {u"no maker server key: pass --app-key or set KIVO_APP_KEY"_s};
    return options;
}

} // namespace kivo::devbackend
