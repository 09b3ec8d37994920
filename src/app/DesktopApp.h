#pragma once

#include "platform/SingleInstance.h"

#include <QApplication>

namespace kivo::app {

struct DesktopOptions {
    // Opens the main screen even though no account service is configured (development and screenshots).
    bool openShell = false;
    // Reads window commands from standard input (tests and scripts driving the real window).
    bool drive = false;
    // This start's own request (files to send, a start at login) and where later starts hand theirs.
    platform::InstanceRequest request;
    platform::SingleInstance *instance = nullptr;
};

// The windowed program: the window shows its progress at once, the stores open inside the event loop, and the
// screens appear when they are ready (or the reason when they fail). Returns the exit code.
int runDesktop(QApplication &app, DesktopOptions options);

} // namespace kivo::app
