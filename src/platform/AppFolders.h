#pragma once

#include <QString>

namespace kivo::platform {

// The per-user application-support folder that holds kivo.sqlite, settings.json and the
// device's other files. Tests and extra instances move it by setting HOME or XDG_DATA_HOME.
QString applicationSupportFolder();

// The folder received files go under (<it>/Kivo/Received): the user's Documents folder, or the home
// folder when the system names none or only a relative one, which would follow the working folder.
QString documentsFolder();

// Creates the folder (and missing parents) and leaves it open to its owner only, also when it already
// existed with looser rights; false when it cannot be created.
bool makePrivateFolder(const QString &path);

// Leaves an existing file readable and writable by its owner only.
void makeFilePrivate(const QString &path);

} // namespace kivo::platform
