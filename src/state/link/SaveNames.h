#pragma once

// Names under which files offered by peers are saved: the same reduction the link applies to every pushed file
// (no folder part, no reserved or control character, at most 180 bytes), never an existing file.

#include <QSet>
#include <QString>

namespace kivo::state {

// The reduced base name, as a pushed file of that name would be saved.
QString safeFileName(const QString &name);
// A path in the folder (created when missing) for which neither the path nor path + ".part" exists,
// and which is not among the paths already handed out (to downloads whose files do not exist yet).
QString uniqueSavePath(const QString &folder, const QString &name, const QSet<QString> &handedOut = {});

} // namespace kivo::state
