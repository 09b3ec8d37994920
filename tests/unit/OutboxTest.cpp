// The outbox: durable delivery records per item and device, each device's order, retries, offers, restarts.

#include "LinkFixture.h"

#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace kivo::state;
using namespace kivo::test;
using kivo::data::DeliveryState;
namespace native = kivo::native;

namespace {

const QString tablet = u"fp-tablet"_s;

class Outbox : public LinkControllers {
protected:
    std::int64_t notes = store->createChannel(u"Notes"_s);
    std::unique_ptr<OutboxController> outbox = start();

    // What start-up makes; a second one over the same database is what the next run of the program makes.
    std::unique_ptr<OutboxController> start()
    {
        return std::make_unique<OutboxController>(
            *opened.db, *store, devices, discovery, link, transfers, [this] { return now; });
    }

    std::int64_t text(const QString &body, const QStringList &devices)
    {
        const std::int64_t id = store->addOutgoingText(notes, body);
        outbox->enqueueText(id, u"Notes"_s, devices);
        drainEvents();
        return id;
    }
    std::int64_t file(const QString &name, const QStringList &devices, const QSet<QString> &inReach = {})
    {
        const std::int64_t id = store->addOutgoingFiles(notes, {folder.write(name, "data")}, false).front();
        outbox->enqueueFile(id, u"Notes"_s, devices, inReach);
        drainEvents();
        return id;
    }
    // Each of the message's deliveries as "device state".
    QStringList states(std::int64_t messageId)
    {
        QStringList out;
        for (const kivo::data::Delivery &d : outbox->deliveries(messageId)) {
            const char *state = d.state == DeliveryState::queued ? "queued"
                : d.state == DeliveryState::inFlight             ? "in flight"
                : d.state == DeliveryState::delivered            ? "delivered"
                                                                 : "failed";
            out.append(d.device + u' ' + QLatin1String(state));
        }
        return out;
    }
    // What was pushed to the device at the address, as payload texts and file names.
    std::vector<std::string> pushedTo(const std::string &host)
    {
        std::vector<std::string> out;
        for (const auto &push : fake.pushes) {
            if (push.host != host)
                continue;
            const QString name = QString::fromStdString(push.path).section(u'/', -1);
            out.push_back(ChatStore::isTextTransfer(name) ? push.content.toStdString() : name.toStdString());
        }
        return out;
    }
    void pairTablet()
    {
        devices.upsert(tablet, u"Tablet"_s);
        devices.pinCertificate(tablet, u"cert-tablet"_s);
    }
};

TEST_F(Outbox, AQueuedTextWaitsForEachDeviceAndRecordsWhenItArrived)
{
    pairPhone();
    pairTablet();
    const std::int64_t id = text(u"  hello  "_s, {phone, tablet});
    EXPECT_TRUE(fake.pushes.empty());
    EXPECT_EQ(states(id), (QStringList {u"fp-phone queued"_s, u"fp-tablet queued"_s}));

    now += 1000;
    hear(phone.toStdString());
    ASSERT_EQ(fake.payloads().size(), 1u);
    const auto sent = nlohmann::json::parse(fake.payloads()[0].toStdString());
    EXPECT_EQ(sent["text"], "hello");
    EXPECT_EQ(sent["channel"], "Notes");
    EXPECT_EQ(fake.pushes[0].pin, phoneCert) << "only to the certificate pinned at pairing";
    EXPECT_EQ(states(id), (QStringList {u"fp-phone delivered"_s, u"fp-tablet queued"_s}));
    EXPECT_EQ(outbox->deliveries(id).front().deliveredAtMs, now);
    EXPECT_EQ(outbox->pendingCount(), 1);

    hear(tablet.toStdString(), "10.1.0.3");
    EXPECT_EQ(states(id), (QStringList {u"fp-phone delivered"_s, u"fp-tablet delivered"_s}));
    const auto second = nlohmann::json::parse(fake.payloads()[1].toStdString());
    EXPECT_EQ(second["item"], sent["item"]) << "one item, one id, whichever device gets it";
    EXPECT_EQ(outbox->pendingCount(), 0);
}

// Nothing the user sent is lost to a restart: the records are the queue, and what was in flight goes again.
TEST_F(Outbox, WhatWaitsOrWasInFlightGoesAfterARestartInTheSameOrder)
{
    pairPhone();
    const std::int64_t first = text(u"one"_s, {phone});
    const std::int64_t document = file(u"report.pdf"_s, {phone});
    const std::int64_t last = text(u"two"_s, {phone});
    fake.holdPushes = true;
    hear(phone.toStdString());
    ASSERT_EQ(fake.pushes.size(), 1u);
    EXPECT_EQ(states(first), QStringList {u"fp-phone in flight"_s});

    // The process ends with the push under way; the next one starts on the same database.
    outbox.reset();
    fake.holdPushes = false;
    outbox = start();
    drainEvents();
    fake.pushes.front().finish(std::nullopt); // the first run's push ends with nobody left to hear it
    drainEvents();
    const std::vector<std::string> toPhone = pushedTo("10.1.0.2");
    ASSERT_EQ(toPhone.size(), 4u) << "the first again, then the rest";
    EXPECT_THAT(toPhone[1], testing::HasSubstr(R"("text":"one")"));
    EXPECT_THAT(toPhone[2], testing::HasSubstr(R"("type":"offer")"));
    EXPECT_THAT(toPhone[3], testing::HasSubstr(R"("text":"two")"));
    EXPECT_EQ(nlohmann::json::parse(toPhone[0])["item"], nlohmann::json::parse(toPhone[1])["item"])
        << "sent again under the same id, so that the phone stores it once";
    for (const std::int64_t id : {first, document, last})
        EXPECT_EQ(states(id), QStringList {u"fp-phone delivered"_s});
}

TEST_F(Outbox, PicturesArePushedOtherFilesOfferedOnceAndVanishedFilesFail)
{
    pairPhone();
    pairTablet();
    const std::int64_t picture = file(u"holiday.JPG"_s, {phone});
    const std::int64_t document = file(u"report.pdf"_s, {phone, tablet});
    const std::int64_t vanished = file(u"gone.pdf"_s, {phone});
    QFile::remove(*store->localPathForMessage(vanished));
    hear(phone.toStdString());
    hear(tablet.toStdString(), "10.1.0.3");

    const std::vector<std::string> toPhone = pushedTo("10.1.0.2");
    ASSERT_EQ(toPhone.size(), 3u);
    EXPECT_THAT(toPhone[0], testing::HasSubstr(R"("type":"file","channel":"Notes")"));
    EXPECT_EQ(toPhone[1], "holiday.JPG");
    EXPECT_THAT(toPhone[2], testing::HasSubstr(R"("type":"offer","channel":"Notes")"));
    EXPECT_EQ(fake.offersPrepared, 1) << "one offer serves every device";
    EXPECT_EQ(states(picture), QStringList {u"fp-phone delivered"_s});
    EXPECT_EQ(states(document), (QStringList {u"fp-phone delivered"_s, u"fp-tablet delivered"_s}));
    EXPECT_EQ(states(vanished), QStringList {u"fp-phone failed"_s});
    EXPECT_EQ(outbox->deliveries(vanished).front().lastError, u"the file is gone"_s);
    EXPECT_EQ(outbox->pendingCount(), 0);

    // The user puts the file back and retries.
    folder.write(u"gone.pdf"_s, "back");
    EXPECT_TRUE(outbox->retry(outbox->deliveries(vanished).front().id));
    drainEvents();
    EXPECT_EQ(states(vanished), QStringList {u"fp-phone delivered"_s});
    EXPECT_FALSE(outbox->retry(outbox->deliveries(vanished).front().id)) << "only a failed delivery is retried";
}

TEST_F(Outbox, AFileForADeviceInReachIsPushedAndBecomesAnOfferWhenThePushFails)
{
    pairPhone();
    hear(phone.toStdString());
    fake.pushOutcome = [](const auto &push) {
        return QString::fromStdString(push.path).endsWith(u".pdf"_s) ? std::optional<std::string>("connection reset")
                                                                     : std::nullopt;
    };
    const std::int64_t document = file(u"report.pdf"_s, {phone}, {phone});
    EXPECT_EQ(pushedTo("10.1.0.2").at(1), "report.pdf") << "pushed whole while in reach";
    EXPECT_EQ(states(document), QStringList {u"fp-phone queued"_s});
    EXPECT_EQ(outbox->deliveries(document).front().lastError, u"connection reset"_s);
    EXPECT_EQ(outbox->deliveries(document).front().attempts, 1);

    fake.pushOutcome = nullptr;
    for (int waited = 0; outbox->pendingCount() > 0 && waited < 100; ++waited)
        QTest::qWait(20);
    EXPECT_THAT(pushedTo("10.1.0.2").back(), testing::HasSubstr(R"("type":"offer")"))
        << "the retry offers it, so that the phone can resume instead of starting over";
    EXPECT_EQ(states(document), QStringList {u"fp-phone delivered"_s});
}

TEST_F(Outbox, AnOfferTooOldForADeviceThatComesBackLateIsPreparedAgain)
{
    pairPhone();
    pairTablet();
    file(u"report.pdf"_s, {phone, tablet});
    hear(phone.toStdString());
    ASSERT_EQ(fake.offersPrepared, 1);

    // The tablet is away for most of the week the link keeps an offer.
    ASSERT_EQ(outbox->offerReuseMs(), 6LL * 24 * 3600 * 1000);
    now += outbox->offerReuseMs() + 1;
    hear(tablet.toStdString(), "10.1.0.3");
    EXPECT_EQ(fake.offersPrepared, 2);
    ASSERT_EQ(fake.payloads().size(), 2U);
    EXPECT_THAT(fake.payloads()[1].toStdString(), testing::HasSubstr(R"("id":"offer-2")"));
    EXPECT_EQ(outbox->pendingCount(), 0);
}

// A device that was just announced may not listen yet: its first sends fail, and what it gets afterwards must still
// come in the order it was sent, without waiting for the next change of the device list. Other devices do not wait
// for it.
TEST_F(Outbox, AFailedDeliveryIsRetriedAfterAGrowingDelayAndKeepsEachDevicesOrder)
{
    pairPhone();
    pairTablet();
    text(u"one"_s, {phone, tablet});
    text(u"two"_s, {phone});
    file(u"report.pdf"_s, {phone});
    text(u"three"_s, {phone});
    int refusals = 1;
    fake.pushOutcome = [&refusals](const auto &push) {
        return push.host == "10.1.0.2" && refusals-- > 0 ? std::optional<std::string>("connection refused")
                                                         : std::nullopt;
    };
    hear(tablet.toStdString(), "10.1.0.3");
    hear(phone.toStdString());
    EXPECT_EQ(fake.pushes.size(), 2u) << "after the phone's first failure it gets nothing more for now";
    EXPECT_EQ(outbox->retryInMs(phone), OutboxController::firstRetryMs);

    // No change of the device list: the retry alone delivers the rest, in the order it was sent.
    for (int waited = 0; outbox->pendingCount() > 0 && waited < 100; ++waited)
        QTest::qWait(50);
    const std::vector<std::string> toPhone = pushedTo("10.1.0.2");
    ASSERT_EQ(toPhone.size(), 5u);
    EXPECT_THAT(toPhone[0], testing::HasSubstr(R"("text":"one")")) << "refused";
    EXPECT_THAT(toPhone[1], testing::HasSubstr(R"("text":"one")"));
    EXPECT_THAT(toPhone[2], testing::HasSubstr(R"("text":"two")"));
    EXPECT_THAT(toPhone[3], testing::HasSubstr(R"("type":"offer")"));
    EXPECT_THAT(toPhone[4], testing::HasSubstr(R"("text":"three")"));

    // A device that keeps failing is tried less and less often, but never less than twice a minute.
    fake.pushOutcome = [](const auto &) { return std::optional<std::string>("connection refused"); };
    text(u"four"_s, {phone});
    std::vector<int> retryDelays {outbox->retryInMs(phone).value_or(-1)};
    for (int round = 0; round < 8; ++round) {
        outbox->retryNow(phone); // what the retry does when its time comes
        drainEvents();
        retryDelays.push_back(outbox->retryInMs(phone).value_or(-1));
    }
    EXPECT_THAT(retryDelays, testing::ElementsAre(250, 500, 1000, 2000, 4000, 8000, 16000, 30000, 30000));
}

TEST_F(Outbox, DevicesThatAreNotPairedOrMustPairAgainGetNothing)
{
    const std::int64_t toStranger = text(u"hello"_s, {phone});
    hear(phone.toStdString());
    EXPECT_TRUE(fake.pushes.empty());
    EXPECT_EQ(states(toStranger), QStringList {u"fp-phone failed"_s});
    EXPECT_EQ(outbox->deliveries(toStranger).front().lastError, u"the device is no longer paired"_s);

    devices.upsert(tablet, u"Tablet"_s); // paired before pins were kept
    const std::int64_t waiting = text(u"hello"_s, {tablet});
    hear(tablet.toStdString(), "10.1.0.3");
    EXPECT_TRUE(fake.pushes.empty());
    EXPECT_EQ(states(waiting), QStringList {u"fp-tablet queued"_s}) << "it waits until the tablet pairs again";
    devices.pinCertificate(tablet, u"cert-tablet"_s);
    drainEvents();
    EXPECT_EQ(states(waiting), QStringList {u"fp-tablet delivered"_s});
}

TEST_F(Outbox, ACancelledPushFailsAndCanBeRetried)
{
    pairPhone();
    hear(phone.toStdString());
    fake.holdPushes = true;
    const std::int64_t picture = file(u"holiday.png"_s, {phone}, {phone});
    ASSERT_EQ(fake.pushes.size(), 1u) << "the announcement is held";
    fake.pushes.back().finish(std::nullopt);
    drainEvents();
    ASSERT_EQ(fake.pushes.size(), 2u);
    ASSERT_TRUE(transfers.info(picture).has_value()) << "the push shows its progress while it runs";
    EXPECT_TRUE(outbox->cancel(picture));
    drainEvents();
    EXPECT_FALSE(transfers.info(picture).has_value());
    EXPECT_EQ(states(picture), QStringList {u"fp-phone failed"_s});
    EXPECT_EQ(outbox->deliveries(picture).front().lastError, u"cancelled"_s);

    fake.holdPushes = false;
    EXPECT_TRUE(outbox->retry(outbox->deliveries(picture).front().id));
    drainEvents();
    EXPECT_EQ(states(picture), QStringList {u"fp-phone delivered"_s});
}

// A failure inside a delivery (here the database) is logged and tried again like a failed send: the device's lane is
// free again and the retry delivers.
TEST_F(Outbox, ADatabaseErrorWhileDeliveringIsLoggedOnceAndTheNextAttemptDelivers)
{
    pairPhone();
    const std::int64_t id = text(u"the secret plan"_s, {phone});
    auto other = kivo::data::Connection::open(folder.file(u"kivo.sqlite"_s));
    other.execute("CREATE TRIGGER refuse_flight BEFORE UPDATE OF state ON deliveries "
                  "BEGIN SELECT RAISE(ABORT, 'database disk image is malformed'); END");
    const LogCapture log;
    hear(phone.toStdString());
    EXPECT_TRUE(fake.pushes.empty());
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_THAT(log.lines().front(),
        testing::AllOf(testing::StartsWith("kivo.link.outbox warning: delivering to a device failed: "),
            testing::HasSubstr("database disk image is malformed")));

    other.execute("DROP TRIGGER refuse_flight");
    // The retry runs on its timer; the record turns delivered an event after the payload went out.
    for (int waited = 0; states(id) != QStringList {u"fp-phone delivered"_s} && waited < 250; ++waited)
        QTest::qWait(20);
    EXPECT_EQ(fake.payloads().size(), 1u);
    EXPECT_EQ(states(id), QStringList {u"fp-phone delivered"_s});
    EXPECT_EQ(log.lines().size(), 1u) << "a delivery that works logs nothing";
}

} // namespace
