#include "FolderWatcher.h"

#ifdef Q_OS_WIN

#include <QDir>
#include <QFileInfo>

#include <windows.h>

#include <cstddef>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace kivo::platform {

namespace {

constexpr DWORD changeFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME
    | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE;

struct Change {
    FolderEventKind kind;
    QString relative; // below the watched folder, its parts separated by backslashes
};

std::optional<FolderEventKind> kindOf(DWORD action)
{
    switch (action) {
    case FILE_ACTION_ADDED:
    case FILE_ACTION_RENAMED_NEW_NAME:
        return FolderEventKind::created;
    case FILE_ACTION_MODIFIED:
        return FolderEventKind::modified;
    case FILE_ACTION_REMOVED:
        return FolderEventKind::deleted;
    case FILE_ACTION_RENAMED_OLD_NAME:
        return FolderEventKind::moved;
    default:
        return std::nullopt;
    }
}

QString systemError(const QString &what, DWORD error) { return u"%1: %2"_s.arg(what, qt_error_string(int(error))); }

bool anyFolder(const QString &) { return true; }

} // namespace

struct FolderWatcher::Backend {
    Backend(FolderWatcher &watcher, bool watchSubtree);
    ~Backend();

    bool startRead();
    // The worker thread: waits for each read to complete and hands what it found to the owner's thread.
    void run();
    std::vector<Change> parse(DWORD length) const;
    void post(std::vector<Change> changes, bool overflowed);
    void postFailure(const QString &reason);
    // On the owner's thread.
    void deliver(const std::vector<Change> &changes, bool overflowed);
    std::optional<QString> absolutePath(const QString &relative) const;
    void closeHandles();

    FolderWatcher &owner;
    const bool recursive;
    const QString nativeFolder;
    HANDLE folder = INVALID_HANDLE_VALUE;
    HANDLE readDone = nullptr;
    HANDLE stopRequested = nullptr;
    OVERLAPPED overlapped = {};
    std::vector<DWORD> buffer = std::vector<DWORD>(16 * 1024); // 64 KiB, DWORD-aligned as the system requires
    std::thread worker;
};

FolderWatcher::Backend::Backend(FolderWatcher &watcher, bool watchSubtree)
    : owner(watcher), recursive(watchSubtree), nativeFolder(QDir::toNativeSeparators(watcher.m_folder))
{
    folder = CreateFileW(reinterpret_cast<const wchar_t *>(nativeFolder.utf16()), FILE_LIST_DIRECTORY,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    readDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    stopRequested = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The first read starts here: the system keeps changes only from the first read on, and a change made right
    // after watch() returns must not be lost.
    if (folder == INVALID_HANDLE_VALUE || !readDone || !stopRequested || !startRead()) {
        const DWORD error = GetLastError();
        closeHandles();
        throw std::runtime_error(systemError(u"cannot watch "_s + nativeFolder, error).toStdString());
    }
    worker = std::thread([this] { run(); });
}

FolderWatcher::Backend::~Backend()
{
    SetEvent(stopRequested);
    if (worker.joinable())
        worker.join();
    closeHandles();
}

void FolderWatcher::Backend::closeHandles()
{
    if (folder != INVALID_HANDLE_VALUE)
        CloseHandle(folder);
    if (readDone)
        CloseHandle(readDone);
    if (stopRequested)
        CloseHandle(stopRequested);
}

bool FolderWatcher::Backend::startRead()
{
    ResetEvent(readDone);
    overlapped = {};
    overlapped.hEvent = readDone;
    return ReadDirectoryChangesW(folder, buffer.data(), DWORD(buffer.size() * sizeof(DWORD)), recursive ? TRUE : FALSE,
        changeFilter, nullptr, &overlapped, nullptr);
}

void FolderWatcher::Backend::run()
{
    for (;;) {
        const HANDLE waits[] = {readDone, stopRequested};
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
            // The read must be over before its buffer and handles go away.
            CancelIoEx(folder, &overlapped);
            DWORD ignored = 0;
            GetOverlappedResult(folder, &overlapped, &ignored, TRUE);
            return;
        }
        DWORD length = 0;
        bool overflowed = false;
        if (!GetOverlappedResult(folder, &overlapped, &length, FALSE)) {
            const DWORD error = GetLastError();
            if (error != ERROR_NOTIFY_ENUM_DIR) {
                postFailure(systemError(u"watching "_s + nativeFolder + u" stopped"_s, error));
                return;
            }
            overflowed = true;
        }
        // No bytes: the system's buffer overflowed, what changed is lost and only a rescan can tell.
        overflowed = overflowed || length == 0;
        std::vector<Change> changes = overflowed ? std::vector<Change>() : parse(length);
        // Read again before delivering, so that the gap in which changes only pile up in the system stays short.
        const bool reading = startRead();
        const DWORD error = GetLastError();
        post(std::move(changes), overflowed);
        if (!reading) {
            postFailure(systemError(u"watching "_s + nativeFolder + u" stopped"_s, error));
            return;
        }
    }
}

