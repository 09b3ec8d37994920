/*
 * Gives the portable tests their scratch folders, whole-file reads and writes, owners for file and
 * socket handles, and checks that need the operating system itself. What differs by system is
 * written twice, once for Windows and once for POSIX, under the same names, and the shared code
 * before and after uses whichever half was built. Socket makers first call ensureWinsock, then
 * wrap the raw handle in a Socket, which closes it through closeSocket unless it was moved away or
 * reset. Problems in setting up a folder or a connected pair are thrown, while the privacy checks
 * return their findings as text.
 */
#include "PortableSupport.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, which must come before windows.h.
#include <aclapi.h>
#include <sddl.h>
#include <windows.h>
// After windows.h, which it needs.
#include <winioctl.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>

namespace kivo::native::portable {

// Tries up to 100 random names of eight hex digits, so a random value of 0x2a gives a name ending
// in 0000002a. The Chinese part of the name takes every test through non-ASCII paths.
TempDir::TempDir()
{
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x", random());
        auto candidate = fs::temp_directory_path() / os::pathFromUtf8("kivo-测试-" + std::string(suffix));
        std::error_code ec;
        // Returns false both on an error and when the folder already exists, so a folder left by
        // another run is never taken over and later deleted.
        if (fs::create_directory(candidate, ec)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}

// The error_code form keeps a failed removal from throwing out of a destructor.
TempDir::~TempDir()
{
    std::error_code ec;
    fs::remove_all(path_, ec);
}

// Takes the name as UTF-8. On Windows, building a path straight from a narrow string would read it
// in the system code page.
fs::path TempDir::operator/(const std::string &name) const { return path_ / os::pathFromUtf8(name); }

// The kNoFile check lets a test close the handle itself and leave kNoFile behind.
Handle::~Handle()
{
    if (fd != os::kNoFile)
        os::closeFile(fd);
}

void writeFile(const fs::path &path, const std::string &bytes)
{
    // Binary mode keeps Windows from turning each line feed into CR LF, which would change the
    // byte counts.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that is missing or cannot be opened reads as an empty string, so check that it exists
// where the difference matters.
std::string readFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string repeat(const std::string &s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// Directory order is unspecified, so the names are sorted to make the list comparable.
std::vector<std::string> listNames(const fs::path &dir)
{
    std::vector<std::string> names;
    for (auto &e : fs::directory_iterator(dir))
        names.push_back(os::pathToUtf8(e.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

#ifdef _WIN32

namespace {

struct LocalFreeDeleter {
    void operator()(void *p) const { LocalFree(p); }
};

// Used only in the text of a fault, so an account that cannot be converted gets a phrase instead
// of ending the check.
std::string sidText(PSID sid)
{
    wchar_t *text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text))
        return "an unreadable account";
    std::unique_ptr<void, LocalFreeDeleter> owned(text);
    return os::pathToUtf8(fs::path(text));
}

// The current user's SID, kept in `buffer`.
PSID currentUser(std::unique_ptr<unsigned char[]> &buffer)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return nullptr;
    DWORD size = 0;
    // Asked without a buffer, this call is bound to fail, but it stores the size needed for the
    // second one.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    buffer = std::make_unique<unsigned char[]>(size);
    bool ok = GetTokenInformation(token, TokenUser, buffer.get(), size, &size) != 0;
    CloseHandle(token);
    // The SID returned points into the buffer, so the caller has to keep the buffer for as long as
    // it uses the SID.
    return ok ? reinterpret_cast<TOKEN_USER *>(buffer.get())->User.Sid : nullptr;
}

void ensureWinsock()
{
    // A static local is initialised once, even with several threads, so any number of sockets
    // start Winsock a single time.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started)
        throw std::runtime_error("Winsock did not start");
}

void closeSocket(os::SocketHandle s) { ::closesocket(static_cast<SOCKET>(s)); }

void makeNonBlocking(os::SocketHandle s)
{
    u_long on = 1;
    ::ioctlsocket(static_cast<SOCKET>(s), FIONBIO, &on);
}

} // namespace

bool makeSymlink(const fs::path &target, const fs::path &link)
{
    // Without developer mode only an administrator may; older systems do not know the flag.
    if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)
        && !(GetLastError() == ERROR_INVALID_PARAMETER && CreateSymbolicLinkW(link.c_str(), target.c_str(), 0)))
        return false;
    // A reported success is not enough, since the call may succeed without leaving a real link.
    // Only a reparse point counts.
    DWORD attributes = GetFileAttributesW(link.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

const char *privacyUncheckable()
{
    // Wine's ntdll says what it is; Windows' has no such export.
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll && GetProcAddress(ntdll, "wine_get_version"))
        return "Wine keeps no access lists on files (it maps them to Unix mode bits), so only Windows shows "
               "whether a file is private";
    return nullptr;
}

// NTFS stores the zeros of a gap unless the file is marked sparse first. Returns false where the
// file system does not support that.
bool makeSparse(os::FileHandle file)
{
    DWORD returned = 0;
    return DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr) != 0;
}

// An empty result means private. If the list cannot be examined, the reason is returned at once.
// Otherwise every fault found is added to one text, so a failing test shows them all together.
std::string privacyFaults(const fs::path &path)
{
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::wstring name = path.native();
    if (GetNamedSecurityInfoW(
            name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr, &descriptor)
        != ERROR_SUCCESS)
        return "its access list cannot be read";
    // The access list points into this descriptor, so it must stay allocated until the function
    // returns.
    std::unique_ptr<void, LocalFreeDeleter> owned(descriptor);
    // A missing list grants everyone full access, unlike a list with no entries, which grants
    // nothing.
    if (!dacl)
        return "it has no access list, which lets everyone in";
    std::string faults;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (!GetSecurityDescriptorControl(descriptor, &control, &revision) || !(control & SE_DACL_PROTECTED))
        faults += "it takes on its folder's entries; ";
    std::unique_ptr<unsigned char[]> userBuffer;
    PSID user = currentUser(userBuffer);
    if (!user)
        return "the current user is unknown";
    ACCESS_MASK userRights = 0;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACE_HEADER *ace = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void **>(&ace)))
            return "its access list cannot be read";
        if (ace->AceType != ACCESS_ALLOWED_ACE_TYPE)
            continue; // a denial takes nobody's rights beyond what the allowed entries give
        auto *allowed = reinterpret_cast<ACCESS_ALLOWED_ACE *>(ace);
        PSID sid = &allowed->SidStart;
        if (EqualSid(sid, user)) {
            // An inherit-only entry applies to what is created inside a folder and not to the
            // folder itself, so it gives the user no rights here.
            if (!(ace->AceFlags & INHERIT_ONLY_ACE))
                userRights |= allowed->Mask;
        } else if (!IsWellKnownSid(sid, WinLocalSystemSid)) {
            // Anyone but the user and the system account counts, administrators included.
            // Inherit-only entries are not excused here, because they would open up files made
            // inside the folder.
            faults += "it lets " + sidText(sid) + " in; ";
        }
    }
    constexpr ACCESS_MASK readWrite = FILE_GENERIC_READ | FILE_GENERIC_WRITE;
    // All the bits of both rights are required, so read access alone is a fault. GENERIC_ALL is
    // accepted as it stands because it covers both.
    if ((userRights & readWrite) != readWrite && !(userRights & GENERIC_ALL))
        faults += "its owner may not read and write it; ";
    return faults;
}

