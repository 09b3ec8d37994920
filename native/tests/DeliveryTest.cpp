// What a sender learns of its push: the receiving application's receipt decides the answer, the item id
// travels with the file, and progress comes at a pace an event loop can take.
#include <thread>

#include "TestSupport.h"

namespace kivo::native::test {
namespace {

class DeliveryTest : public ::testing::Test {
protected:
    // A receiver whose application answers receipts when the test says; `idle` bounds its wait for one.
    void startReceiver(std::chrono::milliseconds idle = 30s)
    {
        LinkLimits limits;
        limits.idleTimeout = idle;
        receiver = loopbackLink(receiverId.path(), 0, limits);
        auto started = startListening(
            *receiver, "receiver", "fp-receiver", std::nullopt, saveDir.path(), received, receipts.onFile(received));
        server = std::move(started.handle);
        port = started.port;
        ASSERT_NE(port, 0) << received.endError().value_or("did not listen");
    }

    StreamHandle push(const fs::path &file, Recorder<SendEvent> &rec, PushOptions options = {})
    {
        return sender->sendFile("127.0.0.1", port, "s", "fp-s", file, rec.onEvent(), rec.onEnd(), std::move(options));
    }

    TempDir senderId, receiverId, saveDir, files;
    std::unique_ptr<NativeLink> sender = loopbackLink(senderId.path()), receiver;
    Recorder<ReceivedFile> received;
    HeldReceipts receipts;
    std::uint16_t port = 0;
    StreamHandle server;
};

TEST_F(DeliveryTest, TheAnswerWaitsForTheReceipt)
{
    startReceiver();
    writeFile(files / "note.txt", "kept");
    Recorder<SendEvent> rec;
    auto h = push(files / "note.txt", rec);
    auto receipt = receipts.wait(0);
    ASSERT_TRUE(receipt);
    // The file is stored and named, yet the sender has not heard: the application has not recorded it.
    EXPECT_EQ(readFile(received.events()[0].savedPath), "kept");
    EXPECT_FALSE(rec.ended());
    // Taken on a thread of the application's own.
    std::thread([&] { receipt(std::nullopt); }).join();
    ASSERT_TRUE(rec.waitEnd());
    EXPECT_EQ(rec.endError(), std::nullopt);
}

TEST_F(DeliveryTest, AReceiptWithAnErrorFailsThePushAndLeavesTheFileToTheApplication)
{
    startReceiver();
    writeFile(files / "note.txt", "refused");
    Recorder<SendEvent> rec;
    auto h = push(files / "note.txt", rec);
    auto receipt = receipts.wait(0);
    ASSERT_TRUE(receipt);
    receipt("the database is read-only");
    receipt(std::nullopt); // a second word changes nothing
    ASSERT_TRUE(rec.waitEnd());
    ASSERT_TRUE(rec.endError());
    EXPECT_NE(rec.endError()->find("500"), std::string::npos) << *rec.endError();
    EXPECT_NE(rec.endError()->find("the database is read-only"), std::string::npos) << *rec.endError();
    EXPECT_EQ(readFile(saveDir / "note.txt"), "refused");
}

TEST_F(DeliveryTest, AReceiptThatNeverComesFailsThePushWithinTheIdleTime)
{
    startReceiver(300ms);
    writeFile(files / "note.txt", "forgotten");
    Recorder<SendEvent> rec;
    auto h = push(files / "note.txt", rec);
    auto receipt = receipts.wait(0);
    ASSERT_TRUE(receipt);
    // The sender's own idle time is 30 s: the failure it sees is the receiver's answer.
    ASSERT_TRUE(rec.waitEnd());
    ASSERT_TRUE(rec.endError());
    EXPECT_NE(rec.endError()->find("500"), std::string::npos) << *rec.endError();
    receipt(std::nullopt); // too late, and harmless
    EXPECT_EQ(readFile(saveDir / "note.txt"), "forgotten");
    // The server goes on.
    writeFile(files / "next.txt", "next");
    Recorder<SendEvent> next;
    auto h2 = push(files / "next.txt", next);
    auto second = receipts.wait(1);
    ASSERT_TRUE(second);
    second(std::nullopt);
    ASSERT_TRUE(next.waitEnd());
    EXPECT_EQ(next.endError(), std::nullopt);
}

TEST_F(DeliveryTest, AReceiptOutlivingItsLinkIsHarmless)
{
    startReceiver();
    writeFile(files / "note.txt", "late");
    Recorder<SendEvent> rec;
    auto h = push(files / "note.txt", rec);
    auto receipt = receipts.wait(0);
    ASSERT_TRUE(receipt);
    server.cancel();
    receiver.reset();
    ASSERT_TRUE(rec.waitEnd());
    EXPECT_TRUE(rec.endError()); // never confirmed: the sender must send it again
    receipt(std::nullopt);
}

TEST_F(DeliveryTest, TheItemIdTravelsWithThePush)
{
    startReceiver();
    writeFile(files / "a.txt", "a");
    struct Case {
        std::string sent;
        std::optional<std::string> reported;
    } cases[] = {
        {"item-42_A", "item-42_A"}, {std::string(64, 'z'), std::string(64, 'z')},
        {"", std::nullopt}, // none sent: received as from a sender that knows no item ids
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        Recorder<SendEvent> rec;
        auto h = push(files / "a.txt", rec, {{}, cases[i].sent});
        auto receipt = receipts.wait(i);
        ASSERT_TRUE(receipt) << cases[i].sent;
        receipt(std::nullopt);
        ASSERT_TRUE(rec.waitEnd());
        EXPECT_EQ(rec.endError(), std::nullopt) << cases[i].sent;
        EXPECT_EQ(received.events()[i].itemId, cases[i].reported) << cases[i].sent;
    }
}

TEST_F(DeliveryTest, AMalformedItemIdFailsBeforeAnythingIsSent)
{
    startReceiver();
    writeFile(files / "a.txt", "a");
    for (std::string bad : {std::string(65, 'a'), std::string("two words"), std::string("caf\xc3\xa9"),
             std::string("a/b"), std::string("x\r\nX-Evil: 1")}) {
        Recorder<SendEvent> rec;
        auto h = push(files / "a.txt", rec, {{}, bad});
        ASSERT_TRUE(rec.waitEnd());
        ASSERT_TRUE(rec.endError()) << bad;
        EXPECT_NE(rec.endError()->find("item id"), std::string::npos) << *rec.endError();
    }
    EXPECT_TRUE(listDir(saveDir.path()).empty());
}

// Progress that followed every buffer would flood the caller's event loop; the first event and the last
// always come.
TEST_F(DeliveryTest, ProgressComesAtMostAboutTenTimesASecond)
{
    receiver = loopbackLink(receiverId.path());
    auto started = startListening(*receiver, "receiver", "fp-receiver", std::nullopt, saveDir.path(), received);
    server = std::move(started.handle);
    port = started.port;
    ASSERT_NE(port, 0);
    writeFile(files / "big.bin", "");
    fs::resize_file(files / "big.bin", 96ull << 20);
    auto offer = prepareOfferAndWait(*receiver, files / "big.bin").offer.value();

    // Progress events, and the tenths of a second the transfer took (begun, so rounded up).
    auto check = [](const char *what, auto events, auto elapsed) {
        ASSERT_FALSE(events.empty()) << what;
        EXPECT_FALSE(events.front().done) << what;
        EXPECT_TRUE(events.back().done) << what;
        auto progress = std::count_if(events.begin(), events.end(), [](auto &e) { return !e.done; });
        auto tenths = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() / 100 + 1;
        EXPECT_LE(progress, tenths + 1) << what << ": " << progress << " events in " << tenths << " tenths";
    };

    Recorder<SendEvent> sent;
    auto t0 = std::chrono::steady_clock::now();
    auto h = push(files / "big.bin", sent);
    ASSERT_TRUE(sent.waitEnd());
    check("push", sent.events(), std::chrono::steady_clock::now() - t0);
    EXPECT_EQ(sent.endError(), std::nullopt);

    Recorder<DownloadEvent> fetched;
    t0 = std::chrono::steady_clock::now();
    auto d = sender->downloadFile("127.0.0.1", port, offer.id, offer.token, offer.size, offer.sha256,
        files / "copy.bin", fetched.onEvent(), fetched.onEnd());
    ASSERT_TRUE(fetched.waitEnd());
    check("download", fetched.events(), std::chrono::steady_clock::now() - t0);
    EXPECT_EQ(fetched.endError(), std::nullopt);
}

} // namespace
} // namespace kivo::native::test
