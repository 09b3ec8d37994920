#pragma once

#include <QString>

namespace kivo::devbackend {

// Orders release numbers as dotted integers: a missing part counts as 0 ("1.0" == "1.0.0") and so does a part that
// is not a number. Negative, zero or positive, like strcmp.
int compareVersions(const QString &left, const QString &right);

} // namespace kivo::devbackend
