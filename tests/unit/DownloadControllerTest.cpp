/*
 * Checks how offered files are fetched, from the recorded offer to the stored local path. An offer
 * arrives as a payload, offerRecorded gives its message id, and startOffer asks the fake link for
 * a download, which the test then moves along by calling onEvent and onEnd itself. An offer whose
 * device is away is parked until the device is heard; one that fails while the device is in reach
 * waits for a retry. The last test destroys controllers in the middle of their work. drainEvents
 * must run before results are read, since the controllers go on from the event loop.
 */
#include "LinkFixture.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace kivo::state;
using namespace kivo::test;
namespace native = kivo::native;

namespace {

TEST_F(LinkControllers, OffersDownloadWhenTheirDeviceIsOnlineAndResumeToTheSamePath)
{
    pairPhone();
    // The signal's first argument is the message id, by which the download controller knows the
    // offer from here on.
    QSignalSpy offered(server.get(), &TransferServerController::offerRecorded);
    receivePayload(R"({"type":"offer","channel":"Docs","from":"fp-phone","alias":"Phone","name":"../x/report.pdf",)"
                   R"("size":3,"sha256":"abc","id":"o1","token":"t1"})");
    ASSERT_EQ(offered.count(), 1);
    const std::int64_t messageId = offered.front().front().toLongLong();
    downloads.startOffer(messageId);
    drainEvents();
    EXPECT_TRUE(downloads.isParked(messageId)) << "the phone is not online";
    EXPECT_TRUE(fake.downloads.empty());

    // Hearing the phone is enough to start the parked download; startOffer is not called again.
    hear(phone.toStdString());
    ASSERT_EQ(fake.downloads.size(), 1u);
    const auto first = fake.downloads[0];
    // The offered name was "../x/report.pdf". Its folders are dropped, so the file lands directly
    // in the receiving folder.
    EXPECT_EQ(first.savePath, folder.file(u"Received/report.pdf"_s).toStdString());
    EXPECT_EQ(first.pin, phoneCert);
    EXPECT_EQ(first.sha256, "abc");

    // The phone leaves midway; the download is parked and resumes into the same file.
    now += 40'000;
    // After 40 seconds of silence the sweep drops the phone from the list. That has to happen
    // before the failure arrives, as the offer would otherwise wait for a timed retry instead of
    // being parked.
    discovery.sweep();
    // The link tells the result in a last event and then ends the operation, here after 1 of 3
    // bytes, with an error and no saved path.
    first.onEvent(native::DownloadEvent {1, 3, true, "connection lost", std::nullopt, phoneCert});
    first.onEnd(std::string("connection lost"));
    drainEvents();
    EXPECT_TRUE(downloads.isParked(messageId));
    hear(phone.toStdString());
    ASSERT_EQ(fake.downloads.size(), 2u);
    // The path must stay the same, or the bytes already fetched could not be continued.
    EXPECT_EQ(fake.downloads[1].savePath, first.savePath);
    fake.downloads[1].onEvent(native::DownloadEvent {3, 3, true, std::nullopt, first.savePath.string(), phoneCert});
    fake.downloads[1].onEnd(std::nullopt);
    drainEvents();
    EXPECT_EQ(store->localPathForMessage(messageId), QString::fromStdString(first.savePath.string()));
    EXPECT_FALSE(downloads.isActive(messageId));
}

TEST_F(LinkControllers, ADownloadThatCannotBeRecordedIsLoggedOnceAndTheNextAttemptWorks)
{
    pairPhone();
    hear(phone.toStdString());
    QSignalSpy offered(server.get(), &TransferServerController::offerRecorded);
    receivePayload(R"({"type":"offer","channel":"Docs","from":"fp-phone","alias":"Phone","name":"report.pdf",)"
                   R"("size":3,"sha256":"abc","id":"o1","token":"token-7f3a9c"})");
    ASSERT_EQ(offered.count(), 1);
    const std::int64_t messageId = offered.front().front().toLongLong();
    // The store's own file, changed behind its back: recording the download fails until the trigger goes.
    auto db = kivo::data::Connection::open(folder.file(u"kivo.sqlite"_s));
    // SQLite runs the trigger for any connection, so the store's own update of local_path is
    // aborted with this text.
    db.execute("CREATE TRIGGER refuse_downloads BEFORE UPDATE OF local_path ON attachments "
               "BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
    // Plays a complete download of 3 bytes. The link reports success, so a failure after this
    // comes from the recording.
    const auto finishDownload = [this](std::size_t index) {
        const auto &download = fake.downloads.at(index);
        download.onEvent(native::DownloadEvent {3, 3, true, std::nullopt, download.savePath.string(), phoneCert});
        download.onEnd(std::nullopt);
        drainEvents();
    };

    // Capturing starts after the setup, so the line counts below concern the downloads alone.
    const LogCapture log;
    downloads.startOffer(messageId);
    drainEvents();
    ASSERT_EQ(fake.downloads.size(), 1u);
    finishDownload(0);
    EXPECT_FALSE(downloads.isActive(messageId)) << "the failed download released its offer";
    EXPECT_EQ(store->localPathForMessage(messageId), std::nullopt);
    ASSERT_EQ(log.lines().size(), 1u);
    // The warning must give the database's reason, but never the offer's token, which the payload
    // above made easy to recognise.
    EXPECT_THAT(log.lines()[0],
        testing::AllOf(testing::StartsWith("kivo.link.download warning: download failed: "),
            testing::HasSubstr("disk is full"), testing::Not(testing::HasSubstr("token-7f3a9c"))));

    db.execute("DROP TRIGGER refuse_downloads");
    // This works because the failed attempt let go of its offer; an offer still held as active
    // could not be started again.
    downloads.startOffer(messageId);
    drainEvents();
    ASSERT_EQ(fake.downloads.size(), 2u);
    EXPECT_EQ(fake.downloads[1].savePath, fake.downloads[0].savePath);
    finishDownload(1);
    EXPECT_EQ(store->localPathForMessage(messageId), QString::fromStdString(fake.downloads[1].savePath.string()));
    EXPECT_EQ(log.lines().size(), 1u) << "a download that works logs nothing";
}

TEST_F(LinkControllers, OffersOfOneNameStartedTogetherAreSavedUnderDifferentNames)
{
    pairPhone();
    hear(phone.toStdString());
    QSignalSpy offered(server.get(), &TransferServerController::offerRecorded);
    // The offers differ in their id, so they are two messages although name, size and hash are
    // equal.
    for (const QByteArray id : {"o1", "o2"})
        receivePayload(R"({"type":"offer","channel":"Docs","from":"fp-phone","alias":"Phone","name":"report.pdf",)"
                       R"("size":3,"sha256":"abc","id":")"
            + id + R"(","token":"t1"})");
    ASSERT_EQ(offered.count(), 2);
    // Neither file exists yet when the second name is chosen.
    for (const auto &signal : offered)
        downloads.startOffer(signal.front().toLongLong());
    drainEvents();
    ASSERT_EQ(fake.downloads.size(), 2u);
    // A look at the disk would find report.pdf free both times. The second offer gets "report
    // (1).pdf" because the name chosen for the first is already taken into account.
    EXPECT_EQ(fake.downloads[0].savePath, folder.file(u"Received/report.pdf"_s).toStdString());
    EXPECT_EQ(fake.downloads[1].savePath, folder.file(u"Received/report (1).pdf"_s).toStdString());
    for (const auto &download : fake.downloads)
        download.onEnd(std::string("connection lost"));
    drainEvents();
}