os::SocketHandle Socket::invalid() { return static_cast<os::SocketHandle>(INVALID_SOCKET); }

void Socket::reset()
{
    if (!valid())
        return;
    // Lingering for zero seconds makes the close drop the connection with a reset.
    linger abortive {1, 0};
    ::setsockopt(static_cast<SOCKET>(socket_), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char *>(&abortive),
        sizeof abortive);
    closeSocket(std::exchange(socket_, invalid()));
}

bool waitReadable(os::SocketHandle s, std::chrono::milliseconds timeout)
{
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(static_cast<SOCKET>(s), &readable);
    // Splits the time into seconds and microseconds: 1500 ms becomes 1 and 500000.
    timeval limit {static_cast<long>(timeout.count() / 1000), static_cast<long>(timeout.count() % 1000 * 1000)};
    // Winsock ignores the first argument. A timeout gives 0 and a failure gives a negative value,
    // and both come out as false.
    return ::select(0, &readable, nullptr, nullptr, &limit) == 1;
}

#else

namespace {

void ensureWinsock() { }

void closeSocket(os::SocketHandle s) { ::close(s); }

// Reads the flags first so that adding O_NONBLOCK does not clear the others.
void makeNonBlocking(os::SocketHandle s) { ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK); }

} // namespace

// The target need not exist, which is how a test gets a dangling link.
bool makeSymlink(const fs::path &target, const fs::path &link)
{
    std::error_code ec;
    fs::create_symlink(target, link, ec);
    return !ec;
}

