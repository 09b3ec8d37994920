// Files this device offers for download, by random id and secret token. Kept in a file beside the
// certificate so that offers outlive a restart of the program.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "kivo/native/NativeLink.h"
#include "os/Files.h"

namespace kivo::native {

struct OfferRecord {
    std::string id;
    std::string tokenSha256; // only the token's digest is kept, in memory and on disk
    std::string sha256;
    std::filesystem::path file;
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0; // the file as hashed; a changed file is no longer served
    std::int64_t createdUnix = 0;
};

class OfferRegistry {
public:
    OfferRegistry(std::filesystem::path storeFile, std::chrono::seconds lifetime);

    // Streams the file through SHA-256 and registers it. Blocking; runs on the worker thread.
    // Throws std::runtime_error with a readable text.
    OfferInfo prepare(const std::filesystem::path &file, const std::atomic<bool> &stop);

    // The offer when `id` is known, not expired and `token` matches; nothing otherwise.
    std::optional<OfferRecord> find(const std::string &id, const std::string &token);

private:
    void load();
    void saveLocked();
    bool expired(const OfferRecord &r) const;

    std::filesystem::path storeFile_;
    std::chrono::seconds lifetime_;
    std::mutex mutex_;
    std::map<std::string, OfferRecord> offers_;
};

// The file's modification time in nanoseconds, and its size; false when it cannot be read.
bool fileStamp(os::FileHandle fd, std::uint64_t &size, std::int64_t &mtimeNs);

} // namespace kivo::native
