/*
 * Implements the same file layer on Win32 handles. Openers turn INVALID_HANDLE_VALUE into kNoFile,
 * and failures pass through errnoOf, mostly by way of failed, so that callers find a POSIX code in
 * errno. Owner-only access is built as a security descriptor, used both when creating a file and
 * when makePrivate changes an existing path. tryLock and lockFolder share one locking helper and
 * differ in whether they wait. Reads and writes pass their offset in an OVERLAPPED with each call.
 */
#include "Files.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace kivo::native::os {

namespace {

// Keeps the callers' errno checks (EEXIST, ENOSPC, EWOULDBLOCK) meaningful on Windows.
int errnoOf(DWORD error)
{
    switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
        return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EWOULDBLOCK;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_INVALID_PARAMETER:
        return EINVAL;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_CANT_ACCESS_FILE:
    case ERROR_CANT_RESOLVE_FILENAME:
        return ELOOP;
    // A code without a case above ends as EIO, so a caller that must tell one more failure apart
    // needs a new case.
    default:
        return EIO;
    }
}

// Must run straight after the failing call, since a later system call may overwrite the last
// error. Returning its argument lets callers set errno and return in one expression.
template <class T> T failed(T result)
{
    errno = errnoOf(GetLastError());
    return result;
}

// CreateFileW signals failure with INVALID_HANDLE_VALUE, not null, whereas kNoFile is null here;
// callers compare with kNoFile only.
FileHandle fromWin(HANDLE h) { return h == INVALID_HANDLE_VALUE ? failed(kNoFile) : h; }

// Splits the offset into two 32-bit halves: 0x100000005 gives Offset 5 and OffsetHigh 1.
OVERLAPPED at(std::uint64_t offset)
{
    OVERLAPPED o {};
    o.Offset = static_cast<DWORD>(offset);
    o.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return o;
}

// Locks cover the last byte of the largest file, never data: Windows locks are mandatory, and a lock over
// the contents would stop the link's own readers and the user's programs.
bool lockLastByte(HANDLE h, DWORD flags)
{
    // The start is 0xFFFFFFFFFFFFFFFE and the length, passed as low and high halves 1 and 0, is
    // one byte. Windows allows locking beyond the end of a file, so the file need not be that
    // large.
    OVERLAPPED o = at(~std::uint64_t(0) - 1);
    return LockFileEx(h, flags, 0, 1, 0, &o) != 0;
}

// The descriptor comes from a Win32 conversion call that allocates with LocalAlloc, so it must go
// back through LocalFree rather than delete.
struct LocalFreeDeleter {
    void operator()(void *p) const { LocalFree(p); }
};

// A protected DACL that grants the current user (and the system) full access and nobody else any; folders
// pass it on to what they hold.
std::unique_ptr<void, LocalFreeDeleter> ownerOnlyDescriptor(bool folder)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return nullptr;
    DWORD size = 0;
    // This first call is expected to fail: with no buffer it only reports the size needed, because
    // a SID varies in length.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    auto buffer = std::make_unique<unsigned char[]>(size);
    bool ok = GetTokenInformation(token, TokenUser, buffer.get(), size, &size) != 0;
    CloseHandle(token);
    if (!ok)
        return nullptr;
    wchar_t *sid = nullptr;
    // The SID lies inside buffer, which therefore has to stay alive until this conversion is done.
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER *>(buffer.get())->User.Sid, &sid))
        return nullptr;
    const wchar_t *inherit = folder ? L"OICI" : L"";
    // For a file this reads D:P(A;;FA;;;SID)(A;;FA;;;SY), with the user's SID in the first entry.
    // P blocks entries inherited from the parent, FA is full access, and SY is the local system.
    // Folders add OICI, which passes the entry to files and subfolders.
    std::wstring sddl = std::wstring(L"D:P(A;") + inherit + L";FA;;;" + sid + L")(A;" + inherit + L";FA;;;SY)";
    LocalFree(sid);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return nullptr;
    return std::unique_ptr<void, LocalFreeDeleter>(descriptor);
}

// Sharing delete access lets a file be renamed or removed while a handle is open, closer to how
// POSIX behaves.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

