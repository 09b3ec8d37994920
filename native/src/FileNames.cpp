// File names from peers and safe placement of files on disk.
#include <cerrno>
#include <cstring>

#include "Util.h"
#include "kivo/native/NativeLink.h"

namespace kivo::native {

namespace {

// Reduces a name sent by a peer to a single path component that can be saved locally, and offers
// helpers for placing files on disk. The cleaning runs in a fixed order: pick the last path part,
// replace unsuitable bytes, trim the end, sidestep reserved device names, then cut to the length
// limit. Lengths are counted in bytes, and cuts fall between UTF-8 characters. The disk helpers
// hand the actual file operations to the os layer and keep no state between calls.
constexpr std::size_t kMaxNameBytes = 180;
constexpr std::size_t kMaxExtensionBytes = 40;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string trim(const std::string &s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

void trimTrailingDotsAndBlanks(std::string &s)
{
    while (!s.empty() && (s.back() == '.' || isBlank(s.back())))
        s.pop_back();
}

// Length of the valid UTF-8 sequence at s[i], 0 when invalid.
std::size_t utf8SequenceLength(const std::string &s, std::size_t i)
{
    auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length: 0xC3 shifted right by 5 is 0x6, so two bytes. A stray
    // continuation byte such as 0x80 matches no pattern and gives 0.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
    if (len == 0 || i + len > s.size())
        return 0;
    for (std::size_t k = 1; k < len; ++k)
        if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2)
            return 0;
    return len;
}

// Cuts at most `bytes` bytes without splitting a character.
std::string utf8Prefix(const std::string &s, std::size_t bytes)
{
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t len = utf8SequenceLength(s, i);
        // An invalid byte counts as one character, so the loop always advances.
        if (len == 0)
            len = 1;
        if (i + len > bytes)
            break;
        i += len;
    }
    return s.substr(0, i);
}

// The result includes the dot: "a.tar.gz" gives ".gz". A name whose only dot comes first, such as
// ".profile", has no extension.
std::string extensionOf(const std::string &name)
{
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return {};
    return name.substr(dot);
}

bool isReservedDeviceName(std::string stem)
{
    stem = util::toLower(stem);
    static const char *fixed[] = {"con", "prn", "aux", "nul"};
    for (auto *f : fixed)
        if (stem == f)
            return true;
    return stem.size() == 4 && (stem.rfind("com", 0) == 0 || stem.rfind("lpt", 0) == 0) && stem[3] >= '1'
        && stem[3] <= '9';
}

} // namespace

std::string safeBaseName(const std::string &name)
{
    static const std::string fallback = "received_file";
    // Last non-blank part between slashes or backslashes.
    std::string last;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = name.size();
        std::string part = trim(name.substr(start, end - start));
        if (!part.empty())
            last = part;
        // When no separator is left, end is name.size(), so this steps past the loop's bound and
        // ends it. Blank parts never replace last: "dir/a.txt/" still yields "a.txt".
        start = end + 1;
    }
    if (last.empty() || last == "." || last == "..")
        return fallback;

    std::string cleaned;
    for (std::size_t i = 0; i < last.size();) {
        std::size_t len = utf8SequenceLength(last, i);
        auto c = static_cast<unsigned char>(last[i]);
        // Lead bytes of multi-byte characters are above 0x7f and match none of these tests, so
        // such characters are copied whole.
        if (len == 0 || c < 0x20 || c == 0x7f || std::strchr("<>:\"|?*", static_cast<char>(c))) {
            cleaned.push_back('_');
            i += len == 0 ? 1 : len;
            continue;
        }
        cleaned.append(last, i, len);
        i += len;
    }
    cleaned = trim(cleaned);
    trimTrailingDotsAndBlanks(cleaned);
    if (cleaned.empty() || cleaned == "." || cleaned == "..")
        return fallback;

    // The stem ends at the first dot, not the last: "nul.tar.gz" is checked as "nul" and becomes
    // "_nul.tar.gz". This precedes the length cut so that the added underscore is counted.
    if (isReservedDeviceName(cleaned.substr(0, cleaned.find('.'))))
        cleaned = std::string(1, '_').append(cleaned);

    if (cleaned.size() > kMaxNameBytes) {
        std::string ext = extensionOf(cleaned);
        if (ext.size() > kMaxExtensionBytes)
            ext.clear();
        // With ".jpeg" the rest gets 180 - 5 = 175 bytes, so the extension survives the cut. An
        // extension over 40 bytes is cut like the rest of the name.
        std::string kept = utf8Prefix(cleaned, std::max<std::size_t>(kMaxNameBytes - ext.size(), 1));
        trimTrailingDotsAndBlanks(kept);
        if (kept.empty())
            kept = fallback;
        cleaned = kept + ext;
    }
    return cleaned;
}

namespace util {

// The number goes before the last extension: "a.tar.gz" with 2 becomes "a.tar (2).gz".
std::string numberedName(const std::string &name, int n)
{
    if (n == 0)
        return name;
    std::string ext = extensionOf(name);
    return name.substr(0, name.size() - ext.size()) + " (" + std::to_string(n) + ")" + ext;
}

bool renameNoReplace(const std::filesystem::path &from, const std::filesystem::path &to)
{
    return os::renameNoReplace(from, to);
}

// Returns nullopt when the folder can be used, otherwise the text of the problem.
std::optional<std::string> checkWritableFolder(const std::filesystem::path &dir)
{
    if (dir.empty())
        return "no folder given";
    std::error_code ec;
    auto status = std::filesystem::status(dir, ec);
    if (!std::filesystem::exists(status))
        return "folder " + dir.string() + " does not exist";
    if (!std::filesystem::is_directory(status))
        return dir.string() + " is not a folder";
    // access() says yes to root even on a read-only mount; creating a file tells the truth.
    auto probe = dir / (".kivo-probe-" + randomHex(6));
    os::FileHandle fd = os::createNew(probe, os::Access::ownerOnly);
    if (fd == os::kNoFile)
        return "folder " + dir.string() + " is not writable: " + errnoText(errno);
    os::closeFile(fd);
    os::removeFile(probe);
    return std::nullopt;
}

std::string errnoText(int err) { return os::errorText(err); }

} // namespace util
} // namespace kivo::native
