// Pushing files between two links on loopback.
#include <future>
#include <thread>

#include "FlushGate.h"
#include "TestSupport.h"

namespace kivo::native::test {
namespace {

// Two links on loopback, each with an identity folder of its own, and a server on the receiving
// one that has reported its port before a test body starts. A test pushes from `sender` to `port`,
// then compares what `received` recorded with what lies in `saveDir`.
class PushTest : public ::testing::Test {
protected:
    // The port is chosen by the system and comes back from startListening, which gives 0 when the
    // server ended instead of listening. The fatal assertion then keeps the test body from running
    // against no server.
    void SetUp() override
    {
        sender = loopbackLink(senderId.path());
        receiver = loopbackLink(receiverId.path());
        auto started = startListening(*receiver, "receiver", "fp-receiver", "windows", saveDir.path(), received);
        server = std::move(started.handle);
        port = started.port;
        ASSERT_NE(port, 0) << received.endError().value_or("did not listen");
    }

    // Members are destroyed in reverse order: the server handle goes first and the folders last,
    // so the links never outlive the folders they were given.
    TempDir senderId, receiverId, saveDir, files;
    std::unique_ptr<NativeLink> sender, receiver;
    std::uint16_t port = 0;
    Recorder<ReceivedFile> received;
    StreamHandle server;
};

TEST_F(PushTest, DeliversExactBytesAndReportsBothCertificates)
{
    // 3 MiB + 17 is 3145745 bytes, an odd size, so the last piece of the body cannot fill a buffer
    // of any even size.
    auto content = patternBytes(3 * 1024 * 1024 + 17);
    writeFile(files / "photo.jpg", content);

    auto last = pushAndWait(*sender, port, files / "photo.jpg");
    EXPECT_EQ(last.error, std::nullopt);
    EXPECT_TRUE(last.done);
    // Both counters have to end at the full size; a last event short of it would mean that the end
    // was reported before all bytes were counted.
    EXPECT_EQ(last.sentBytes, content.size());
    EXPECT_EQ(last.totalBytes, content.size());
    EXPECT_EQ(last.peerCertSha256, receiver->certificateSha256());

    ASSERT_TRUE(received.waitCount(1));
    auto file = received.events()[0];
    EXPECT_EQ(file.fileName, "photo.jpg");
    EXPECT_EQ(file.size, content.size());
    EXPECT_EQ(file.savedPath, (saveDir / "photo.jpg").string());
    EXPECT_EQ(file.peerCertSha256, sender->certificateSha256());
    ASSERT_TRUE(file.detail);
    // "fp-sender" is the fingerprint pushAndWait passes to sendFile, so finding it here shows that
    // the sender's own details travelled with the file.
    EXPECT_NE(file.detail->find("\"fingerprint\":\"fp-sender\""), std::string::npos);
    EXPECT_EQ(readFile(file.savedPath), content);
    EXPECT_EQ(listDir(saveDir.path()), std::vector<std::string> {"photo.jpg"}); // no temporary left
}

TEST_F(PushTest, ZeroByteFileArrivesAsEmptyFile)
{
    // With a length of 0 no body byte ever arrives, so the file has to be created and reported
    // without one.
    writeFile(files / "empty.txt", "");
    EXPECT_EQ(pushAndWait(*sender, port, files / "empty.txt").error, std::nullopt);
    ASSERT_TRUE(received.waitCount(1));
    EXPECT_EQ(received.events()[0].size, 0u);
    EXPECT_TRUE(fs::exists(saveDir / "empty.txt"));
    EXPECT_EQ(fs::file_size(saveDir / "empty.txt"), 0u);
}

TEST_F(PushTest, NameCollisionsPickFreeNamesAndNeverOverwrite)
{
    // The folder holds notes.txt and only the .part of notes (1).txt. A name counts as taken when
    // either the file or its .part is there, so the first push lands on (2) and the second,
    // finding that one in place, on (3).
    writeFile(saveDir / "notes.txt", "the user's own notes");
    writeFile(saveDir / "notes (1).txt.part", "a download in progress");
    writeFile(files / "notes.txt", "first push");
    ASSERT_EQ(pushAndWait(*sender, port, files / "notes.txt").error, std::nullopt);
    writeFile(files / "notes.txt", "second push");
    ASSERT_EQ(pushAndWait(*sender, port, files / "notes.txt").error, std::nullopt);

    ASSERT_TRUE(received.waitCount(2));
    auto events = received.events();
    EXPECT_EQ(events[0].fileName, "notes.txt"); // the sender's name, for routing; the path tells where
    EXPECT_EQ(events[0].savedPath, (saveDir / "notes (2).txt").string());
    EXPECT_EQ(events[1].savedPath, (saveDir / "notes (3).txt").string());
    EXPECT_EQ(readFile(saveDir / "notes.txt"), "the user's own notes");
    EXPECT_EQ(readFile(saveDir / "notes (1).txt.part"), "a download in progress");
    EXPECT_EQ(readFile(saveDir / "notes (2).txt"), "first push");
    EXPECT_EQ(readFile(saveDir / "notes (3).txt"), "second push");
}

TEST_F(PushTest, ConcurrentPushesOfOneNameAllArriveIntact)
{
    constexpr int kPushes = 6;
    // One folder for each push, since all six files bear the same name and differ only in content.
    std::vector<std::unique_ptr<TempDir>> dirs;
    std::vector<std::unique_ptr<Recorder<SendEvent>>> recs;
    std::vector<StreamHandle> handles;
    std::multiset<std::string> expected;
    for (int i = 0; i < kPushes; ++i) {
        dirs.push_back(std::make_unique<TempDir>());
        // Sizes run from 524288 to 524293 bytes and seeds from 10 to 15, so no two contents are
        // equal and a mix-up between pushes shows when they are compared.
        auto content = patternBytes(512 * 1024 + static_cast<std::size_t>(i), static_cast<unsigned>(i + 10));
        expected.insert(content);
        writeFile(*dirs.back() / "same.bin", content);
        recs.push_back(std::make_unique<Recorder<SendEvent>>());
        handles.push_back(sender->sendFile(
            "127.0.0.1", port, "s", "f", *dirs.back() / "same.bin", recs.back()->onEvent(), recs.back()->onEnd()));
    }
    // All six are started before the first is waited for, so they can overlap at the receiver
    // while it picks names.
    for (auto &r : recs) {
        ASSERT_TRUE(r->waitEnd());
        EXPECT_EQ(r->endError(), std::nullopt);
    }
    ASSERT_TRUE(received.waitCount(kPushes));
    // Files may arrive in any order, so contents are compared as multisets; a file stored twice or
    // lost would still show.
    std::multiset<std::string> stored;
    std::set<std::string> paths;
    for (auto &f : received.events()) {
        stored.insert(readFile(f.savedPath));
        paths.insert(f.savedPath);
    }
    EXPECT_EQ(paths.size(), static_cast<std::size_t>(kPushes));
    EXPECT_EQ(stored, expected);
    // Six entries in the folder and six distinct paths leave no room for a temporary file.
    EXPECT_EQ(listDir(saveDir.path()).size(), static_cast<std::size_t>(kPushes));
}

TEST_F(PushTest, PinnedDigestIsEnforcedBeforeAnyByteMoves)
{
    writeFile(files / "secret.txt", "for the right device only");
    // The sender's own digest is well formed but belongs to the wrong link, so the push fails on
    // the comparison and not on the form of the pin.
    auto wrong = pushAndWait(*sender, port, files / "secret.txt", {PeerPin {sender->certificateSha256()}});
    ASSERT_TRUE(wrong.error);
    EXPECT_NE(wrong.error->find("pinned"), std::string::npos) << *wrong.error;
    EXPECT_TRUE(listDir(saveDir.path()).empty());

    // The same digest in capitals must be accepted: the pin is compared without regard to case.
    // The cast to unsigned char is needed because std::toupper is undefined for negative values.
    std::string upper = receiver->certificateSha256();
    for (auto &c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(pushAndWait(*sender, port, files / "secret.txt", {PeerPin {upper}}).error, std::nullopt);
    EXPECT_TRUE(received.waitCount(1));
}

// Content under a paired device's id over another certificate would be dropped by the application; the sender
// hears so before any byte is stored instead of counting it as delivered.
TEST_F(PushTest, APushUnderAPairedIdOverAnotherCertificateIsRefused)
{
    writeFile(files / "note.txt", "hello");
    // pushAndWait announces itself as "fp-sender". Pairing that id with 64 letters 'a', the length
    // of a SHA-256 digest in hex, makes the sender's real certificate the wrong one.
    receiver->setPairedIdentities({{"fp-sender", std::string(64, 'a')}});
    const auto refused = pushAndWait(*sender, port, files / "note.txt");
    ASSERT_TRUE(refused.error);
    EXPECT_NE(refused.error->find("pair again"), std::string::npos) << *refused.error;
    EXPECT_TRUE(listDir(saveDir.path()).empty());

    // This call replaces the earlier list, so the id now goes with the certificate the sender
    // really uses. The second entry shows that another paired device does not get in the way.
    receiver->setPairedIdentities({{"fp-sender", sender->certificateSha256()}, {"fp-other", std::string(64, 'b')}});
    EXPECT_EQ(pushAndWait(*sender, port, files / "note.txt").error, std::nullopt);
    EXPECT_TRUE(received.waitCount(1));
}

TEST_F(PushTest, FailuresEndWithAnErrorEvent)
{
    writeFile(files / "a.txt", "a");
    // The port is bound but not listening, so a connection is refused, and while it is held no
    // other socket can be given it and start to listen there.
    const HeldPort closed = HeldPort::closedTcp();
    struct Case {
        const char *what;
        std::uint16_t port;
        fs::path file;
    } cases[] = {
        {"nothing listening", closed.port(), files / "a.txt"},
        {"missing file", port, files / "missing.txt"},
        {"folder instead of file", port, files.path()},
    };
    // Whether the fault lies with the network or the file, the push must finish through an event
    // that is both done and carries an error, instead of leaving its caller waiting.
    for (auto &c : cases) {
        auto last = pushAndWait(*sender, c.port, c.file);
        EXPECT_TRUE(last.done) << c.what;
        EXPECT_TRUE(last.error) << c.what;
    }
    EXPECT_TRUE(listDir(saveDir.path()).empty());
}

TEST_F(PushTest, CancelStopsCallbacksEvenFromInsideOne)
{
    // 8 MiB leaves plenty of the transfer to come after the first event, so a cancel that did not
    // work would show as further calls.
    writeFile(files / "big.bin", patternBytes(8 * 1024 * 1024));
    Recorder<SendEvent> rec;
    // The callback needs the handle that sendFile is still about to return, so both share one
    // object that exists beforehand.
    auto handle = std::make_shared<StreamHandle>();
    std::promise<void> cancelled;
    // The first event may arrive before sendFile has returned its handle; it waits for the handle.
    std::promise<void> assigned;
    // A shared future can be copied along with the callback, which a plain one cannot.
    std::shared_future<void> handleReady = assigned.get_future().share();
    std::atomic<int> calls {0};
    *handle = sender->sendFile(
        "127.0.0.1", port, "s", "f", files / "big.bin",
        [&, handle, handleReady](const SendEvent &) {
            // Only the first call cancels; a second one merely raises the count, which the check
            // at the end then reports.
            if (calls++ == 0) {
                handleReady.wait();
                handle->cancel(); // from the link's own thread, inside its callback
                cancelled.set_value();
            }
        },
        rec.onEnd());
    // Set only after the handle has been assigned, so the callback's wait also orders that write
    // before its own use of the handle.
    assigned.set_value();
    ASSERT_EQ(cancelled.get_future().wait_for(kDeadline), std::future_status::ready);
    EXPECT_FALSE(handle->active());
    // A later push completes, so the link's thread is alive; by then the cancelled one is long settled.
    writeFile(files / "after.txt", "after");
    EXPECT_EQ(pushAndWait(*sender, port, files / "after.txt").error, std::nullopt);
    EXPECT_EQ(calls.load(), 1);
    // Cancelling is silent: the caller gets neither another event nor the end callback.
    EXPECT_FALSE(rec.ended());
    handle.reset();
}

TEST_F(PushTest, CancelledServerStopsListeningWithoutEndEvent)
{
    server.cancel();
    writeFile(files / "late.txt", "late");
    // The acceptor is closed on the link's thread; a push made after that is refused.
    std::optional<std::string> error;
    // Pushes that still get through before the acceptor closes are harmless; the loop stops at the
    // first refusal and gives up after 200 tries.
    for (int i = 0; i < 200 && !error; ++i)
        error = pushAndWait(*sender, port, files / "late.txt").error;
    EXPECT_TRUE(error);
    EXPECT_FALSE(received.ended());
}

TEST_F(PushTest, ClosingTheReceivingLinkMidPushEndsCleanly)
{
    writeFile(files / "big.bin", "");
    fs::resize_file(files / "big.bin", 1ull << 30); // sparse: big enough to still be moving below
    Recorder<SendEvent> rec;
    auto push = sender->sendFile("127.0.0.1", port, "s", "f", files / "big.bin", rec.onEvent(), rec.onEnd());
    // Waits for bytes to have moved, so the link is closed during the body and not while still
    // connecting.
    ASSERT_TRUE(rec.waitFor([](auto &v) { return !v.empty() && v.back().sentBytes > 0; }));
    receiver.reset(); // stops its server and every connection, mid-body
    ASSERT_TRUE(rec.waitEnd());
    EXPECT_TRUE(rec.endError());
    // No polling here: the reset has returned, so the link's destructor is done and its temporary
    // file must be gone already.
    EXPECT_TRUE(listDir(saveDir.path()).empty()) << ::testing::PrintToString(listDir(saveDir.path()));
    EXPECT_FALSE(received.ended()); // a stream of a closed link ends silently
}

TEST_F(PushTest, AFileThatShrinksMidPushFailsItAndLeavesNothing)
{
    writeFile(files / "big.bin", "");
    fs::resize_file(files / "big.bin", 1ull << 30); // sparse: still moving when it shrinks
    Recorder<SendEvent> rec;
    auto push = sender->sendFile("127.0.0.1", port, "s", "f", files / "big.bin", rec.onEvent(), rec.onEnd());
    ASSERT_TRUE(rec.waitFor([](auto &v) { return !v.empty() && v.back().sentBytes > 0; }));
    // The sender reads the file as it goes, so after this its next read finds nothing where the
    // announced length still promises data.
    fs::resize_file(files / "big.bin", 0);
    ASSERT_TRUE(rec.waitEnd());
    ASSERT_TRUE(rec.endError());
    EXPECT_NE(rec.endError()->find("cannot read"), std::string::npos) << *rec.endError();
    EXPECT_LT(rec.events().back().sentBytes, 1ull << 30);
    // The receiver got a short body: it lets go of its temporary file once it sees the connection end.
    bool empty = false;
    // At most 3000 rounds of 10 ms, about 30 seconds.
    for (int i = 0; i < 3000 && !empty; ++i) {
        empty = listDir(saveDir.path()).empty();
        if (!empty)
            std::this_thread::sleep_for(10ms); // polling a condition with a deadline
    }
    EXPECT_TRUE(empty) << ::testing::PrintToString(listDir(saveDir.path()));
    // A body that stops short must not be announced as a received file, even though its connection
    // had been accepted.
    EXPECT_TRUE(received.events().empty());
}

TEST_F(PushTest, SlowDiskSyncHoldsUpOnlyItsOwnFile)
{
    // A receiver whose watchdog closes a connection after a short silence.
    LinkLimits limits;
    // Short enough for the test to see a silent connection closed, while the held sync below lasts
    // longer than this.
    limits.idleTimeout = 300ms;
    TempDir id, inbox;
    auto slow = loopbackLink(id.path(), 0, limits);
    Recorder<ReceivedFile> got;
    auto started = startListening(*slow, "slow", "fp-slow", std::nullopt, inbox.path(), got);
    ASSERT_NE(started.port, 0);

    auto big = patternBytes(2 * 1024 * 1024 + 5);
    writeFile(files / "big.bin", big);
    // Must stand before the push starts, or the sync could pass unheld. It is given the big file's
    // size, and the 9 bytes of the note pursued below go through while it is shut.
    FlushGate gate(big.size());
    Recorder<SendEvent> bigPush;
    auto h
        = sender->sendFile("127.0.0.1", started.port, "s", "f", files / "big.bin", bigPush.onEvent(), bigPush.onEnd());
    ASSERT_TRUE(gate.waitHeld());

    // Another file goes through from start to end while the first one's sync is held.
    writeFile(files / "note.txt", "meanwhile");
    EXPECT_EQ(pushAndWait(*sender, started.port, files / "note.txt").error, std::nullopt);
    ASSERT_TRUE(got.waitCount(1));
    EXPECT_EQ(got.events()[0].fileName, "note.txt");

    // A connection that falls silent after the sync began is closed by its watchdog; the syncing one is not.
    RawClient silent(started.port);
    ASSERT_TRUE(silent.startTls(senderId.path()));
    // Announces 10 bytes and sends one, so the server is left waiting for nine that never come.
    silent.send(pushRequest("silent.bin", 10) + "x");
    EXPECT_TRUE(silent.closedByPeer());
    // The big push had gone quiet before this connection was even opened, so if the watchdog
    // counted the sync as silence it would have closed that one first.
    EXPECT_FALSE(bigPush.ended());

    gate.open();
    ASSERT_TRUE(bigPush.waitEnd());
    EXPECT_EQ(bigPush.endError(), std::nullopt);
    // The note finished first and is event 0; the big file, let go only now, is event 1.
    ASSERT_TRUE(got.waitCount(2));
    EXPECT_EQ(readFile(got.events()[1].savedPath), big);
}

TEST_F(PushTest, StoppingDuringTheSyncKeepsNothingAndJoinsCleanly)
{
    auto content = patternBytes(1024 * 1024 + 9);
    writeFile(files / "held.bin", content);
    // The order matters: a cancelled server can be started again on the same link for the next
    // round, a destroyed link cannot.
    for (bool destroyLink : {false, true}) {
        SCOPED_TRACE(destroyLink ? "receiving link destroyed" : "server cancelled");
        FlushGate gate(content.size());
        Recorder<SendEvent> push;
        auto h = sender->sendFile("127.0.0.1", port, "s", "f", files / "held.bin", push.onEvent(), push.onEnd());
        ASSERT_TRUE(gate.waitHeld());
        // The link's destructor waits for the held sync, so it runs beside the test.
        std::thread closing([&] {
            if (destroyLink)
                receiver.reset();
            else
                server.cancel();
        });
        // The connection is closed at once, not after the sync: the sender hears of it while the gate is shut.
        ASSERT_TRUE(push.waitEnd());
        EXPECT_TRUE(push.endError());
        // Opened before the join: the destructor waits for the sync, so joining first would block
        // for good.
        gate.open();
        closing.join();
        // The sender hears of the end before the receiver has cleaned up, and a cancel need not
        // wait for that, so the folder is polled for up to about 30 seconds.
        bool clean = false;
        for (int i = 0; i < 3000 && !clean; ++i) {
            clean = listDir(saveDir.path()).empty();
            if (!clean)
                std::this_thread::sleep_for(10ms); // polling a condition with a deadline
        }
        EXPECT_TRUE(clean) << ::testing::PrintToString(listDir(saveDir.path()));
        // The sync did complete once the gate opened, yet a file whose server was stopped
        // meanwhile must be neither kept nor reported.
        EXPECT_TRUE(received.events().empty());
        EXPECT_FALSE(received.ended());
        if (!destroyLink) {
            // The new server gets a port of its own, so both the handle and the port have to be
            // replaced before the next round pushes.
            auto restarted = startListening(*receiver, "receiver", "fp-receiver", "windows", saveDir.path(), received);
            server = std::move(restarted.handle);
            port = restarted.port;
            ASSERT_NE(port, 0);
        }
    }
}

TEST_F(PushTest, RenameReachesTheDeviceRecordWhilePushesGoOn)
{
    // Opens a fresh connection for each question, so the answer is the record as it stands now.
    // When TLS fails it returns a text that none of the searches below can match.
    auto info = [&] {
        RawClient raw(port);
        if (!raw.startTls(senderId.path()))
            return std::string("no TLS");
        raw.send("GET /kivo/v1/info HTTP/1.1\r\n\r\n");
        return raw.readAll();
    };
    EXPECT_NE(info().find("\"alias\":\"receiver\""), std::string::npos);

    auto body = patternBytes(256 * 1024);
    RawClient push(port);
    ASSERT_TRUE(push.startTls(senderId.path()));
    // Sends the head with 131072 of the 262144 bytes, so the rename falls in the middle of an open
    // push.
    ASSERT_TRUE(push.send(pushRequest("during-rename.bin", body.size()) + body.substr(0, body.size() / 2)));
    receiver->setServerAlias("Ada's laptop");
    auto renamed = info();
    EXPECT_NE(renamed.find("\"alias\":\"Ada's laptop\""), std::string::npos) << renamed;
    // The same port in the record shows that the rename did not move the server elsewhere.
    EXPECT_NE(renamed.find("\"port\":" + std::to_string(port)), std::string::npos) << renamed;

    ASSERT_TRUE(push.send(body.substr(body.size() / 2)));
    // The first 12 characters are the version and the status code, so the reason phrase is free to
    // vary.
    EXPECT_EQ(push.readAll().substr(0, 12), "HTTP/1.1 200");
    ASSERT_TRUE(received.waitCount(1));
    EXPECT_EQ(readFile(received.events()[0].savedPath), body);
    EXPECT_FALSE(received.ended());
}

TEST(ServerStart, RefusesUnusableSaveFolder)
{
    // The identity has its own folder, so that the listing at the end shows only what a server
    // start put into `dir`.
    TempDir id, dir;
    writeFile(dir / "plain-file", "x");
    auto link = loopbackLink(id.path());
    // A folder that is not there, a path that is a file, and an empty path; each start must fail
    // through the end callback.
    for (auto bad : {dir / "missing", dir / "plain-file", fs::path()}) {
        Recorder<ReceivedFile> rec;
        auto handle = link->startServer("a", "2.1", std::nullopt, "f", 0, bad, acknowledging(rec), rec.onEnd());
        ASSERT_TRUE(rec.waitEnd()) << bad;
        EXPECT_TRUE(rec.endError()) << bad;
    }
    // Also shows that the missing folder was not created on the way.
    EXPECT_EQ(listDir(dir.path()), std::vector<std::string> {"plain-file"});
}

} // namespace
} // namespace kivo::native::test
