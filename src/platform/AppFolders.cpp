#include "AppFolders.h"

#include <QStandardPaths>

namespace kivo::platform {

QString applicationSupportFolder() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }

} // namespace kivo::platform
