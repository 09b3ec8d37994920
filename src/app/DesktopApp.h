#pragma once

#include <QGuiApplication>

namespace kivo::app {

struct DesktopOptions {
    // Opens the main screen even though no account service is configured (development and screenshots).
    bool openShell = false;
    // Reads window commands from standard input (tests and scripts driving the real window).
    bool drive = false;
};

// The windowed program: the window shows its progress at once, the stores open inside the event loop, and the
// screens appear when they are ready (or the reason when they fail). Returns the exit code.
int runDesktop(QGuiApplication &app, DesktopOptions options);

} // namespace kivo::app
