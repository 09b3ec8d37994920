#include "WindowPlatform.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSysInfo>

using namespace Qt::StringLiterals;

namespace kivo::platform {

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

bool isLegacyWindows(std::optional<int> buildNumber) { return buildNumber && *buildNumber <= 21999; }

bool isLegacyWindows() { return isLegacyWindows(windowsBuildNumber()); }

bool openExternalUrl(const QString &url)
{
    const QString target = url.trimmed();
    if (target.isEmpty())
        return false;
#if defined(Q_OS_WIN)
    const QString handler = u"explorer.exe"_s;
#elif defined(Q_OS_MACOS)
    const QString handler = u"open"_s;
#else
    const QString handler = u"xdg-open"_s;
#endif
    // The address travels as one argument, never through a shell.
    return QProcess::startDetached(handler, {target});
}

} // namespace kivo::platform