FileHandle create(const std::filesystem::path &path, DWORD access, DWORD disposition, DWORD flags, Access who)
{
    // Declared out here because attributes keeps only a raw pointer to it, which must stay valid
    // until CreateFileW returns.
    std::unique_ptr<void, LocalFreeDeleter> descriptor;
    // A null descriptor gives the file the default security, normally inherited from its folder.
    // The final FALSE keeps child processes from inheriting the handle.
    SECURITY_ATTRIBUTES attributes {sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    if (who == Access::ownerOnly) {
        descriptor = ownerOnlyDescriptor(false);
        // When the descriptor cannot be built, no file is made at all, rather than one with wider
        // access.
        if (!descriptor)
            return failed(kNoFile);
        attributes.lpSecurityDescriptor = descriptor.get();
    }
    return fromWin(CreateFileW(path.c_str(), access, kShareAll, &attributes, disposition, flags, nullptr));
}

} // namespace

std::filesystem::path pathFromUtf8(std::string_view text)
{
    // MultiByteToWideChar treats a length of 0 as an error, so empty text is answered first.
    if (text.empty())
        return {};
    // The first call only measures. Lengths differ between the encodings: "é" is two bytes and one
    // wide unit, an emoji four bytes and two units. As the input length is explicit, no terminator
    // is counted.
    int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return std::filesystem::path(wide);
}

std::string pathToUtf8(const std::filesystem::path &path)
{
    const std::wstring &wide = path.native();
    if (wide.empty())
        return {};
    // Measures and then converts, as in pathFromUtf8 but in the other direction.
    int length
        = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length, nullptr, nullptr);
    return text;
}

