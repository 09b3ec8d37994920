#pragma once

#include <QString>

namespace kivo::platform {

// The per-user application-support folder that holds kivo.sqlite, settings.json and the
// device's other files. Tests and extra instances move it by setting HOME or XDG_DATA_HOME.
QString applicationSupportFolder();

} // namespace kivo::platform
