/*
 * Implements the file layer with plain POSIX and Linux calls on descriptors. Openers return what
 * open gives, so a failure is -1, which equals kNoFile, with errno already set. Reads and writes
 * carry their own offset and leave the descriptor's position alone, so callers can work on
 * different ranges of one file. Descriptors opened here are close-on-exec and do not leak into
 * programs the process starts.
 */
#include "Files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kivo::native::os {

namespace {

// These are upper limits: the process umask can clear further bits when the file is created.
mode_t modeOf(Access access) { return access == Access::ownerOnly ? 0600 : 0644; }

} // namespace

std::filesystem::path pathFromUtf8(std::string_view text) { return std::filesystem::path(text); }

std::string pathToUtf8(const std::filesystem::path &path) { return path.string(); }

FileHandle openForReading(const std::filesystem::path &path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }

FileHandle createNew(const std::filesystem::path &path, Access access)
{
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, modeOf(access));
}

FileHandle createOrTruncate(const std::filesystem::path &path, Access access)
{
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, modeOf(access));
}

// O_NOFOLLOW concerns only the last part of the path and fails with ELOOP there; links among the
// parent folders are still followed.
FileHandle openOrCreateNoFollow(const std::filesystem::path &path)
{
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
}

bool closeFile(FileHandle file) { return ::close(file) == 0; }

// The copy shares the open file description, so a lock taken by tryLock lasts until both
// descriptors are closed, unless it is released explicitly.
FileHandle duplicate(FileHandle file) { return ::fcntl(file, F_DUPFD_CLOEXEC, 0); }

std::int64_t readAt(FileHandle file, void *data, std::size_t size, std::uint64_t offset)
{
    for (;;) {
        ssize_t n = ::pread(file, data, size, static_cast<off_t>(offset));
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

int writeAllAt(FileHandle file, const void *data, std::size_t size, std::uint64_t offset)
{
    const auto *bytes = static_cast<const char *>(data);
    while (size) {
        // A short write continues where it stopped: if 4 of 10 bytes at offset 100 are written,
        // the next round writes 6 at 104.
        ssize_t n = ::pwrite(file, bytes, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        // No progress is reported as a full disk; going round again could loop forever.
        if (n == 0)
            return ENOSPC;
        bytes += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return 0;
}

bool truncate(FileHandle file, std::uint64_t size) { return ::ftruncate(file, static_cast<off_t>(size)) == 0; }

// fdatasync also writes metadata needed to read the data back, such as a new size, but may leave
// timestamps for later.
bool flushData(FileHandle file) { return ::fdatasync(file) == 0; }

void startWriteback(FileHandle file, std::uint64_t offset, std::uint64_t length)
{
#ifdef SYNC_FILE_RANGE_WRITE
    ::sync_file_range(file, static_cast<off64_t>(offset), static_cast<off64_t>(length), SYNC_FILE_RANGE_WRITE);
#else
    (void)file, (void)offset, (void)length;
#endif
}

void adviseSequential(FileHandle file) { ::posix_fadvise(file, 0, 0, POSIX_FADV_SEQUENTIAL); }

// The lock is advisory: it holds off other flock callers, not reads or writes.
bool tryLock(FileHandle file) { return ::flock(file, LOCK_EX | LOCK_NB) == 0; }

std::optional<FileStamp> stamp(FileHandle file)
{
    struct stat st { };
    if (::fstat(file, &st) != 0)
        return std::nullopt;
    return FileStamp {S_ISREG(st.st_mode), static_cast<std::uint64_t>(st.st_size),
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

bool removeFile(const std::filesystem::path &path) { return ::unlink(path.c_str()) == 0; }

bool renameReplacing(const std::filesystem::path &from, const std::filesystem::path &to)
{
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool renameNoReplace(const std::filesystem::path &from, const std::filesystem::path &to)
{
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // Only these two codes lead to the hard link below; others, EEXIST included, are the final
    // answer.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
#endif
    // File systems without renameat2 support: a hard link fails atomically when `to` exists.
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    ::unlink(from.c_str());
    return true;
}

bool syncFolder(const std::filesystem::path &dir)
{
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int failed = ::fsync(fd) != 0 && errno != EINVAL ? errno : 0; // some file systems cannot sync a folder
    ::close(fd);
    // Set after close, which could overwrite errno with its own result.
    errno = failed;
    return failed == 0;
}

bool makePrivate(const std::filesystem::path &path)
{
    std::error_code ec;
    // A folder needs the execute bit to be entered, hence 0700. The error code overload keeps a
    // failed lookup from throwing; the mode is then 0600.
    return ::chmod(path.c_str(), std::filesystem::is_directory(path, ec) ? 0700 : 0600) == 0;
}

FileHandle lockFolder(const std::filesystem::path &dir)
{
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return kNoFile;
    // flock waits here for the other holder; a signal can interrupt the wait, which then starts
    // again.
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            int err = errno;
            ::close(fd);
            errno = err;
            return kNoFile;
        }
    }
    return fd;
}

std::string errorText(int err) { return std::strerror(err); }

} // namespace kivo::native::os
