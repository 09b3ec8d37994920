#pragma once

// Names under which files offered by peers are saved: never a folder part, never a reserved or
// control character, never an existing file.

#include <QSet>
#include <QString>

namespace kivo::state {

inline constexpr int maxSavedNameLength = 180;

QString safeFileName(const QString &name);
QString truncateFileName(const QString &name);
// A path in the folder (created when missing) for which neither the path nor path + ".part" exists,
// and which is not among the paths already handed out (to downloads whose files do not exist yet).
QString uniqueSavePath(const QString &folder, const QString &name, const QSet<QString> &handedOut = {});

} // namespace kivo::state
