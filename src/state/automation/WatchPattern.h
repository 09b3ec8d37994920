#pragma once

#include <QString>

namespace kivo::state {

// Whether a watched folder's name pattern takes the file at `path`, by its base name and in any letter case. A
// pattern is a list of tokens split at commas and blanks: "*" takes everything, "*.ext" and ".ext" take names
// ending so (a double suffix stays whole), any other token only that exact name. A blank pattern takes
// everything. There are no other wildcards.
bool watchPatternMatches(const QString &pattern, const QString &path);

} // namespace kivo::state
