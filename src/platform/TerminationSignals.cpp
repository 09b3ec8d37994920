/*
 * Turns a request to end the process into QCoreApplication::quit() on the event loop. The
 * application object must exist before quitOnTerminationSignals() is called.
 */
#include "TerminationSignals.h"

#include <QCoreApplication>

#ifdef Q_OS_WIN
#include <QMetaObject>
#include <windows.h>
#else
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace kivo::platform {

#ifdef Q_OS_WIN

namespace {
BOOL WINAPI onConsoleEvent(DWORD)
{
    // Windows runs this handler on a thread of its own, so the quit is queued to the application's
    // thread.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    return TRUE;
}
} // namespace

void quitOnTerminationSignals() { SetConsoleCtrlHandler(onConsoleEvent, TRUE); }

#else

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    // Only async-signal-safe work here: wake the event loop through the pipe.
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[0], &byte, 1);
}

} // namespace

void quitOnTerminationSignals()
{
    // A filled pipe means the handlers are already set up; a second call must not replace the
    // descriptors they use.
    if (signalPipe[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    // The reading end is watched before the handlers are installed, so an early signal finds its
    // byte waiting for the loop.
    auto *notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, QCoreApplication::instance(), [] {
        char byte;
        [[maybe_unused]] const auto got = ::read(signalPipe[1], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // System calls interrupted by the signal resume where they can instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

#endif

} // namespace kivo::platform
