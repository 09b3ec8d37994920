// Helpers for the tests that the Linux build and the Windows build (under Wine) both run: folders, files,
// links, who may open a file, and sockets on loopback. Nothing from the link's network side and no OpenSSL,
// which the Windows build does not have; TestSupport.h serves the rest of the link's tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "os/Files.h"
#include "os/Net.h"

namespace kivo::native::portable {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with its contents. Its name is Chinese, so
// every path a test touches is beyond ASCII.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const fs::path &path() const { return path_; }
    // `name` is UTF-8, as the link's paths travel.
    fs::path operator/(const std::string &name) const;

private:
    fs::path path_;
};

// Closes a handle the test opened, whatever the assertions do.
struct Handle {
    explicit Handle(os::FileHandle h) : fd(h) { }
    ~Handle();
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    os::FileHandle fd;
};

void writeFile(const fs::path &path, const std::string &bytes);
std::string readFile(const fs::path &path);
// `s` written `n` times over.
std::string repeat(const std::string &s, int n);
// The UTF-8 names in `dir`, sorted.
std::vector<std::string> listNames(const fs::path &dir);

// A symbolic link at `link` to a file `target`; false where none was made: Windows without developer mode or
// the privilege refuses, and Wine reports success but makes nothing.
bool makeSymlink(const fs::path &target, const fs::path &link);

// Why privacyFaults cannot be trusted on this system, or nullptr where it can. Wine keeps no access lists: it
// turns them into Unix mode bits and back, losing their protection and most of what they say.
const char *privacyUncheckable();

// Lets a file hold gaps without storing them (Windows asks for it; Linux does it anyway); false where the file
// system cannot.
bool makeSparse(os::FileHandle file);

// What lets anyone but the current user open `path`, or keeps that user from reading and writing it; empty
// when neither. Its mode on Linux; on Windows its ACL, where the system account may keep its access.
std::string privacyFaults(const fs::path &path);

// A socket that closes itself.
class Socket {
public:
    explicit Socket(os::SocketHandle s = invalid());
    ~Socket();
    Socket(Socket &&other) noexcept;
    Socket &operator=(Socket &&other) noexcept;
    os::SocketHandle get() const { return socket_; }
    bool valid() const { return socket_ != invalid(); }
    // Closes with a reset instead of an orderly end, so the peer learns at once that it is gone.
    void reset();
    static os::SocketHandle invalid();

private:
    os::SocketHandle socket_;
};

Socket udpSocket();
// Two ends of one TCP connection on 127.0.0.1, neither blocking.
struct SocketPair {
    Socket a, b;
};
SocketPair connectedPair();
// Until `s` has something to read, an end of stream or an error; false when `timeout` passes first.
bool waitReadable(os::SocketHandle s, std::chrono::milliseconds timeout);

} // namespace kivo::native::portable
