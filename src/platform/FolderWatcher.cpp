#include "FolderWatcher.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace kivo::platform {

Q_LOGGING_CATEGORY(lcFolderWatcher, "kivo.platform.folderwatcher")

namespace {

// A rescan reports at most this many files: enough for any folder a person shares into a chat, and a bound on what a
// mistaken watch of a whole disk can send at once.
constexpr qsizetype walkFileLimit = 100'000;

} // namespace

FolderWatcher::FolderWatcher(const QString &folder, QObject *parent) : QObject(parent), m_folder(folder) { }

FolderWatcher::~FolderWatcher() = default;

std::unique_ptr<FolderWatcher> FolderWatcher::watch(const QString &folder, bool recursive, QObject *parent)
{
    std::unique_ptr<FolderWatcher> watcher(
        new FolderWatcher(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()), parent));
    watcher->m_backend = startBackend(*watcher, recursive);
    return watcher;
}

QString FolderWatcher::folder() const { return m_folder; }

std::optional<QString> FolderWatcher::childPath(const QString &folder, QStringView name)
{
    // The system's names are single entries, but a name that could step elsewhere must never become a path.
    if (name.isEmpty() || name == u"." || name == u".." || name.contains(u'/') || name.contains(QChar(0)))
        return std::nullopt;
#ifdef Q_OS_WIN
    if (name.contains(u'\\'))
        return std::nullopt;
#endif
    return folder.endsWith(u'/') ? folder + name.toString() : folder + u'/' + name.toString();
}

QStringList FolderWatcher::walk(
    const QString &folder, bool recursive, const std::function<bool(const QString &)> &enterFolder, bool listFiles)
{
    QStringList files;
    QStringList pending {folder};
    while (!pending.isEmpty()) {
        const QString current = pending.takeLast();
        if (!enterFolder(current))
            continue;
        // Past the limit only the folders are still needed, so that every one of them is watched.
        const bool full = !listFiles || files.size() >= walkFileLimit;
        QDirIterator entries(
            current, (full ? QDir::Dirs : QDir::Dirs | QDir::Files) | QDir::Hidden | QDir::NoDotAndDotDot);
        while (entries.hasNext()) {
            const QFileInfo entry = entries.nextFileInfo();
            if (entry.isDir()) {
                // A link to a folder may lead anywhere, even above the watched one: never go through it.
                if (recursive && !entry.isSymLink() && !entry.isJunction())
                    pending.append(entry.absoluteFilePath());
            } else if (!full) {
                files.append(entry.absoluteFilePath());
                if (files.size() == walkFileLimit)
                    qCWarning(lcFolderWatcher).noquote()
                        << "reporting only the first" << walkFileLimit << "files under" << folder;
            }
        }
    }
    return files;
}

bool FolderWatcher::report(FolderEventKind kind, const QString &path)
{
    const QPointer<FolderWatcher> alive(this);
    Q_EMIT eventOccurred(FolderEvent {kind, path});
    return !alive.isNull();
}

bool FolderWatcher::report(FolderEventKind kind, const QStringList &paths)
{
    for (const QString &path : paths) {
        if (!report(kind, path))
            return false;
    }
    return true;
}

void FolderWatcher::failOnce(const QString &reason)
{
    if (m_failed)
        return;
    m_failed = true;
    qCWarning(lcFolderWatcher).noquote() << "the watch of" << m_folder << "is incomplete:" << reason;
    QMetaObject::invokeMethod(
        this, [this, reason] { Q_EMIT failed(reason); }, Qt::QueuedConnection);
}

} // namespace kivo::platform
