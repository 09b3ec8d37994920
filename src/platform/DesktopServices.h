#pragma once

// What the screens ask of the desktop beyond the window: files handed to the system, copies, the Downloads
// folder, the temporary folder.

#include <QString>

#include <optional>

namespace kivo::platform {

// Opens a file with its associated application ("explorer.exe" on Windows, the desktop's handler elsewhere);
// true when the handler started.
bool openWithSystem(const QString &path);

// Copies `from` to `to`, replacing an existing file at `to` only once the copy is complete. The error's text, or
// nothing.
std::optional<QString> copyReplacing(const QString &from, const QString &to);

// The folder pictures are saved to: %USERPROFILE%\Downloads\Kivo on Windows, <Downloads>/Kivo elsewhere.
QString kivoDownloadsFolder();

// Copies the file into kivoDownloadsFolder() under its own base name (replacing an earlier copy), creating the
// folder when missing. The error's text, or nothing.
std::optional<QString> saveToDownloads(const QString &path);

// Removes a file; a failure is ignored (the caller has nothing to offer the user).
void removeQuietly(const QString &path);

// A fresh path in the temporary folder for an exported picture: kivo_export_<ms>.png.
QString temporaryExportPath();

} // namespace kivo::platform
