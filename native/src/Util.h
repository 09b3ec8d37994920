// Small helpers shared by the link's translation units.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/Files.h"

namespace kivo::native::util {

std::string toHex(const unsigned char *data, std::size_t size);
// Lowercase hex of `bytes` bytes from OpenSSL's CSPRNG.
std::string randomHex(std::size_t bytes);
std::string toLower(std::string s);
bool isHex(std::string_view s, std::size_t length);
// Compares in time that depends only on the lengths.
// Printable ASCII without blanks, 1 to 512 characters: safe inside an HTTP header.
bool isToken(std::string_view s);
bool constantTimeEquals(std::string_view a, std::string_view b);
// An item id as pushes carry it: 1 to 64 characters of [A-Za-z0-9_-].
bool isItemId(std::string_view s);

std::string percentEncode(std::string_view s);
std::optional<std::string> percentDecode(std::string_view s);

// Streaming SHA-256 over OpenSSL EVP.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;
    void update(const void *data, std::size_t size);
    std::string finishHex();

private:
    void *ctx_;
};

// Hashes `length` bytes of an open file from offset 0; false on a read error or when `stop` becomes true.
bool hashFilePrefix(os::FileHandle fd, std::uint64_t length, Sha256 &sha, const std::function<bool()> &stop);

// --- files -------------------------------------------------------------------------------------------

// All `size` bytes at `offset`; 0, or the errno of the failure.
int writeAt(os::FileHandle fd, const char *data, std::size_t size, std::uint64_t offset);
// Renames without replacing: false with errno EEXIST when `to` exists.
bool renameNoReplace(const std::filesystem::path &from, const std::filesystem::path &to);
// "name (n).ext" for n >= 1; n == 0 gives the name itself.
std::string numberedName(const std::string &name, int n);
// Error text when `dir` cannot take new files, nothing when it can.
std::optional<std::string> checkWritableFolder(const std::filesystem::path &dir);
std::string errnoText(int err);

// --- network scope -----------------------------------------------------------------------------------

struct InterfaceAddress {
    std::string name;
    std::uint32_t address = 0; // host byte order
    std::uint32_t netmask = 0;
    bool loopback = false;
    unsigned index = 0; // the interface's, shared by its addresses
};

// The IPv4 addresses of the interfaces in scope: `names` (comma/blank separated) when given, else every
// non-loopback interface that is up.
std::vector<InterfaceAddress> interfacesInScope(const std::optional<std::string> &names);
std::optional<std::string> scopeFromEnvironment();
std::string ipv4ToString(std::uint32_t address);
// Hosts to probe for one interface: its /24, or its own subnet when that is narrower.
std::vector<std::uint32_t> probeTargets(const InterfaceAddress &iface);

} // namespace kivo::native::util

namespace kivo::native::util {

// The file's data on disk; false on failure (errno set). Called once a received file is complete, before it is renamed,
// on the disk worker: it may take seconds on a slow disk.
bool flushToDisk(os::FileHandle fd);

// Replaces the system's flush in flushToDisk for the whole process; an empty hook restores it. For tests, which need
// a sync that lasts as long as they want without a slow disk.
void setFlushHook(std::function<bool(os::FileHandle fd)> hook);

} // namespace kivo::native::util
