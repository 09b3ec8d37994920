/*
 * Keeps the offered files in a map by id and mirrors it in a text file, one offer per line. The
 * constructor loads that file; prepare() hashes a file, adds its record and rewrites the list, and
 * find() checks an id and token against the map. The plain token leaves only in what prepare()
 * returns, so it cannot be recovered later. One mutex guards the map after construction, and
 * hashing runs outside it, so a large file does not hold up find().
 */
#include "Offers.h"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "Util.h"

namespace kivo::native {

namespace {
constexpr std::size_t kMaxOffers = 4096;
constexpr const char *kHeader = "kivo-offers 2";

// Wall-clock time, because creation times are compared again after a restart, where a steady
// clock's readings would mean nothing.
std::int64_t nowUnix()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}
// The list on disk holds no usable secret: a token is checked against its SHA-256.
std::string digestOf(const std::string &token)
{
    util::Sha256 sha;
    sha.update(token.data(), token.size());
    return sha.finishHex();
}

} // namespace

// On false the two outputs are left as they were. Anything but a regular file counts as
// unreadable.
bool fileStamp(os::FileHandle fd, std::uint64_t &size, std::int64_t &mtimeNs)
{
    auto st = os::stamp(fd);
    if (!st || !st->regular)
        return false;
    size = st->size;
    mtimeNs = st->mtimeNs;
    return true;
}

OfferRegistry::OfferRegistry(std::filesystem::path storeFile, std::chrono::seconds lifetime)
    : storeFile_(std::move(storeFile)), lifetime_(lifetime)
{
    load();
}

// The end is exclusive: with a lifetime of 3600 s, an offer created at 1000 is valid at 4599 and
// expired at 4600.
bool OfferRegistry::expired(const OfferRecord &r) const { return nowUnix() - r.createdUnix >= lifetime_.count(); }

void OfferRegistry::load()
{
    // No lock is taken, as only the constructor calls this.
    std::ifstream in(storeFile_);
    std::string line;
    if (!in || !std::getline(in, line) || line != kHeader)
        return; // missing or foreign: start empty
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        OfferRecord r;
        std::string path;
        // A line with a missing or non-numeric field is skipped alone; the lines after it still
        // load.
        if (!(fields >> r.id >> r.tokenSha256 >> r.sha256 >> r.size >> r.mtimeNs >> r.createdUnix >> path))
            continue;
        auto decoded = util::percentDecode(path);
        // An id is 16 random bytes, hence 32 hex digits; a SHA-256 digest has 64. Expired offers
        // stay in the file until the next save.
        if (!decoded || !util::isHex(r.id, 32) || !util::isHex(r.tokenSha256, 64) || expired(r))
            continue;
        r.file = os::pathFromUtf8(*decoded);
        offers_[r.id] = r;
    }
}

// Whole file rewritten and renamed over the old one: the list is small, and a crash leaves either the
// old or the new list, never half of one.
void OfferRegistry::saveLocked()
{
    // The caller holds mutex_, both for the map and because every save uses the same temporary
    // name.
    std::ostringstream out;
    out << kHeader << '\n';
    for (auto &[id, r] : offers_)
        out << r.id << ' ' << r.tokenSha256 << ' ' << r.sha256 << ' ' << r.size << ' ' << r.mtimeNs << ' '
            << r.createdUnix << ' ' << util::percentEncode(os::pathToUtf8(r.file)) << '\n';
    std::string text = out.str();
    auto tmp = storeFile_;
    tmp += ".tmp";
    os::FileHandle fd = os::createOrTruncate(tmp, os::Access::ownerOnly);
    if (fd == os::kNoFile)
        throw std::runtime_error("cannot write the offer list: " + util::errnoText(errno));
    bool ok = os::writeAllAt(fd, text.data(), text.size(), 0) == 0;
    os::closeFile(fd);
    if (!ok || !os::renameReplacing(tmp, storeFile_)) {
        os::removeFile(tmp);
        throw std::runtime_error("cannot write the offer list");
    }
}

OfferInfo OfferRegistry::prepare(const std::filesystem::path &file, const std::atomic<bool> &stop)
{
    os::FileHandle fd = os::openForReading(file);
    if (fd == os::kNoFile)
        throw std::runtime_error("cannot open " + file.string() + ": " + util::errnoText(errno));
    OfferRecord r;
    std::uint64_t sizeAfter = 0;
    std::int64_t mtimeAfter = 0;
    util::Sha256 sha;
    bool ok = fileStamp(fd, r.size, r.mtimeNs);
    if (ok) {
        os::adviseSequential(fd);
        constexpr std::size_t chunk = 1 << 20;
        std::vector<unsigned char> buf(chunk);
        std::uint64_t done = 0;
        while (ok && done < r.size) {
            if (stop)
                ok = false;
            std::int64_t n = os::readAt(fd, buf.data(), chunk, done);
            if (n <= 0)
                break;
            sha.update(buf.data(), static_cast<std::size_t>(n));
            done += static_cast<std::uint64_t>(n);
        }
        // An early end or failed read leaves `done` short, and a growing file can push it past the
        // size. The second stamp catches a change that kept the length. An empty file passes, with
        // the digest of no bytes.
        ok = ok && done == r.size && fileStamp(fd, sizeAfter, mtimeAfter) && sizeAfter == r.size
            && mtimeAfter == r.mtimeNs;
    }
    os::closeFile(fd);
    if (!ok)
        throw std::runtime_error("cannot read " + file.string() + " (changed or unreadable while hashing)");

    r.sha256 = sha.finishHex();
    r.id = util::randomHex(16);
    std::string token = util::randomHex(32);
    r.tokenSha256 = digestOf(token);
    // A relative path would point elsewhere after a restart from another directory.
    r.file = std::filesystem::absolute(file);
    r.createdUnix = nowUnix();
    {
        std::lock_guard lock(mutex_);
        for (auto it = offers_.begin(); it != offers_.end();)
            it = expired(it->second) ? offers_.erase(it) : std::next(it);
        // Makes room for the new record: with 4096 offers the oldest goes, and the insertion
        // brings the count back to 4096. It loops because a loaded list may be longer.
        while (offers_.size() >= kMaxOffers) {
            auto oldest = offers_.begin();
            for (auto it = offers_.begin(); it != offers_.end(); ++it)
                if (it->second.createdUnix < oldest->second.createdUnix)
                    oldest = it;
            offers_.erase(oldest);
        }
        offers_[r.id] = r;
        try {
            saveLocked();
        } catch (...) {
            // The caller gets an error and no token, so the record would be of no use to anyone.
            offers_.erase(r.id);
            throw;
        }
    }
    return OfferInfo {r.id, token, os::pathToUtf8(file.filename()), r.size, r.sha256};
}

std::optional<OfferRecord> OfferRegistry::find(const std::string &id, const std::string &token)
{
    std::lock_guard lock(mutex_);
    auto it = offers_.find(id);
    // The digest is compared even for an unknown id so that timing says nothing about which ids exist.
    static const std::string dummy(64, '0');
    bool match = util::constantTimeEquals(it == offers_.end() ? dummy : it->second.tokenSha256, digestOf(token));
    if (it == offers_.end() || !match || expired(it->second))
        return std::nullopt;
    // A copy, usable after the lock is released even if the offer is then dropped.
    return it->second;
}

} // namespace kivo::native