// Offers are never given up: a download that failed while its device stayed in reach is tried again
// after a growing delay, and an offer left pending by a run that stopped is taken up at the next start,
// resuming the partial file of the run before, or recorded when that run had fetched it whole.
TEST_F(LinkControllers, PendingOffersAreRetriedAndTakenUpAgainAfterARestart)
{
    pairPhone();
    hear(phone.toStdString());
    QSignalSpy offered(server.get(), &TransferServerController::offerRecorded);
    receivePayload(R"({"type":"offer","channel":"Docs","from":"fp-phone","alias":"Phone","name":"report.pdf",)"
                   R"("size":3,"sha256":"abc","id":"o1","token":"t1"})");
    ASSERT_EQ(offered.count(), 1);
    const std::int64_t id = offered.front().front().toLongLong();
    // Ends a download with a reason but no last event, as when the link gives up by itself.
    const auto fail = [this](std::size_t index) {
        fake.downloads.at(index).onEnd(std::string("timed out"));
        drainEvents();
    };
    downloads.startOffer(id);
    drainEvents();
    ASSERT_EQ(fake.downloads.size(), 1u);
    const auto savePath = fake.downloads[0].savePath;
    fail(0);
    // The delay doubles with each failure in a row: firstRetryMs after the first, twice that after
    // the second.
    EXPECT_EQ(downloads.retryInMs(id), DownloadController::firstRetryMs) << "the phone is still in reach";
    downloads.startOffer(id); // what the retry does when its time comes
    drainEvents();
    ASSERT_EQ(fake.downloads.size(), 2u);
    EXPECT_EQ(downloads.retryInMs(id), std::nullopt) << "running, not waiting";
    fail(1);
    EXPECT_EQ(downloads.retryInMs(id), 2 * DownloadController::firstRetryMs);
    downloads.startOffer(id);
    drainEvents();
    ASSERT_EQ(fake.downloads.size(), 3u);
    // The last field, true here, marks the offer as gone for good. That is what stops the retries,
    // not the wording of the error.
    fake.downloads[2].onEvent(native::DownloadEvent {
        0, 3, true, "offer no longer available on the offering device (410)", std::nullopt, phoneCert, true});
    fail(2);
    EXPECT_EQ(downloads.retryInMs(id), std::nullopt) << "an offer its device no longer has is not asked for again";
    EXPECT_FALSE(downloads.isParked(id));

    // The next run finds the offer still pending and the partial file of this one.
    folder.write(u"Received/report.pdf.part"_s, "r");
    {
        DownloadController restarted {*store, devices, discovery, link, folder.file(u"Received"_s), transfers};
        // The offer is read back from the store, where it is still pending: the answer that it was
        // gone ended the retries of the earlier controller, but a new run asks once more.
        restarted.resumePending();
        drainEvents();
        ASSERT_EQ(fake.downloads.size(), 4u);
        EXPECT_EQ(fake.downloads[3].savePath, savePath) << "the partial file is resumed, not a new name";
        // The offer has to stay pending for the second restart below, so this attempt fails as
        // well.
        fail(3);
    }

    // A run stopped between the link's rename and the recording left the whole file: it is recorded as it is.
    QFile::remove(folder.file(u"Received/report.pdf.part"_s));
    // The whole file under its final name, with no partial file beside it, is 3 bytes long, as the
    // offer says.
    folder.write(u"Received/report.pdf"_s, "pdf");
    DownloadController restarted {*store, devices, discovery, link, folder.file(u"Received"_s), transfers};
    restarted.resumePending();
    drainEvents();
    // The count is unchanged, so the path below was recorded without fetching the file again.
    EXPECT_EQ(fake.downloads.size(), 4u);
    EXPECT_EQ(store->localPathForMessage(id), QString::fromStdString(savePath.string()));
}

