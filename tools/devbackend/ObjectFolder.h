#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace kivo::devbackend {

// The bytes of stored objects, one file each at <root>/<bucket>/<path>. Names reach this class already checked
// (see isSafeObjectKey), so none of them can step outside the root.
class ObjectFolder {
public:
    explicit ObjectFolder(QString root) : m_root(std::move(root)) { }

    // Replaces the file whole or not at all. The error's text, or nothing.
    std::optional<QString> write(const QString &bucket, const QString &path, const QByteArray &bytes) const;
    std::optional<QByteArray> read(const QString &bucket, const QString &path) const;
    // Every object under <bucket>/<userId>/ in every bucket: the only place a user may store anything.
    void removeUserFolders(const QString &userId) const;

private:
    QString filePath(const QString &bucket, const QString &path) const;

    QString m_root;
};

// True when every segment can name a file here: not empty, not "." or "..", and free of "/", "\" and control
// characters.
bool isSafeObjectKey(const QStringList &segments);

} // namespace kivo::devbackend
