#include "FolderWatcher.h"

#ifdef Q_OS_LINUX

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QSocketNotifier>

#include <cerrno>
#include <stdexcept>
#include <sys/inotify.h>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace kivo::platform {

namespace {

// IN_EXCL_UNLINK: a file unlinked while still open somewhere must not keep reporting writes under its old name.
constexpr uint32_t folderMask = IN_CREATE | IN_CLOSE_WRITE | IN_MODIFY | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO
    | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

// Reading several buffers per wake-up saves wake-ups in a burst; the bound keeps a busy tree from starving the loop.
constexpr int readsPerWake = 8;

QString cannotWatch(const QString &folder, int error)
{
    return u"cannot watch %1: %2"_s.arg(QDir::toNativeSeparators(folder), qt_error_string(error));
}

} // namespace

struct FolderWatcher::Backend {
    Backend(FolderWatcher &watcher, bool watchSubFolders);
    ~Backend();

    // Watches a sub-folder; false when it cannot be (and so is not to be walked).
    bool addFolder(const QString &folder);
    // Drops the watches of a folder that left the tree, and of everything under it.
    void forgetTree(const QString &folder);
    void stop(const QString &reason);

    // Each returns false when a receiver destroyed the watcher: the caller must return at once, touching nothing.
    bool readEvents();
    bool handle(const inotify_event &event);
    bool rescan();

    FolderWatcher &owner;
    const bool recursive;
    int fd = -1;
    int rootWatch = -1;
    QHash<int, QString> folders; // watch descriptor → the folder's absolute path
    std::unique_ptr<QSocketNotifier> notifier;
    bool deniedLogged = false;
    bool stopped = false;
};

FolderWatcher::Backend::Backend(FolderWatcher &watcher, bool watchSubFolders)
    : owner(watcher), recursive(watchSubFolders)
{
    fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error(cannotWatch(owner.m_folder, errno).toStdString());
    // The root alone may be a link: the user chose it, and it is where the events are reported.
    rootWatch = ::inotify_add_watch(fd, QFile::encodeName(owner.m_folder).constData(), folderMask);
    if (rootWatch < 0) {
        const int error = errno;
        ::close(fd);
        throw std::runtime_error(cannotWatch(owner.m_folder, error).toStdString());
    }
    folders.insert(rootWatch, owner.m_folder);
    if (recursive)
        walk(
            owner.m_folder, true,
            [this](const QString &folder) { return folder == owner.m_folder || addFolder(folder); }, false);
    notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, &owner, [this] { readEvents(); });
}

FolderWatcher::Backend::~Backend()
{
    notifier.reset();
    ::close(fd);
}

bool FolderWatcher::Backend::addFolder(const QString &folder)
{
    // Never through a link: a link to a folder outside must not bring that folder into the watch.
    const int watch = ::inotify_add_watch(fd, QFile::encodeName(folder).constData(), folderMask | IN_DONT_FOLLOW);
    if (watch >= 0) {
        folders.insert(watch, folder);
        return true;
    }
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR)
        return false; // gone or replaced since it was listed; its parent's watch tells the rest
    if (error == EACCES) {
        if (!deniedLogged)
            qCWarning(lcFolderWatcher).noquote() << "skipping sub-folders that cannot be read, such as" << folder;
        deniedLogged = true;
        return false;
    }
    // The user's watch limit, most often: keep what is watched and say that the watch is short.
    owner.failOnce(cannotWatch(folder, error));
    return false;
}

void FolderWatcher::Backend::forgetTree(const QString &folder)
{
    const QString inside = folder + u'/';
    for (auto it = folders.begin(); it != folders.end();) {
        if (it.key() != rootWatch && (it.value() == folder || it.value().startsWith(inside))) {
            ::inotify_rm_watch(fd, it.key());
            it = folders.erase(it);
        } else {
            ++it;
        }
    }
}

void FolderWatcher::Backend::stop(const QString &reason)
{
    stopped = true;
    notifier->setEnabled(false);
    owner.failOnce(reason);
}

