// The link's only way to the file system beyond std::filesystem: descriptors on Linux, handles on Windows.
// Failures leave a POSIX code in errno on both, so callers tell "exists", "disk full" and "locked" apart the
// same way everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kivo::native::os {

#ifdef _WIN32
using FileHandle = void *; // HANDLE
inline const FileHandle kNoFile = nullptr;
#else
using FileHandle = int;
inline constexpr FileHandle kNoFile = -1;
#endif

// Who may read a file the link creates: everyone the folder allows, or its owner alone.
enum class Access { shared, ownerOnly };

// Paths travel as UTF-8 text (offer lists, peers' names, results); Windows needs them as wide strings.
std::filesystem::path pathFromUtf8(std::string_view text);
std::string pathToUtf8(const std::filesystem::path &path);

FileHandle openForReading(const std::filesystem::path &path);
// Fails with EEXIST when anything is at `path`, links included.
FileHandle createNew(const std::filesystem::path &path, Access access);
FileHandle createOrTruncate(const std::filesystem::path &path, Access access);
// Read and write, created when missing; a symbolic link at `path` is refused rather than followed.
FileHandle openOrCreateNoFollow(const std::filesystem::path &path);
// False with errno when closing reports a failure (a deferred write error surfaces here).
bool closeFile(FileHandle file);
FileHandle duplicate(FileHandle file);

// Up to `size` bytes at `offset`: the count, 0 at the end of the file, -1 with errno.
std::int64_t readAt(FileHandle file, void *data, std::size_t size, std::uint64_t offset);
// Every byte at `offset`; 0, or the errno of the failure.
int writeAllAt(FileHandle file, const void *data, std::size_t size, std::uint64_t offset);
bool truncate(FileHandle file, std::uint64_t size);
// The file's data on the disk (fdatasync, FlushFileBuffers).
bool flushData(FileHandle file);
// Starts writing a range to disk without waiting; nothing where the system has no such call.
void startWriteback(FileHandle file, std::uint64_t offset, std::uint64_t length);
void adviseSequential(FileHandle file);
// Exclusive and without waiting: false with EWOULDBLOCK while another holder has it. Released on close.
bool tryLock(FileHandle file);

struct FileStamp {
    bool regular = false;
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;
};
std::optional<FileStamp> stamp(FileHandle file);

bool removeFile(const std::filesystem::path &path);
bool renameReplacing(const std::filesystem::path &from, const std::filesystem::path &to);
// False with EEXIST when `to` exists; never replaces it, even when another process creates it meanwhile.
bool renameNoReplace(const std::filesystem::path &from, const std::filesystem::path &to);
// Makes renames done in `dir` survive a power cut; true where the system journals them itself.
bool syncFolder(const std::filesystem::path &dir);
// Only the current user may open it (mode 0700 or 0600; a protected ACL on Windows).
bool makePrivate(const std::filesystem::path &path);

// Holds an exclusive lock over a folder across processes, waiting for it; released on close.
FileHandle lockFolder(const std::filesystem::path &dir);

std::string errorText(int err);

} // namespace kivo::native::os
