/*
 * Decides what an avatar shows and keeps that decision current. chooseAvatar() reads the disk but
 * holds no state; AvatarSource stores the inputs and runs them through it in refresh(), which the
 * setters and the file watcher both call. A changed input always emits inputsChanged, while
 * resolved follows only when the outcome differs, so bindings to the result are not re-evaluated
 * for nothing.
 */
#include "AvatarSource.h"

#include <QDateTime>
#include <QFileInfo>
#include <QUrlQuery>

namespace kivo::ui {

AvatarChoice chooseAvatar(const QString &imagePath, const QString &imageUrl, const QString &initials)
{
    AvatarChoice choice;
    const QString trimmedInitials = initials.trimmed();
    choice.initials = trimmedInitials.isEmpty() ? QStringLiteral("?") : trimmedInitials;

    const QString path = imagePath.trimmed();
    if (!path.isEmpty()) {
        const QFileInfo info(path);
        // A missing file or a directory fails this test and falls through to the URL, then to the
        // initials.
        if (info.isFile()) {
            const qint64 modifiedMs = info.lastModified().toMSecsSinceEpoch();
            choice.kind = AvatarChoice::Kind::File;
            choice.filePath = info.absoluteFilePath();
            choice.cacheKey = path + QLatin1Char(':') + QString::number(modifiedMs);
            // The image cache is keyed by URL: the modification time in the query makes a replaced file a new image.
            choice.source = QUrl::fromLocalFile(choice.filePath);
            QUrlQuery query;
            query.addQueryItem(QStringLiteral("v"), QString::number(modifiedMs));
            choice.source.setQuery(query);
            return choice;
        }
    }

    const QString url = imageUrl.trimmed();
    if (!url.isEmpty()) {
        choice.kind = AvatarChoice::Kind::Url;
        choice.source = QUrl(url);
        choice.cacheKey = url;
        return choice;
    }

    choice.kind = AvatarChoice::Kind::Initials;
    return choice;
}

// Resolving empty inputs here means initialsText is already "?" before any setter has run.
AvatarSource::AvatarSource(QObject *parent) : QObject(parent), m_choice(chooseAvatar({}, {}, {}))
{
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &AvatarSource::refresh);
}

void AvatarSource::setImagePath(const QString &path)
{
    if (path == m_imagePath)
        return;
    m_imagePath = path;
    Q_EMIT inputsChanged();
    refresh();
}

void AvatarSource::setImageUrl(const QString &url)
{
    if (url == m_imageUrl)
        return;
    m_imageUrl = url;
    Q_EMIT inputsChanged();
    refresh();
}

void AvatarSource::setInitials(const QString &initials)
{
    if (initials == m_initials)
        return;
    m_initials = initials;
    Q_EMIT inputsChanged();
    refresh();
}

void AvatarSource::refresh()
{
    AvatarChoice next = chooseAvatar(m_imagePath, m_imageUrl, m_initials);
    // A file replaced by rename drops out of the watcher, so the watch is renewed on every look.
    watch(next.filePath);
    // filePath needs no comparison of its own: for a file the source URL is built from it, so
    // another path already shows there.
    if (next.kind == m_choice.kind && next.source == m_choice.source && next.cacheKey == m_choice.cacheKey
        && next.initials == m_choice.initials)
        return;
    m_choice = std::move(next);
    Q_EMIT resolved();
}

void AvatarSource::watch(const QString &filePath)
{
    const QStringList watched = m_watcher.files();
    // At most the shown file stays watched. The empty list is skipped because removePaths() warns
    // about one.
    if (!watched.isEmpty() && !(watched.size() == 1 && watched.first() == filePath))
        m_watcher.removePaths(watched);
    // The list is read afresh, since the removal above may have emptied it.
    if (!filePath.isEmpty() && !m_watcher.files().contains(filePath))
        m_watcher.addPath(filePath);
}

} // namespace kivo::ui
