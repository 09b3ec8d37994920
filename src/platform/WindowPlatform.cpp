/*
 * Tells old Windows builds from new ones and hands addresses and programs to the desktop to open.
 * The build number is read from version text by one overload, which the other feeds with the
 * running kernel's version.
 */
#include "WindowPlatform.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSysInfo>

#ifdef Q_OS_WIN
#include <windows.h>

// After windows.h, whose types it uses.
#include <shellapi.h>

#include <string>
#endif

using namespace Qt::StringLiterals;

namespace kivo::platform {

// "Build 19045" is tried first; otherwise the third part of a dotted version counts, so
// "10.0.22631" gives 22631. Digits too large for an int give nothing.
std::optional<int> windowsBuildNumber(const QString &versionText)
{
    static const QRegularExpression buildWord(u"[Bb]uild\\s+(\\d+)"_s);
    static const QRegularExpression dotted(u"\\d+\\.\\d+\\.(\\d+)"_s);
    QRegularExpressionMatch match = buildWord.match(versionText);
    if (!match.hasMatch())
        match = dotted.match(versionText);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const int build = match.captured(1).toInt(&ok);
    return ok ? std::optional(build) : std::nullopt;
}

std::optional<int> windowsBuildNumber()
{
#ifdef Q_OS_WIN
    return windowsBuildNumber(QSysInfo::kernelVersion());
#else
    return std::nullopt;
#endif
}

// 19045 is legacy and 22000 is not. An unknown build, as on other systems, counts as not legacy.
bool isLegacyWindows(std::optional<int> buildNumber) { return buildNumber && *buildNumber <= 21999; }

bool isLegacyWindows() { return isLegacyWindows(windowsBuildNumber()); }

bool openExternalUrl(const QString &url)
{
    const QString target = url.trimmed();
    if (target.isEmpty())
        return false;
#if defined(Q_OS_WIN)
    // The shell's own call: explorer.exe would split a file name at its commas.
    const std::wstring wide = target.toStdWString();
    // ShellExecuteW returns a number dressed as a handle; values above 32 mean success.
    return reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL))
        > 32;
#else
#if defined(Q_OS_MACOS)
    const QString handler = u"open"_s;
#else
    const QString handler = u"xdg-open"_s;
#endif
    // The address travels as one argument, never through a shell.
    return QProcess::startDetached(handler, {target});
#endif
}

#ifdef Q_OS_WIN
bool startThroughShell(const QString &program, const QStringList &args, const QString &workingDir)
{
    QStringList quoted;
    // The shell takes one parameter string, so arguments with spaces and empty ones are quoted to
    // stay separate: `a b`, an empty one and `c` become `"a b" "" c`.
    for (const QString &arg : args)
        quoted << (arg.contains(u' ') || arg.isEmpty() ? u'"' + arg + u'"' : arg);
    // These strings must outlive the call, since the structure below only points into them.
    const std::wstring file = QDir::toNativeSeparators(program).toStdWString();
    const std::wstring parameters = quoted.join(u' ').toStdWString();
    const std::wstring directory = QDir::toNativeSeparators(workingDir).toStdWString();
    SHELLEXECUTEINFOW info {};
    info.cbSize = sizeof info;
    // Makes the call finish the launch before it returns, which matters if the calling thread ends
    // soon or runs no message loop.
    info.fMask = SEE_MASK_NOASYNC;
    info.lpVerb = L"open";
    info.lpFile = file.c_str();
    info.lpParameters = parameters.c_str();
    // Null lets the program start in this process's current directory.
    info.lpDirectory = directory.empty() ? nullptr : directory.c_str();
    info.nShow = SW_SHOWNORMAL;
    return ShellExecuteExW(&info) != FALSE;
}
#endif

} // namespace kivo::platform
