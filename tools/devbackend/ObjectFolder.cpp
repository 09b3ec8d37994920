/*
 * Keeps object bytes as plain files below m_root. filePath() only joins strings, so write() and
 * read() rely on callers having passed the names through isSafeObjectKey(); removeUserFolders()
 * checks its id itself before it deletes recursively.
 */
#include "ObjectFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace kivo::devbackend {

QString ObjectFolder::filePath(const QString &bucket, const QString &path) const
{
    return m_root + u'/' + bucket + u'/' + path;
}

std::optional<QString> ObjectFolder::write(const QString &bucket, const QString &path, const QByteArray &bytes) const
{
    const QString target = filePath(bucket, path);
    // mkpath succeeds on an existing folder but not through a file: an object cannot also be another's folder.
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        return u"cannot make the folder of "_s + target;
    if (QFileInfo(target).isDir())
        return target + u" is the folder of other objects"_s;
    // The bytes go to a temporary file that takes the target's place at commit(). When a write
    // falls short, commit() is not reached and an earlier file stays as it was.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (file.write(bytes) != bytes.size() || !file.commit())
        return file.errorString();
    return std::nullopt;
}

std::optional<QByteArray> ObjectFolder::read(const QString &bucket, const QString &path) const
{
    QFile file(filePath(bucket, path));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

void ObjectFolder::removeUserFolders(const QString &userId) const
{
    // With an empty id the path below would be the bucket's own folder, and everything in it would
    // be removed.
    if (!isSafeObjectKey({userId}))
        return;
    const QDir root(m_root);
    for (const QString &bucket : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        QDir(root.filePath(bucket + u'/' + userId)).removeRecursively();
}

bool isSafeObjectKey(const QStringList &segments)
{
    for (const QString &segment : segments) {
        if (segment.isEmpty() || segment == u"."_s || segment == u".."_s)
            return false;
        for (const QChar c : segment) {
            // The backslash is refused because it separates folders on Windows.
            if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control)
                return false;
        }
    }
    return !segments.isEmpty();
}

} // namespace kivo::devbackend
