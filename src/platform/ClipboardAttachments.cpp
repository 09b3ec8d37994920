/*
 * Turns clipboard content into files on disk that can be attached. Local files win over a picture,
 * and only their paths are handed on; a picture is decoded, then saved as PNG under a name not yet
 * taken. When a picture cannot be saved, the error text comes back with an empty file list.
 */
#include "ClipboardAttachments.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QSaveFile>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace kivo::platform {

namespace {

QStringList copiedFiles(const QMimeData &data)
{
    QStringList files;
    if (!data.hasUrls())
        return files;
    for (const QUrl &url : data.urls())
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile())
            files.append(url.toLocalFile());
    return files;
}

// "Pasted 2026-12-18 14.03.27.png", with " (2)" and on when two pictures are pasted within a second.
QString freePictureName(const QDir &folder, const QDateTime &now)
{
    const QString stem = u"Pasted "_s + now.toString(u"yyyy-MM-dd HH.mm.ss"_s);
    QString name = stem + u".png"_s;
    // The first name has no number, so counting starts at 2: if the plain name and (2) exist, the
    // loop ends with (3).
    for (int n = 2; folder.exists(name); ++n)
        name = u"%1 (%2).png"_s.arg(stem).arg(n);
    return folder.filePath(name);
}

} // namespace

bool holdsAttachments(const QMimeData &data) { return !copiedFiles(data).isEmpty() || data.hasImage(); }

ClipboardAttachments takeAttachments(const QMimeData &data, const QString &folder, const QDateTime &now)
{
    if (QStringList files = copiedFiles(data); !files.isEmpty())
        return {std::move(files), std::nullopt};
    if (!data.hasImage())
        return {};
    const QImage picture = qvariant_cast<QImage>(data.imageData());
    if (picture.isNull())
        return {{}, u"the clipboard's picture cannot be read"_s};
    if (!QDir().mkpath(folder))
        return {{}, u"%1 cannot be created"_s.arg(QDir::toNativeSeparators(folder))};
    const QString path = freePictureName(QDir(folder), now);
    // Returning before commit() discards the unfinished file, so no early exit below leaves a
    // partial picture.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {{}, file.errorString()};
    if (!picture.save(&file, "PNG"))
        return {{}, u"the picture cannot be encoded as PNG"_s};
    if (!file.commit())
        return {{}, file.errorString()};
    return {{path}, std::nullopt};
}

} // namespace kivo::platform
