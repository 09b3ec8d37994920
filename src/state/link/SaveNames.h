#pragma once

// Names under which files offered by peers are saved: never a folder part, never a reserved or
// control character, never an existing file.

#include <QString>

namespace kivo::state {

inline constexpr int maxSavedNameLength = 180;

QString safeFileName(const QString &name);
QString truncateFileName(const QString &name);
// A path in the folder (created when missing) for which neither the path nor path + ".part" exists.
QString uniqueSavePath(const QString &folder, const QString &name);

} // namespace kivo::state
