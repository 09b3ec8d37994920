/*
 * Registers this program to start at login, or takes it off, through one per-user record: a
 * registry value on Windows, a desktop file elsewhere. Both carry the command line that
 * autostartExec builds from the running program's path. No state is kept here, so startsAtLogin
 * looks at the system's record each time.
 */
#include "Autostart.h"

#include "ReplaceFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace kivo::platform {

namespace {

#ifdef Q_OS_WIN

const QString runKey = u"HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"_s;

#else

QString entryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u"/autostart/kivo.desktop"_s;
}

// An Exec argument in the desktop-entry syntax: quoted, with the characters that stay special inside quotes escaped.
QString quoted(const QString &argument)
{
    // Two layers of escaping, and their order matters: the second pass also doubles the
    // backslashes the loop added. A $ becomes \$ and then \\$, and a single backslash ends up as
    // four.
    QString escaped;
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            escaped += u'\\';
        escaped += c;
    }
    // The entry's own escapes come on top: a backslash in a value is written twice.
    escaped.replace(u"\\"_s, u"\\\\"_s);
    // A field code starts with %; a literal one is doubled.
    escaped.replace(u"%"_s, u"%%"_s);
    return u'"' + escaped + u'"';
}

QByteArray entry()
{
    const QString exec = autostartExec(QCoreApplication::applicationFilePath());
    // arg() does not scan the text it inserts, so a doubled % in the path survives.
    return u"[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Kivo\n"
           "Comment=Keeps your devices in sync\n"
           "Exec=%1\n"
           "Icon=kivo\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n"_s.arg(exec)
               .toUtf8();
}

#endif

} // namespace

std::optional<QString> setStartAtLogin(bool enabled)
{
#ifdef Q_OS_WIN
    QSettings run(runKey, QSettings::NativeFormat);
    if (enabled)
        run.setValue(u"Kivo"_s, autostartExec(QCoreApplication::applicationFilePath()));
    else
        run.remove(u"Kivo"_s);
    // QSettings writes lazily; without this the status below would not yet show a refused write.
    run.sync();
    if (run.status() != QSettings::NoError)
        return u"the Run key of the registry cannot be written"_s;
    return std::nullopt;
#else
    const QString path = entryPath();
    // An entry that is already absent counts as success.
    if (!enabled) {
        if (QFile::exists(path) && !QFile::remove(path))
            return u"%1 cannot be removed"_s.arg(path);
        return std::nullopt;
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return u"%1 cannot be created"_s.arg(QFileInfo(path).absolutePath());
    return replaceFile(path, entry(), FileAccess::everyone);
#endif
}

QString autostartExec(const QString &program)
{
#ifdef Q_OS_WIN
    return u"\"%1\" %2"_s.arg(QDir::toNativeSeparators(program), QLatin1StringView(hiddenStartArgument));
#else
    return quoted(program) + u' ' + QLatin1StringView(hiddenStartArgument);
#endif
}

bool startsAtLogin()
{
#ifdef Q_OS_WIN
    return QSettings(runKey, QSettings::NativeFormat).contains(u"Kivo"_s);
#else
    // Only existence counts: the entry's content is not read.
    return QFile::exists(entryPath());
#endif
}

} // namespace kivo::platform
