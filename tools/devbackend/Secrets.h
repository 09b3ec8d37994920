#pragma once

#include <QString>

namespace kivo::devbackend {

// 32 bytes from the system's random source, base64url without padding.
QString newToken();
// A random (version 4) UUID without braces.
QString newUserId();
// Six random decimal digits, leading zeros kept.
QString newSignInCode();

} // namespace kivo::devbackend
