#pragma once

#include <QObject>

namespace kivo::platform {

// Ends the Qt event loop cleanly on SIGINT and SIGTERM (Ctrl+C and console close on Windows).
void quitOnTerminationSignals();

} // namespace kivo::platform
