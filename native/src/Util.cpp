/*
 * Turns bytes into text and back, checks the shape of strings, and hashes or flushes open files.
 * The string helpers keep no state; randomHex and Sha256::finishHex both end in toHex, so hex made
 * here is lowercase. A Sha256 is fed through update, directly or by hashFilePrefix, and finished
 * once at the end. flushToDisk and setFlushHook share one process-wide hook behind a mutex.
 */
#include "Util.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace kivo::native::util {

// The high four bits come first: 0xAF splits into 10 and 15 and gives "af". Size 0 gives an empty
// string.
std::string toHex(const unsigned char *data, std::size_t size)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 0xf]);
    }
    return out;
}

std::string randomHex(std::size_t bytes)
{
    std::vector<unsigned char> buf(bytes);
    // Without this check a failed draw would hand out the zeros the vector starts with.
    if (RAND_bytes(buf.data(), static_cast<int>(buf.size())) != 1)
        throw std::runtime_error("no secure random source");
    return toHex(buf.data(), buf.size());
}

std::string toLower(std::string s)
{
    for (auto &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The length counts characters, not bytes, so a SHA-256 digest needs 64. Upper and lower case both
// pass.
bool isHex(std::string_view s, std::size_t length)
{
    if (s.size() != length)
        return false;
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

bool isToken(std::string_view s)
{
    if (s.empty() || s.size() > 512)
        return false;
    // Bytes from 0x80 up are negative where char is signed and fail the first test; where it is
    // unsigned they fail the second.
    for (char c : s)
        if (c <= ' ' || c >= 0x7f)
            return false;
    return true;
}

bool isItemId(std::string_view s)
{
    constexpr std::size_t kMax = 64;
    // The ranges are spelled out because std::isalnum would follow the C locale. Dots and slashes
    // fail, so "../x" is no id.
    return !s.empty() && s.size() <= kMax && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

bool constantTimeEquals(std::string_view a, std::string_view b)
{
    // Two empty strings count as unequal, so an empty expected value is matched by nothing.
    if (a.size() != b.size() || a.empty())
        return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string percentEncode(std::string_view s)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    // Works on bytes, not characters: a UTF-8 "é" is C3 A9 and becomes "%C3%A9". The unsigned type
    // keeps the shift below from giving a negative index.
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 0xf]);
        }
    }
    return out;
}

// Nothing is returned for a bad escape, as distinct from an empty string for empty input. A plus
// sign stays a plus sign.
std::optional<std::string> percentDecode(std::string_view s)
{
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out.push_back(s[i]);
            continue;
        }
        // Both digits must lie inside the text: "%4" has size 2 and fails at i = 0, while "%41"
        // has size 3 and gives "A".
        if (i + 2 >= s.size())
            return std::nullopt;
        int hi = value(s[i + 1]), lo = value(s[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return out;
}

Sha256::Sha256() : ctx_(EVP_MD_CTX_new())
{
    if (!ctx_ || EVP_DigestInit_ex(static_cast<EVP_MD_CTX *>(ctx_), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 unavailable");
}

Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX *>(ctx_)); }

void Sha256::update(const void *data, std::size_t size)
{
    if (size)
        EVP_DigestUpdate(static_cast<EVP_MD_CTX *>(ctx_), data, size);
}

// Finalizing ends the digest, so neither update nor a second finishHex may follow on the same
// object.
std::string Sha256::finishHex()
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> md {};
    unsigned int len = 0;
    EVP_DigestFinal_ex(static_cast<EVP_MD_CTX *>(ctx_), md.data(), &len);
    return toHex(md.data(), len);
}

int writeAt(os::FileHandle fd, const char *data, std::size_t size, std::uint64_t offset)
{
    return os::writeAllAt(fd, data, size, offset);
}

// A length of 0 succeeds without reading or asking stop. After false, sha may already hold part of
// the file and its digest is of no use.
bool hashFilePrefix(os::FileHandle fd, std::uint64_t length, Sha256 &sha, const std::function<bool()> &stop)
{
    constexpr std::size_t chunk = 1 << 20;
    std::vector<unsigned char> buf(chunk);
    std::uint64_t done = 0;
    while (done < length) {
        if (stop && stop())
            return false;
        auto want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, length - done));
        std::int64_t n = os::readAt(fd, buf.data(), want, done);
        // Reaching the end of the file before length counts as failure too; a merely short read
        // just advances done.
        if (n <= 0)
            return false;
        sha.update(buf.data(), static_cast<std::size_t>(n));
        done += static_cast<std::uint64_t>(n);
    }
    return true;
}

} // namespace kivo::native::util

namespace kivo::native::util {

namespace {

std::mutex flushHookMutex;
std::shared_ptr<const std::function<bool(os::FileHandle)>> flushHook;

} // namespace

bool flushToDisk(os::FileHandle fd)
{
    // The pointer is copied under the lock and called outside it, so a slow hook does not block
    // setFlushHook, and a hook replaced meanwhile lives until its call returns.
    std::shared_ptr<const std::function<bool(os::FileHandle)>> hook;
    {
        std::lock_guard lock(flushHookMutex);
        hook = flushHook;
    }
    if (hook)
        return (*hook)(fd);
    return os::flushData(fd);
}

void setFlushHook(std::function<bool(os::FileHandle fd)> hook)
{
    std::lock_guard lock(flushHookMutex);
    flushHook = hook ? std::make_shared<const std::function<bool(os::FileHandle)>>(std::move(hook)) : nullptr;
}

} // namespace kivo::native::util
