#include "ReplaceFile.h"

#include <QFile>
#include <QSaveFile>

#ifdef Q_OS_WIN
#include "AppFolders.h"
#endif

using namespace Qt::StringLiterals;

namespace kivo::platform {

std::optional<QString> replaceFile(const QString &path, const QByteArray &content, FileAccess access)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return u"cannot write %1: %2"_s.arg(path, file.errorString());
    // The save file takes the umask's rights or those of the file it replaces; neither need be private.
    if (access == FileAccess::ownerOnly)
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    if (file.write(content) != content.size() || !file.commit())
        return u"cannot write %1: %2"_s.arg(path, file.errorString());
#ifdef Q_OS_WIN
    // The bits above mean nothing to Windows. Until the ACL is set the file has those of its folder, which
    // makePrivateFolder made the owner's.
    if (access == FileAccess::ownerOnly)
        makeFilePrivate(path);
#endif
    return std::nullopt;
}

std::optional<QByteArray> readSmallFile(const QString &path, qint64 limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray content = file.read(limit + 1);
    if (content.size() > limit)
        return std::nullopt;
    return content;
}

} // namespace kivo::platform