// A controller destroyed while the link works for it is never resumed when the work ends: each case
// would otherwise go on into freed memory, which AddressSanitizer reports.
TEST_F(LinkControllers, ControllersDestroyedMidOperationAreNotResumed)
{
    // Holds the pairing retry until a case opens it. It is declared before the cases and
    // controllers that refer to it, so it outlives them.
    Gate retryWait;
    struct Case {
        const char *name;
        // Starts an operation the link holds on to, for a controller of the case's own.
        std::function<std::unique_ptr<QObject>()> start;
        // Lets that operation end.
        std::function<void()> finish;
    };
    pairPhone();
    hear(phone.toStdString());
    hear("fp-tablet", "10.1.0.3");
    // Set by the first case and read after the loop, so it has to live outside both.
    std::int64_t offerId = 0;
    const std::vector<Case> cases {
        {"a download",
            [&] {
                // The case needs a controller of its own, since the fixture's downloads lives
                // until the test ends and could not be destroyed in the middle.
                auto controller = std::make_unique<DownloadController>(
                    *store, devices, discovery, link, folder.file(u"Received"_s), transfers);
                QSignalSpy offered(server.get(), &TransferServerController::offerRecorded);
                receivePayload(R"({"type":"offer","channel":"Docs","from":"fp-phone","alias":"Phone",)"
                               R"("name":"a.pdf","size":3,"sha256":"abc","id":"o1","token":"t1"})");
                offerId = offered.front().front().toLongLong();
                controller->startOffer(offerId);
                return controller;
            },
            [&] {
                const auto &download = fake.downloads.back();
                // Progress, success and end all arrive after the controller is gone, so each of
                // these callbacks has to notice that by itself.
                download.onEvent(native::DownloadEvent {1, 3, false, std::nullopt, std::nullopt, phoneCert});
                download.onEvent(
                    native::DownloadEvent {3, 3, true, std::nullopt, download.savePath.string(), phoneCert});
                download.onEnd(std::nullopt);
            }},
        {"an outbox delivery",
            [&] {
                auto controller = std::make_unique<OutboxController>(
                    *opened.db, *store, devices, discovery, link, transfers, [this] { return now; });
                // The push stays in flight while this is set, which keeps the delivery waiting for
                // the link.
                fake.holdPushes = true;
                const auto notes = store->createChannel(u"Notes"_s);
                controller->enqueueText(store->addOutgoingText(notes, u"hello"_s), u"Notes"_s, {phone});
                return controller;
            },
            [&] {
                fake.holdPushes = false;
                // The held push ends with success, after which a living controller would go on to
                // mark the message as delivered.
                fake.pushes.back().finish(std::nullopt);
            }},
        {"a pairing answer waiting to retry",
            [&] {
                // The waiting function is handed in, so the pause between two attempts lasts until
                // the gate opens instead of a real delay.
                auto controller = std::make_unique<PairingController>(devices, discovery, *settings, link,
                    folder.path(), [&retryWait](std::chrono::milliseconds) { return passThrough(retryWait); });
                // The first push has to fail, as otherwise the controller would never come to wait
                // for a retry.
                fake.pushOutcome = [](const auto &) { return std::optional<std::string>("unreachable"); };
                controller->accept(
                    {phone, u"Phone"_s, std::nullopt, u"10.1.0.2"_s, 47820, QString::fromStdString(phoneCert)});
                return controller;
            },
            [&] {
                // Pushes work again before the gate opens, so a controller that wrongly went on
                // would show up as one more push.
                fake.pushOutcome = nullptr;
                retryWait.open();
            }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto controller = c.start();
        // Lets the operation reach the point where it is held. The counts are taken after that, so
        // they include what was rightly started.
        drainEvents();
        const std::size_t pushes = fake.pushes.size();
        const std::size_t downloadsStarted = fake.downloads.size();
        // The order is the point of the test: the controller goes first, then its operation ends,
        // and draining runs whatever would still be resumed.
        controller.reset();
        c.finish();
        drainEvents();
        EXPECT_EQ(fake.pushes.size(), pushes) << "nothing went on after the controller was gone";
        EXPECT_EQ(fake.downloads.size(), downloadsStarted);
    }
    // The download itself reported success, so a path in the store could only come from a
    // controller that went on after its end.
    EXPECT_EQ(store->localPathForMessage(offerId), std::nullopt) << "the dead controller recorded nothing";
}

} // namespace
