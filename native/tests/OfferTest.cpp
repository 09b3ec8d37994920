// Offers: hashing, serving by id and token, downloads with resume and every refusal.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "FlushGate.h"
#include "TestSupport.h"

namespace kivo::native::test {
namespace {

// Each test gets an owner that listens and a fetcher that downloads from it, both on loopback and
// each with its own identity folder. Members are destroyed in reverse order of declaration, so the
// server handle goes first, then the recorder, then the links, and the folders they work in go
// last. Keep that order when adding members.
class OfferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        startOwner();
        fetcher = loopbackLink(fetcherId.path());
    }

    // Runs once from SetUp and again in the restart test. Both runs use the same identity folder,
    // so the second owner finds what the first one stored there. The port is read anew each time,
    // since the new server need not get the old one.
    void startOwner()
    {
        owner = loopbackLink(ownerId.path());
        auto started = startListening(*owner, "owner", "fp-owner", "windows", ownerInbox.path(), serverEnd);
        server = std::move(started.handle);
        port = started.port;
        ASSERT_NE(port, 0) << serverEnd.endError().value_or("did not listen");
    }

    // A failed preparation is recorded as a test failure and yields an empty offer, so the caller
    // goes on instead of dereferencing an empty optional. Calling it again with the same name
    // overwrites the file in place.
    OfferInfo offerOf(const std::string &name, const std::string &content)
    {
        writeFile(files / name, content);
        auto result = prepareOfferAndWait(*owner, files / name);
        EXPECT_EQ(result.error, std::nullopt);
        return result.offer.value_or(OfferInfo {});
    }

    // Size and digest stay unset for an ordinary download. A test sets them to announce something
    // other than what the offer says.
    DownloadEvent download(const OfferInfo &offer, const fs::path &to, PeerPin pin = {},
        std::optional<std::uint64_t> size = {}, std::optional<std::string> sha = {})
    {
        return downloadAndWait(*fetcher, port, offer, to, pin, size, sha);
    }

    TempDir ownerId, fetcherId, ownerInbox, files, saveDir;
    std::unique_ptr<NativeLink> owner, fetcher;
    std::uint16_t port = 0;
    // When the port comes back as 0, the reason is read from here.
    Recorder<ReceivedFile> serverEnd;
    StreamHandle server;
};

