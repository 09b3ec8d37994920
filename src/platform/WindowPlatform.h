#pragma once

// Small operating-system helpers used at start-up and by the window.

#include <QString>
#include <QStringList>

#include <optional>

namespace kivo::platform {

// The Windows build number found in an operating-system version text, or nothing.
std::optional<int> windowsBuildNumber(const QString &versionText);
// This machine's Windows build number; nothing on other systems or when it cannot be read.
std::optional<int> windowsBuildNumber();
// Builds up to 21999 (before Windows 11) draw without translucency by default; an unknown
// build is not legacy.
bool isLegacyWindows(std::optional<int> buildNumber);
bool isLegacyWindows();

// Opens an address or file with the system's default handler; true when the handler started.
bool openExternalUrl(const QString &url);

#ifdef Q_OS_WIN
// Starts a program detached through the shell, which asks for administrator rights when the program's
// manifest wants them (an installer); CreateProcess, under QProcess, fails on those. True when it started.
bool startThroughShell(const QString &program, const QStringList &args, const QString &workingDir);
#endif

} // namespace kivo::platform