std::vector<Change> FolderWatcher::Backend::parse(DWORD length) const
{
    std::vector<Change> changes;
    const auto *bytes = reinterpret_cast<const std::byte *>(buffer.data());
    constexpr DWORD header = offsetof(FILE_NOTIFY_INFORMATION, FileName);
    for (DWORD offset = 0; offset + header <= length;) {
        const auto *info = reinterpret_cast<const FILE_NOTIFY_INFORMATION *>(bytes + offset);
        if (offset + header + info->FileNameLength > length)
            break;
        if (const std::optional<FolderEventKind> kind = kindOf(info->Action))
            changes.push_back(
                {*kind, QString::fromWCharArray(info->FileName, qsizetype(info->FileNameLength / sizeof(WCHAR)))});
        if (info->NextEntryOffset == 0)
            break;
        offset += info->NextEntryOffset;
    }
    return changes;
}

void FolderWatcher::Backend::post(std::vector<Change> changes, bool overflowed)
{
    if (changes.empty() && !overflowed)
        return;
    // With the owner as context the call is dropped when the owner is gone; the owner's destructor waits for this
    // thread before that, so `this` is alive whenever the call runs.
    QMetaObject::invokeMethod(
        &owner, [this, changes = std::move(changes), overflowed] { deliver(changes, overflowed); },
        Qt::QueuedConnection);
}

void FolderWatcher::Backend::postFailure(const QString &reason)
{
    QMetaObject::invokeMethod(
        &owner, [this, reason] { owner.failOnce(reason); }, Qt::QueuedConnection);
}

std::optional<QString> FolderWatcher::Backend::absolutePath(const QString &relative) const
{
    QString path = owner.m_folder;
    for (const QString &part : relative.split(u'\\')) {
        std::optional<QString> next = childPath(path, part);
        if (!next)
            return std::nullopt;
        path = std::move(*next);
    }
    return path;
}

void FolderWatcher::Backend::deliver(const std::vector<Change> &changes, bool overflowed)
{
    // The handle of a removed or renamed folder may go on reporting under the old name: stop trusting it.
    if (!QFileInfo(owner.m_folder).isDir()) {
        owner.failOnce(u"%1 was removed or moved"_s.arg(nativeFolder));
        return;
    }
    for (const Change &change : changes) {
        const std::optional<QString> path = absolutePath(change.relative);
        if (!path)
            continue;
        if (!owner.report(change.kind, *path))
            return;
        if (change.kind != FolderEventKind::created || !recursive)
            continue;
        // A folder moved in arrives as one entry: report the files it brought with it once.
        const QFileInfo entry(*path);
        if (entry.isDir() && !entry.isSymLink() && !entry.isJunction()
            && !owner.report(FolderEventKind::created, walk(*path, true, anyFolder)))
            return;
    }
    if (overflowed)
        owner.report(FolderEventKind::modified, walk(owner.m_folder, recursive, anyFolder));
}

void FolderWatcher::BackendDeleter::operator()(Backend *backend) const { delete backend; }

std::unique_ptr<FolderWatcher::Backend, FolderWatcher::BackendDeleter> FolderWatcher::startBackend(
    FolderWatcher &watcher, bool recursive)
{
    return std::unique_ptr<Backend, BackendDeleter>(new Backend(watcher, recursive));
}

} // namespace kivo::platform

#endif