TEST_F(OfferTest, PrepareHashesWithSha256AndIssuesFreshSecrets)
{
    auto a = offerOf("abc.txt", "abc");
    // The well-known SHA-256 test value for the three bytes "abc", so the hash is checked against
    // the standard and not against the code's own output.
    EXPECT_EQ(a.sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(a.size, 3u);
    EXPECT_EQ(a.detail, "abc.txt");
    // Same name and same content as before: an id or token derived from the file alone would come
    // out equal here.
    auto b = offerOf("abc.txt", "abc");
    EXPECT_NE(a.id, b.id);
    EXPECT_NE(a.token, b.token);
    EXPECT_GE(a.token.size(), 64u); // 256 bits

    auto missing = prepareOfferAndWait(*owner, files / "missing.bin");
    EXPECT_FALSE(missing.offer);
    EXPECT_TRUE(missing.error);
}

TEST_F(OfferTest, DownloadVerifiesAndReportsTheOfferingCertificate)
{
    // 5242883 bytes, an odd number, so the content cannot divide evenly into blocks of any even
    // size and the last piece is a partial one.
    auto content = patternBytes(5 * 1024 * 1024 + 3);
    auto offer = offerOf("report.pdf", content);
    // The pin is the owner's real certificate digest, so this is the case where pinning must let
    // the download through.
    auto last = download(offer, saveDir / "report.pdf", PeerPin {owner->certificateSha256()});
    ASSERT_EQ(last.error, std::nullopt);
    EXPECT_TRUE(last.done);
    EXPECT_EQ(last.savedPath, (saveDir / "report.pdf").string());
    EXPECT_EQ(last.receivedBytes, content.size());
    EXPECT_EQ(last.peerCertSha256, owner->certificateSha256());
    EXPECT_EQ(readFile(saveDir / "report.pdf"), content);
    // The saved file is alone in the folder, so no .part stayed behind next to it.
    EXPECT_EQ(listDir(saveDir.path()), std::vector<std::string> {"report.pdf"});

    // With no bytes to transfer, the download must still end without error and create the file.
    auto empty = offerOf("empty.txt", "");
    EXPECT_EQ(download(empty, saveDir / "empty.txt").error, std::nullopt);
    EXPECT_EQ(fs::file_size(saveDir / "empty.txt"), 0u);
}

TEST_F(OfferTest, ResumesFromPartAndVerifiesTheWholeContent)
{
    auto content = patternBytes(2 * 1024 * 1024 + 11);
    auto offer = offerOf("movie.mkv", content);
    auto target = saveDir / "movie.mkv";
    // The first 1048576 of 2097163 bytes are already there, which leaves 1048587 to fetch.
    writeFile(fs::path(target.string() + ".part"), content.substr(0, 1024 * 1024));

    Recorder<DownloadEvent> rec;
    // Called directly because the helper returns one event, and this test needs the first of them
    // to see where the transfer began.
    auto h = fetcher->downloadFile(
        "127.0.0.1", port, offer.id, offer.token, offer.size, offer.sha256, target, rec.onEvent(), rec.onEnd());
    ASSERT_TRUE(rec.waitEnd());
    ASSERT_EQ(rec.endError(), std::nullopt);
    EXPECT_EQ(rec.events().front().receivedBytes, 1024u * 1024u); // started where the .part ended
    EXPECT_EQ(readFile(target), content);
    EXPECT_FALSE(fs::exists(target.string() + ".part"));

    // A corrupted prefix is caught by the digest over the whole file, and is not kept for the next try.
    auto corrupt = content.substr(0, 4096);
    // One flipped bit keeps the length at 4096, so the resume point looks right and only the
    // digest can tell.
    corrupt[100] ^= 1;
    auto second = saveDir / "movie2.mkv";
    writeFile(fs::path(second.string() + ".part"), corrupt);
    auto last = download(offer, second);
    ASSERT_TRUE(last.error);
    EXPECT_NE(last.error->find("SHA-256"), std::string::npos) << *last.error;
    EXPECT_FALSE(fs::exists(second));
    // Same target as the failed attempt. Had the corrupt .part been kept, its prefix would spoil
    // the digest again.
    EXPECT_EQ(download(offer, second).error, std::nullopt); // the retry starts afresh
    EXPECT_EQ(readFile(second), content);

    // A caller that knows no digest still gets the offering device's own checked.
    auto third = saveDir / "movie3.mkv";
    writeFile(fs::path(third.string() + ".part"), corrupt);
    auto unchecked = download(offer, third, {}, {}, std::string());
    ASSERT_TRUE(unchecked.error);
    EXPECT_NE(unchecked.error->find("SHA-256"), std::string::npos) << *unchecked.error;
}

TEST_F(OfferTest, RefusalsLeaveNoFileAtSavePath)
{
    auto content = patternBytes(100 * 1024);
    auto offer = offerOf("doc.odt", content);
    auto wrongToken = offer;
    // Swapping between 'a' and 'b' makes sure the token really changes. Writing a fixed 'a' would
    // leave it valid whenever it already began with one. The length stays the same, which sets
    // this case apart from the short token.
    wrongToken.token[0] = wrongToken.token[0] == 'a' ? 'b' : 'a';
    auto unknownId = offer;
    unknownId.id = std::string(32, 'f');
    auto shortToken = offer;
    shortToken.token = "x";
    auto injected = offer;
    // A CR LF written into a header would end that line and begin another, so this token is
    // expected to fail as malformed, not as merely wrong.
    injected.token += "\r\nX-Injected: 1";
    // The fetcher's own digest is a real one of the right form, but it belongs to another identity
    // than the owner's.
    std::string otherCert = fetcher->certificateSha256();

    // Each row departs from a good download in one respect, and empty braces leave the rest at its
    // default. The content is 102400 bytes, so announcing 102399 must fail as "larger" and 102401
    // as "smaller". The errorPart text is looked for in the error and also decides whether
    // offerGone is expected.
    struct Case {
        const char *what;
        OfferInfo offer;
        std::optional<std::uint64_t> size;
        std::optional<std::string> sha;
        PeerPin pin;
        const char *errorPart;
    } cases[] = {
        {"wrong token", wrongToken, {}, {}, {}, "token"},
        {"short token", shortToken, {}, {}, {}, "token"},
        {"line break in token", injected, {}, {}, {}, "malformed"},
        {"unknown id", unknownId, {}, {}, {}, "not found"},
        {"wrong digest", offer, {}, std::string(64, '0'), {}, "SHA-256"},
        {"offer longer than announced", offer, content.size() - 1, {}, {}, "larger"},
        {"offer shorter than announced", offer, content.size() + 1, {}, {}, "smaller"},
        {"pinned certificate differs", offer, {}, {}, PeerPin {otherCert}, "pinned"},
    };
    // All rows save to the same path in the same folder, so anything one row leaves behind is
    // caught by the listing check before the next row starts.
    for (auto &c : cases) {
        auto target = saveDir / "doc.odt";
        auto last = download(c.offer, target, c.pin, c.size, c.sha);
        ASSERT_TRUE(last.error) << c.what;
        EXPECT_NE(last.error->find(c.errorPart), std::string::npos) << c.what << ": " << *last.error;
        EXPECT_FALSE(last.savedPath) << c.what;
        EXPECT_TRUE(listDir(saveDir.path()).empty()) << c.what; // not even an empty .part
        // Only an offer the device does not know is gone for good; the others may work another time.
        EXPECT_EQ(last.offerGone, std::string(c.errorPart) == "token" || std::string(c.errorPart) == "not found")
            << c.what;
    }
}

TEST_F(OfferTest, ExistingDestinationIsNeverReplaced)
{
    auto offer = offerOf("mine.txt", "offered");
    // The two contents differ, so reading the file back shows whether it was touched, which the
    // error alone would not.
    writeFile(saveDir / "mine.txt", "the user's file");
    auto last = download(offer, saveDir / "mine.txt");
    EXPECT_TRUE(last.error);
    EXPECT_EQ(readFile(saveDir / "mine.txt"), "the user's file");
}

TEST_F(OfferTest, ASecondDownloadIntoTheSamePartIsRefused)
{
    auto offer = offerOf("shared.bin", patternBytes(1000));
    auto target = saveDir / "shared.bin";
    // A flock lock belongs to the open file description, so this separate open conflicts with the
    // download's own even though both are in one process.
    int fd = ::open((target.string() + ".part").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0); // as a running download holds it
    auto last = download(offer, target);
    ASSERT_TRUE(last.error);
    EXPECT_NE(last.error->find("another download"), std::string::npos) << *last.error;
    EXPECT_TRUE(fs::exists(target.string() + ".part")); // the running download's file is left alone
    ::close(fd);
    // Closing the descriptor released the lock. The .part is still there but empty, so the same
    // target now works from the beginning.
    EXPECT_EQ(download(offer, target).error, std::nullopt);
}

TEST_F(OfferTest, ChangedFileIsNoLongerServed)
{
    auto offer = offerOf("draft.txt", "version one");
    // The text grows from 11 to 19 bytes, so the change shows in the size even if both writes
    // carry the same timestamp.
    writeFile(files / "draft.txt", "version two, longer");
    auto last = download(offer, saveDir / "draft.txt");
    ASSERT_TRUE(last.error);
    EXPECT_NE(last.error->find("no longer available"), std::string::npos) << *last.error;
}

TEST_F(OfferTest, OffersOutliveARestartOfTheOwner)
{
    auto content = patternBytes(64 * 1024);
    auto offer = offerOf("kept.bin", content);
    server.cancel();
    // The old link must be gone before startOwner runs. Its assignment builds the new link first
    // and destroys the old one after, which would put two links in one identity folder at once.
    owner.reset();
    startOwner();
    EXPECT_EQ(download(offer, saveDir / "kept.bin").error, std::nullopt);
    EXPECT_EQ(readFile(saveDir / "kept.bin"), content);
    // The restarted owner accepted the token just above, yet the stored list must not contain it
    // as plain text.
    EXPECT_EQ(readFile(ownerId / "offers.list").find(offer.token), std::string::npos) << "secret on disk";
    // Masking with perms::all drops the special bits and leaves an exact comparison with mode
    // 0600.
    EXPECT_EQ(fs::status(ownerId / "offers.list").permissions() & fs::perms::all,
        fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(OfferTest, AFileThatShrinksWhileServedEndsTheDownloadShortAndKeepsWhatCame)
{
    // resize_file needs an existing file, so an empty one is written first.
    writeFile(files / "big.bin", "");
    fs::resize_file(files / "big.bin", 1ull << 30); // sparse: still moving when it shrinks
    // Goes round offerOf, which would need the whole gibibyte as a string in memory.
    auto prepared = prepareOfferAndWait(*owner, files / "big.bin");
    ASSERT_EQ(prepared.error, std::nullopt);
    auto offer = *prepared.offer;
    auto target = saveDir / "big.bin";
    Recorder<DownloadEvent> rec;
    auto h = fetcher->downloadFile(
        "127.0.0.1", port, offer.id, offer.token, offer.size, offer.sha256, target, rec.onEvent(), rec.onEnd());
    // Waiting for the first bytes puts the shrink in the middle of the transfer. Shrinking earlier
    // would test a changed file being refused instead.
    ASSERT_TRUE(rec.waitFor([](auto &v) { return !v.empty() && v.back().receivedBytes > 0; }));
    fs::resize_file(files / "big.bin", 0);
    ASSERT_TRUE(rec.waitEnd());
    ASSERT_TRUE(rec.endError());
    auto last = rec.events().back();
    EXPECT_FALSE(fs::exists(target));
    // Every byte that came is in the .part, for a later attempt to resume from.
    EXPECT_GT(last.receivedBytes, 0u);
    // Fails if the whole file got through before the shrink took effect. The next check then ties
    // the last reported count to what is really on disk.
    EXPECT_LT(last.receivedBytes, offer.size);
    EXPECT_EQ(fs::file_size(target.string() + ".part"), last.receivedBytes);
}

TEST_F(OfferTest, SlowDiskSyncHoldsUpOnlyItsOwnDownload)
{
    auto big = patternBytes(1024 * 1024 + 1);
    auto bigOffer = offerOf("big.bin", big);
    auto note = offerOf("note.txt", "meanwhile");
    // The gate is told only a size: 1048577 bytes for the big file against 9 for the note, so the
    // two cannot be mistaken for each other. It is set up before the download starts, so the sync
    // cannot slip past it.
    FlushGate gate(big.size());
    Recorder<DownloadEvent> rec;
    auto h = fetcher->downloadFile("127.0.0.1", port, bigOffer.id, bigOffer.token, bigOffer.size, bigOffer.sha256,
        saveDir / "big.bin", rec.onEvent(), rec.onEnd());
    ASSERT_TRUE(gate.waitHeld());

    // This whole download runs while the big one is stuck in its sync. If the sync blocked work
    // that both share, it could not finish.
    EXPECT_EQ(download(note, saveDir / "note.txt").error, std::nullopt);
    EXPECT_EQ(readFile(saveDir / "note.txt"), "meanwhile");
    EXPECT_FALSE(rec.ended());
    EXPECT_FALSE(fs::exists(saveDir / "big.bin")); // named only once it is on disk

    gate.open();
    ASSERT_TRUE(rec.waitEnd());
    EXPECT_EQ(rec.endError(), std::nullopt);
    EXPECT_EQ(readFile(saveDir / "big.bin"), big);
}

TEST_F(OfferTest, CancelDuringTheSyncIsSilentAndKeepsThePartForLater)
{
    auto content = patternBytes(1024 * 1024 + 2);
    auto offer = offerOf("clip.mkv", content);
    auto target = saveDir / "clip.mkv";
    auto part = fs::path(target.string() + ".part");
    FlushGate gate(content.size());
    Recorder<DownloadEvent> rec;
    auto h = fetcher->downloadFile(
        "127.0.0.1", port, offer.id, offer.token, offer.size, offer.sha256, target, rec.onEvent(), rec.onEnd());
    ASSERT_TRUE(gate.waitHeld());
    // Cancel comes before the gate opens. The other way round, the download could finish and
    // report its end before the cancel reached it.
    h.cancel();
    gate.open();
    // The cancelled download lets go of its .part once the sync is over.
    int fd = ::open(part.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    bool unlocked = false;
    // At most 3000 tries 10 ms apart, about 30 seconds. LOCK_NB makes each try return at once
    // while the download still holds the lock.
    for (int i = 0; i < 3000 && !unlocked; ++i) {
        unlocked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (!unlocked)
            std::this_thread::sleep_for(10ms); // polling a condition with a deadline
    }
    ::close(fd);
    // The close above also gave up the lock this loop had won, which the download further down
    // needs to take.
    ASSERT_TRUE(unlocked);
    EXPECT_FALSE(fs::exists(target));
    // All the bytes are there and only the final name is missing. The download below therefore
    // starts from a complete .part and must still end properly.
    EXPECT_EQ(fs::file_size(part), content.size());
    EXPECT_FALSE(rec.ended());

    auto last = download(offer, target);
    EXPECT_EQ(last.error, std::nullopt);
    EXPECT_EQ(readFile(target), content);
}

// Builds its own owner instead of using the fixture, because the offer lifetime has to be set in
// the config before the link exists.
TEST(OfferLifetime, ExpiredOffersAreRefused)
{
    TempDir ownerId, fetcherId, inbox, files, saveDir;
    LinkConfig config;
    config.identityDir = ownerId.path();
    config.interfaces = "lo";
    const HeldPort discovery = HeldPort::udp();
    config.discoveryPort = discovery.port();
    // A lifetime of zero makes the offer expire as soon as it is made, so the test needs no sleep.
    config.offerLifetime = std::chrono::seconds(0);
    auto owner = initApp(config);
    auto fetcher = loopbackLink(fetcherId.path());
    Recorder<ReceivedFile> rec;
    auto server = startListening(*owner, "o", "fp", std::nullopt, inbox.path(), rec);
    ASSERT_NE(server.port, 0) << rec.endError().value_or("did not listen");
    writeFile(files / "old.txt", "old");
    // Preparing still succeeds with a zero lifetime, and the refusal comes only at the download.
    // If it did not, value() would throw and end the test here.
    auto offer = prepareOfferAndWait(*owner, files / "old.txt").offer.value();
    auto last = downloadAndWait(*fetcher, server.port, offer, saveDir / "old.txt");
    ASSERT_TRUE(last.error);
    // The same words as for an unknown id, so the fetcher is not told that the offer once existed.
    EXPECT_NE(last.error->find("not found"), std::string::npos) << *last.error;
}

} // namespace
} // namespace kivo::native::test