const char *privacyUncheckable() { return nullptr; }

bool makeSparse(os::FileHandle) { return true; }

// Works on the mode bits alone. For a file with mode 0644, 0644 & 077 is 044, so the result is
// "mode 0644 lets others in; ". A file with mode 0400 passes that test but lacks the write bit of
// 0600, so it is reported as keeping its owner out.
std::string privacyFaults(const fs::path &path)
{
    struct stat st { };
    if (::stat(path.c_str(), &st) != 0)
        return "it cannot be examined";
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", st.st_mode & 07777);
    std::string faults;
    if (st.st_mode & 077)
        faults += std::string("mode ") + mode + " lets others in; ";
    mode_t ownerNeeds = S_ISDIR(st.st_mode) ? 0700 : 0600;
    if ((st.st_mode & ownerNeeds) != ownerNeeds)
        faults += std::string("mode ") + mode + " keeps its owner out; ";
    return faults;
}

os::SocketHandle Socket::invalid() { return -1; }

void Socket::reset()
{
    if (!valid())
        return;
    linger abortive {1, 0};
    ::setsockopt(socket_, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    // Marking the socket invalid makes a second reset, and the destructor, do nothing.
    closeSocket(std::exchange(socket_, invalid()));
}

bool waitReadable(os::SocketHandle s, std::chrono::milliseconds timeout)
{
    pollfd p {s, POLLIN, 0};
    // poll also returns 1 for a hang-up or an error, so a connection that was reset ends the wait
    // just as data does.
    return ::poll(&p, 1, static_cast<int>(timeout.count())) == 1;
}

#endif

Socket::Socket(os::SocketHandle s) : socket_(s) { }

// Closes in the ordinary way, without the reset that reset() forces.
Socket::~Socket()
{
    if (valid())
        closeSocket(socket_);
}

Socket::Socket(Socket &&other) noexcept : socket_(std::exchange(other.socket_, invalid())) { }

Socket &Socket::operator=(Socket &&other) noexcept
{
    // Without this check, assigning a socket to itself would close it and then keep the closed
    // handle.
    if (this != &other) {
        if (valid())
            closeSocket(socket_);
        socket_ = std::exchange(other.socket_, invalid());
    }
    return *this;
}

// Does not throw when no socket can be made, so the caller has to check valid().
Socket udpSocket()
{
    ensureWinsock();
    return Socket(static_cast<os::SocketHandle>(::socket(AF_INET, SOCK_DGRAM, 0)));
}

// Connects to a short-lived listener within one thread. That works because the system completes
// the connection while it waits in the backlog, before accept is called. The listener closes on
// return, and the pair lives on without it.
SocketPair connectedPair()
{
    ensureWinsock();
    Socket listener(static_cast<os::SocketHandle>(::socket(AF_INET, SOCK_STREAM, 0)));
    // The port stays 0, so the system picks a free one. getsockname then writes it into this same
    // structure, which is what the connect uses.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    auto *raw = reinterpret_cast<sockaddr *>(&address);
    if (!listener.valid() || ::bind(listener.get(), raw, length) != 0 || ::listen(listener.get(), 1) != 0
        || ::getsockname(listener.get(), raw, &length) != 0)
        throw std::runtime_error("cannot listen on loopback");
    SocketPair pair {Socket(static_cast<os::SocketHandle>(::socket(AF_INET, SOCK_STREAM, 0))), Socket()};
    if (!pair.a.valid() || ::connect(pair.a.get(), raw, length) != 0)
        throw std::runtime_error("cannot connect on loopback");
    pair.b = Socket(static_cast<os::SocketHandle>(::accept(listener.get(), nullptr, nullptr)));
    if (!pair.b.valid())
        throw std::runtime_error("cannot accept on loopback");
    // Done only after connecting and accepting. A non-blocking connect could return before it was
    // finished and be taken for a failure.
    makeNonBlocking(pair.a.get());
    makeNonBlocking(pair.b.get());
    return pair;
}

} // namespace kivo::native::portable
