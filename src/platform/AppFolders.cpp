#include "AppFolders.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace kivo::platform {

QString applicationSupportFolder() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }

QString documentsFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QDir::isAbsolutePath(documents) ? documents : QDir::homePath();
}

bool makePrivateFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        return false;
    // A file system without owner rights (a FAT stick) refuses; there is nothing better to do there.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return true;
}

void makeFilePrivate(const QString &path)
{
    if (QFile::exists(path))
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

} // namespace kivo::platform
