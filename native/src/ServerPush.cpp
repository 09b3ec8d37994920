// A server connection receiving a push: the body into a hidden temporary file, flushed and renamed once
// complete, handed to the application, and answered once the application's receipt comes.
#include <boost/asio/post.hpp>
#include <nlohmann/json.hpp>

#include "ServerConnection.h"
#include "Util.h"

namespace kivo::native {

namespace {

namespace http = boost::beast::http;

// An answer carries so much of the application's reason at most.
constexpr std::size_t kMaxReceiptText = 1000;

struct StoredFile {
    std::filesystem::path target; // empty when nothing was renamed
    int error = 0; // errno of a failed sync, close or rename
};

// Runs on the disk worker: flushes the received file and gives it the first free name. Once `abandoned` is
// set nothing is renamed any more, and the caller's temporary file stays for it to remove.
StoredFile storeReceived(os::FileHandle fd, const std::filesystem::path &temp, const std::filesystem::path &dir,
    const std::string &name, const std::atomic<bool> &abandoned)
{
    // On disk before it gets its final name: a crash must not leave a complete-looking empty file.
    bool synced = util::flushToDisk(fd);
    int syncErr = errno;
    if (!os::closeFile(fd) || !synced)
        return {{}, synced ? errno : syncErr};
    for (int n = 0; n < 10000 && !abandoned; ++n) {
        auto target = dir / os::pathFromUtf8(util::numberedName(name, n));
        auto part = target;
        part += ".part"; // a download in progress owns that name
        if (std::filesystem::exists(part))
            continue;
        if (util::renameNoReplace(temp, target))
            return {target, 0};
        if (errno != EEXIST)
            return {{}, errno};
    }
    return {{}, abandoned ? 0 : EEXIST};
}

} // namespace

void ServerConnection::receivePush()
{
    auto &req = parser_->get();
    if (req.find(http::field::transfer_encoding) != req.end() || !parser_->content_length())
        return respond(411, "Content-Length required");
    auto name = util::percentDecode(std::string(req["X-Kivo-File-Name"]));
    if (!name || name->empty())
        return respond(400, "X-Kivo-File-Name missing or malformed");
    // A sender that names no item is received as before item ids came in; one that names it twice or
    // wrongly is not understood.
    if (auto count = req.count("X-Kivo-Item")) {
        std::string id(req["X-Kivo-Item"]);
        if (count > 1 || !util::isItemId(id))
            return respond(400, "X-Kivo-Item malformed: 1 to 64 characters of A-Z, a-z, 0-9, - and _");
        itemId_ = std::move(id);
    }
    expected_ = *parser_->content_length();
    claimedName_ = *name;
    safeName_ = safeBaseName(*name);
    claimedAlias_ = util::percentDecode(std::string(req["X-Kivo-Alias"])).value_or("");
    claimedFingerprint_ = util::percentDecode(std::string(req["X-Kivo-Fingerprint"])).value_or("");
    // Someone else under a paired device's id, or the device itself with a new identity: either way its
    // content would be dropped, and the sender must hear so rather than count it as delivered.
    if (const auto paired = server_->core.pairedIdentities.find(claimedFingerprint_);
        paired != server_->core.pairedIdentities.end() && paired->second != peerCert_)
        return respond(403, "this device is paired with another certificate under that id; pair again");

    tempPath_ = server_->params.saveDir / (kTempPrefix + util::randomHex(8) + kTempSuffix);
    fd_ = os::createNew(tempPath_, os::Access::shared);
    if (fd_ == os::kNoFile) {
        int err = errno;
        tempPath_.clear();
        return respond(500, "cannot store the file: " + util::errnoText(err));
    }
    // An interrupted push leaves nothing: the destructor removes the temporary file once the writes under
    // way are done, and the body keeps the connection until then.
    BodyToFile::Hooks hooks {
        [this](std::size_t n) { activity(n); }, [this](const BodyToFile::Outcome &outcome) { bodyEnded(outcome); }};
    body_ = std::make_shared<BodyToFile>(
        server_->core, stream_, shared_from_this(), fd_, 0, expected_, nullptr, std::move(hooks));
    auto early = buffer_.data();
    std::string_view leftover(static_cast<const char *>(early.data()), early.size());
    startBody();
    body_->start(leftover);
    buffer_.consume(buffer_.size());
}

void ServerConnection::bodyEnded(const BodyToFile::Outcome &outcome)
{
    body_.reset();
    if (outcome.writeError)
        return failStorage(outcome.writeError);
    if (outcome.readError)
        return close();
    completePush();
}

// The sync may take seconds on a slow disk, so it runs on the disk worker while the I/O thread serves everyone
// else; the watchdog holds off until it is done, since the peer has nothing to send meanwhile.
void ServerConnection::completePush()
{
    syncing_ = true;
    asio::post(server_->core.diskWorker,
        [self = shared_from_this(), fd = std::exchange(fd_, os::kNoFile), temp = tempPath_,
            dir = server_->params.saveDir, name = safeName_] {
            auto stored = storeReceived(fd, temp, dir, name, self->abandoned_);
            asio::post(self->server_->core.io, [self, stored] { self->pushStored(stored.target, stored.error); });
        });
}

void ServerConnection::pushStored(const std::filesystem::path &target, int error)
{
    syncing_ = false;
    activity();
    startRateWindow();
    if (error)
        return failStorage(error);
    if (target.empty())
        return close(); // given up while syncing: the destructor removes the temporary file
    tempPath_.clear();
    nlohmann::ordered_json detail {
        {"alias", claimedAlias_}, {"fingerprint", claimedFingerprint_}, {"name", claimedName_}};
    ReceivedFile file {os::pathToUtf8(target), safeName_, expected_,
        detail.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), peerCert_, itemId_};

    // The answer waits for the application's word, at most an idle time-out. The receipt may come from any
    // thread and outlive the connection, and even the link: it finds the connection, if any, through the
    // link's door.
    awaitingReceipt_ = true;
    inBody_ = false;
    deadline_ = Clock::now() + server_->core.config.limits.idleTimeout;
    armWatchdog();
    auto used = std::make_shared<std::atomic<bool>>(false);
    FileReceipt receipt
        = [door = server_->core.door, weak = weak_from_this(), used](std::optional<std::string> reason) mutable {
              if (used->exchange(true))
                  return;
              door->post([weak, reason = std::move(reason)]() mutable {
                  if (auto self = weak.lock())
                      self->receiptCame(std::move(reason));
              });
          };
    if (abandoned_ || !server_->deliver(file, std::move(receipt))) {
        // The server stopped while the file was being renamed: nobody hears of it and the sender sees a
        // failure and sends it again, so keeping it would only leave a stray copy.
        os::removeFile(target);
        return close();
    }
}

void ServerConnection::receiptCame(std::optional<std::string> error)
{
    if (!awaitingReceipt_)
        return; // too late: the sender has had its answer
    awaitingReceipt_ = false;
    activity();
    if (error)
        return respond(500, "not taken: " + error->substr(0, kMaxReceiptText));
    respond(200, "stored");
}

void ServerConnection::failStorage(int err)
{
    dropTemp();
    respond(err == ENOSPC ? 507 : 500, "cannot store the file: " + util::errnoText(err));
}

void ServerConnection::dropTemp()
{
    // Its own descriptor would keep the file's space taken on a full disk.
    if (fd_ != os::kNoFile)
        os::closeFile(fd_);
    fd_ = os::kNoFile;
    if (!tempPath_.empty())
        os::removeFile(tempPath_);
    tempPath_.clear();
}

} // namespace kivo::native
