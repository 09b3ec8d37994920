#pragma once

#include <QString>

#include <optional>

namespace kivo::platform {

// The argument a start at login carries: the window stays hidden when the tray can hold Kivo.
inline constexpr auto hiddenStartArgument = "--hidden";

// Starts this program at the user's login, or stops doing so: an XDG autostart entry here, the per-user Run key on
// Windows. Nothing on success, else what went wrong, for the user.
std::optional<QString> setStartAtLogin(bool enabled);

// Whether the entry that setStartAtLogin writes is in place.
bool startsAtLogin();

// The autostart entry's Exec value for `program`: quoted as the desktop-entry syntax asks, with the hidden start.
QString autostartExec(const QString &program);

} // namespace kivo::platform