bool FolderWatcher::Backend::readEvents()
{
    alignas(inotify_event) char buffer[64 * 1024];
    for (int pass = 0; pass < readsPerWake && !stopped; ++pass) {
        const ssize_t length = ::read(fd, buffer, sizeof buffer);
        const int error = errno;
        if (length < 0 && error == EINTR)
            continue;
        if (length < 0 && error != EAGAIN)
            stop(u"reading the changes of %1 failed: %2"_s.arg(
                QDir::toNativeSeparators(owner.m_folder), qt_error_string(error)));
        if (length <= 0)
            return true;
        for (ssize_t offset = 0; offset < length && !stopped;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
            offset += ssize_t(sizeof(inotify_event) + event->len);
            if (!handle(*event))
                return false;
        }
    }
    return true;
}

bool FolderWatcher::Backend::handle(const inotify_event &event)
{
    if (event.mask & IN_Q_OVERFLOW)
        return rescan();
    const auto found = folders.constFind(event.wd);
    if (found == folders.cend())
        return true; // a watch already given up, with events still queued for it
    if (event.mask & IN_IGNORED) {
        folders.erase(found);
        if (event.wd == rootWatch)
            stop(u"%1 is no longer there"_s.arg(QDir::toNativeSeparators(owner.m_folder)));
        return true;
    }
    if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
        // A sub-folder's own end comes through its parent's watch as well, under its name there.
        if (event.wd == rootWatch)
            stop(u"%1 was removed or moved"_s.arg(QDir::toNativeSeparators(owner.m_folder)));
        return true;
    }
    if (event.len == 0)
        return true;
    const QString name = QFile::decodeName(QByteArray(event.name, qsizetype(qstrnlen(event.name, event.len))));
    const std::optional<QString> path = childPath(found.value(), name);
    if (!path) {
        qCWarning(lcFolderWatcher) << "ignoring a change with an unusable name:" << name;
        return true;
    }
    const bool isFolder = event.mask & IN_ISDIR;
    if (event.mask & IN_MOVED_FROM) {
        // Its watches would go on reporting under the old path; a move back in watches it anew.
        if (isFolder)
            forgetTree(*path);
        return owner.report(FolderEventKind::moved, *path);
    }
    if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
        if (!owner.report(FolderEventKind::created, *path))
            return false;
        if (!isFolder || !recursive)
            return true;
        // Its files may have been written before its watch existed: report what is already there once.
        return owner.report(
            FolderEventKind::created, walk(*path, true, [this](const QString &folder) { return addFolder(folder); }));
    }
    if (event.mask & IN_DELETE)
        return owner.report(FolderEventKind::deleted, *path);
    if (event.mask & (IN_MODIFY | IN_CLOSE_WRITE))
        return owner.report(FolderEventKind::modified, *path);
    return true;
}

bool FolderWatcher::Backend::rescan()
{
    qCInfo(lcFolderWatcher).noquote() << "the system dropped changes under" << owner.m_folder
                                      << "; reporting every file";
    // Rebuild the table from the tree as it is now: the drop may have taken the news of folders created or removed.
    const QHash<int, QString> before = std::exchange(folders, {});
    folders.insert(rootWatch, owner.m_folder);
    const int root = ::inotify_add_watch(fd, QFile::encodeName(owner.m_folder).constData(), folderMask);
    if (root != rootWatch) {
        if (root >= 0)
            ::inotify_rm_watch(fd, root);
        stop(u"%1 was removed or replaced"_s.arg(QDir::toNativeSeparators(owner.m_folder)));
        return true;
    }
    const QStringList files = walk(owner.m_folder, recursive,
        [this](const QString &folder) { return folder == owner.m_folder || addFolder(folder); });
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!folders.contains(it.key()))
            ::inotify_rm_watch(fd, it.key());
    }
    return owner.report(FolderEventKind::modified, files);
}

void FolderWatcher::BackendDeleter::operator()(Backend *backend) const { delete backend; }

std::unique_ptr<FolderWatcher::Backend, FolderWatcher::BackendDeleter> FolderWatcher::startBackend(
    FolderWatcher &watcher, bool recursive)
{
    return std::unique_ptr<Backend, BackendDeleter>(new Backend(watcher, recursive));
}

} // namespace kivo::platform

#endif
