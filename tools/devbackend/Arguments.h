#pragma once

#include <QHostAddress>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <variant>

namespace kivo::devbackend {

struct Options {
    QString dataFolder;
    QHostAddress listenAddress {QHostAddress::LocalHost};
    quint16 port = 0;
    QString policyFile; // empty: no policy, every member absent
    QString codesFile;
    QString anonKey;
    QString appKey;
    qint64 tokenLifetimeSeconds = 3600;
};

// Why the command line cannot be used; main() prints it and exits with 2.
struct UsageError {
    QString message;
};

// --help: the text to print before exiting successfully.
struct HelpRequested {
    QString text;
};

// The options of a command line, keys falling back to KIVO_ANON_KEY and KIVO_APP_KEY. Only loopback addresses are
// accepted: the service hands out sign-in codes to whoever asks, so it must never be reachable from another machine.
std::variant<Options, UsageError, HelpRequested> parseArguments(
    const QStringList &arguments, const QProcessEnvironment &environment);

} // namespace kivo::devbackend