FileHandle openForReading(const std::filesystem::path &path)
{
    return fromWin(
        CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
}

FileHandle createNew(const std::filesystem::path &path, Access access)
{
    return create(path, GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, access);
}

FileHandle createOrTruncate(const std::filesystem::path &path, Access access)
{
    return create(path, GENERIC_WRITE, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, access);
}

FileHandle openOrCreateNoFollow(const std::filesystem::path &path)
{
    // The reparse flag opens a link itself instead of its target. The check below then looks at
    // the opened handle, so the path cannot be swapped between check and use.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return failed(kNoFile);
    BY_HANDLE_FILE_INFORMATION info {};
    if (!GetFileInformationByHandle(h, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        CloseHandle(h);
        // Matches what O_NOFOLLOW reports on Linux, and is set after CloseHandle so that the close
        // cannot disturb it.
        errno = ELOOP;
        return kNoFile;
    }
    return h;
}

bool closeFile(FileHandle file) { return CloseHandle(file) ? true : failed(false); }

FileHandle duplicate(FileHandle file)
{
    HANDLE copy = nullptr;
    // DUPLICATE_SAME_ACCESS makes the call ignore the access argument of 0. Each of the two
    // handles needs its own closeFile.
    if (!DuplicateHandle(GetCurrentProcess(), file, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return failed(kNoFile);
    return copy;
}

std::int64_t readAt(FileHandle file, void *data, std::size_t size, std::uint64_t offset)
{
    OVERLAPPED o = at(offset);
    DWORD done = 0;
    // ReadFile counts in 32 bits, so a size of exactly 4 GiB would be cut to 0. The cap of 1 GiB
    // means a larger request comes back short and the caller must loop, as hashFilePrefix does.
    auto want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (ReadFile(file, data, want, &done, &o))
        return done;
    // With an explicit offset, reading at or past the end is reported as an error; it becomes the
    // 0 that callers expect there.
    if (GetLastError() == ERROR_HANDLE_EOF)
        return 0;
    return failed(std::int64_t(-1));
}

int writeAllAt(FileHandle file, const void *data, std::size_t size, std::uint64_t offset)
{
    const auto *bytes = static_cast<const char *>(data);
    while (size) {
        // Rebuilt each round because offset has moved: 3 GiB from offset 0 takes at least three
        // writes, at 0, 1 GiB and 2 GiB if none is short.
        OVERLAPPED o = at(offset);
        DWORD done = 0;
        auto want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        if (!WriteFile(file, bytes, want, &done, &o))
            return errnoOf(GetLastError());
        if (done == 0)
            return ENOSPC;
        bytes += done;
        size -= done;
        offset += done;
    }
    return 0;
}

bool truncate(FileHandle file, std::uint64_t size)
{
    // Sets the size through the handle's information, so the file pointer need not be moved first
    // as SetEndOfFile would require.
    FILE_END_OF_FILE_INFO info {};
    info.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    return SetFileInformationByHandle(file, FileEndOfFileInfo, &info, sizeof info) ? true : failed(false);
}

bool flushData(FileHandle file) { return FlushFileBuffers(file) ? true : failed(false); }

void startWriteback(FileHandle, std::uint64_t, std::uint64_t) { }

void adviseSequential(FileHandle) { } // asked for when the file is opened

bool tryLock(FileHandle file)
{
    // Failing at once yields ERROR_LOCK_VIOLATION, which errnoOf turns into the EWOULDBLOCK that
    // callers test for.
    return lockLastByte(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY) ? true : failed(false);
}

std::optional<FileStamp> stamp(FileHandle file)
{
    BY_HANDLE_FILE_INFORMATION info {};
    if (!GetFileInformationByHandle(file, &info))
        return failed(std::optional<FileStamp>());
    constexpr std::int64_t kUnixEpoch = 116444736000000000; // 1970 in 100 ns steps since 1601
    std::int64_t ticks
        = (static_cast<std::int64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime;
    bool regular = !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
    // Ticks are 100 ns, hence the factor: a file written one second after the epoch is 10,000,000
    // ticks past kUnixEpoch and gives 1,000,000,000 ns.
    return FileStamp {regular, (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
        (ticks - kUnixEpoch) * 100};
}

bool removeFile(const std::filesystem::path &path) { return DeleteFileW(path.c_str()) ? true : failed(false); }

bool renameReplacing(const std::filesystem::path &from, const std::filesystem::path &to)
{
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? true
                                                                                                     : failed(false);
}

bool renameNoReplace(const std::filesystem::path &from, const std::filesystem::path &to)
{
    // Without MOVEFILE_REPLACE_EXISTING the system itself refuses an existing target, so no
    // separate check is needed that another process could race.
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) ? true : failed(false);
}

// NTFS journals its metadata, and every rename above is made with MOVEFILE_WRITE_THROUGH.
bool syncFolder(const std::filesystem::path &) { return true; }

bool makePrivate(const std::filesystem::path &path)
{
    std::error_code ec;
    auto descriptor = ownerOnlyDescriptor(std::filesystem::is_directory(path, ec));
    if (!descriptor)
        return failed(false);
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    // dacl points into descriptor and is not freed on its own; descriptor must outlive the call
    // that applies it.
    GetSecurityDescriptorDacl(descriptor.get(), &present, &dacl, &defaulted);
    // A copy, because SetNamedSecurityInfoW takes a pointer to non-const text.
    std::wstring name = path.native();
    DWORD error = SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
        DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl, nullptr);
    // This call returns its error code instead of setting the last error, so it is mapped directly
    // and not through failed.
    if (error != ERROR_SUCCESS) {
        errno = errnoOf(error);
        return false;
    }
    return true;
}

// A folder handle cannot be locked on Windows; a lock file inside it stands for the folder.
FileHandle lockFolder(const std::filesystem::path &dir)
{
    HANDLE h = CreateFileW((dir / L".kivo-lock").c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
        FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return failed(kNoFile);
    // Without LOCKFILE_FAIL_IMMEDIATELY this blocks until the other holder lets go. Closing the
    // returned handle releases the lock; the lock file stays in the folder.
    if (!lockLastByte(h, LOCKFILE_EXCLUSIVE_LOCK)) {
        // Read before CloseHandle, which may change the last error.
        int err = errnoOf(GetLastError());
        CloseHandle(h);
        errno = err;
        return kNoFile;
    }
    return h;
}

std::string errorText(int err)
{
    // Microsoft's C runtime describes only the classic codes ("Unknown error" for the rest); these also come
    // from the mapping above and from the socket calls, and read as on Linux.
    switch (err) {
    case EWOULDBLOCK:
        return "Resource temporarily unavailable";
    case ELOOP:
        return "Too many levels of symbolic links";
    case ECONNRESET:
        return "Connection reset by peer";
    case ECONNABORTED:
        return "Software caused connection abort";
    case ENOTCONN:
        return "Transport endpoint is not connected";
    default:
        break;
    }
    char text[256] = {};
    // The size is passed so that a longer message is cut to fit and still ends in a terminator.
    strerror_s(text, sizeof text, err);
    return text;
}

} // namespace kivo::native::os
