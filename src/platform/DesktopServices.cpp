/*
 * Hands files to the system and copies or removes them. Saving to Downloads makes the folder
 * first, then goes through copyReplacing, which streams the source into a temporary file and swaps
 * it in at the end. The copying functions return the error as text, and nothing on success.
 */
#include "DesktopServices.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include "WindowPlatform.h"

using namespace Qt::StringLiterals;

namespace kivo::platform {

bool openWithSystem(const QString &path) { return openExternalUrl(QDir::toNativeSeparators(path)); }

std::optional<QString> copyReplacing(const QString &from, const QString &to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        return source.errorString();
    // Written beside the target and renamed at the end, so an interrupted copy never leaves a half file under the
    // chosen name.
    QSaveFile target(to);
    if (!target.open(QIODevice::WriteOnly))
        return target.errorString();
    // Left uninitialised because only the n bytes just read are written: with full reads, a 600
    // KiB file goes in steps of 256, 256 and 88 KiB, and the next read gives 0.
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 n = source.read(buffer.data(), buffer.size());
        if (n < 0) {
            target.cancelWriting();
            return source.errorString();
        }
        if (n == 0)
            break;
        if (target.write(buffer.constData(), n) != n) {
            // Taken before cancelWriting(), which puts its own message in place of the real cause.
            const QString error = target.errorString();
            target.cancelWriting();
            return error;
        }
    }
    if (!target.commit())
        return target.errorString();
    return std::nullopt;
}

QString kivoDownloadsFolder()
{
#ifdef Q_OS_WIN
    const QString profile = qEnvironmentVariable("USERPROFILE");
    if (!profile.isEmpty())
        return QDir(profile).filePath(u"Downloads/Kivo"_s);
#endif
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)).filePath(u"Kivo"_s);
}

std::optional<QString> saveToDownloads(const QString &path)
{
    const QString folder = kivoDownloadsFolder();
    if (!QDir().mkpath(folder))
        return u"Cannot create "_s + QDir::toNativeSeparators(folder);
    return copyReplacing(path, QDir(folder).filePath(QFileInfo(path).fileName()));
}

void removeQuietly(const QString &path)
{
    // An empty path means there is nothing to remove.
    if (!path.isEmpty())
        QFile::remove(path);
}

QString temporaryExportPath()
{
    return QDir(QDir::tempPath())
        .filePath(u"kivo_export_"_s + QString::number(QDateTime::currentMSecsSinceEpoch()) + u".png"_s);
}

} // namespace kivo::platform
