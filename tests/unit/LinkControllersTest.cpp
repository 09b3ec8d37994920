// The LAN controllers against a link library that records instead of sending.

#include "data/Sqlite.h"
#include "state/link/DiscoveryController.h"
#include "state/link/DownloadController.h"
#include "state/link/OutboxController.h"
#include "state/link/PairingController.h"
#include "state/link/TransferServerController.h"
#include "state/store/AppSettingsStore.h"
#include "state/store/ChatStore.h"
#include "support/FakeNativeLink.h"
#include "support/TestFolder.h"

#include <QSignalSpy>

#include <QTest>
#include <nlohmann/json.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace kivo::state;
using kivo::test::drainEvents;
namespace native = kivo::native;

namespace {

// Tests also spell this id out as "from":"fp-phone" inside raw JSON payloads, so a change here has
// to be carried into those strings as well.
const QString phone = u"fp-phone"_s;
// The certificate receive() and receivePayload() report by default and pairPhone() pins. A payload
// sent without a second argument therefore counts as the paired phone's own once pairPhone() has
// run.
const std::string phoneCert = "cert-phone";

// Fields are filled by position, so a reordering of native::LanDevice has to be followed here.
// Port 47820 is the one the add-by-address test expects when the user types no port.
native::LanDevice device(const std::string &fingerprint, const std::string &ip, const std::string &alias = "Phone")
{
    return native::LanDevice {ip, alias, "2.1", 47820, true, fingerprint, std::nullopt, std::nullopt, false};
}

// What the application logs under its own categories while this exists, as "<category> <level>: <text>".
class LogCapture {
public:
    // The handler is installed while the members are being initialised, and s_current is set last,
    // in the body. A message that arrives in between finds a null pointer and is ignored instead
    // of reaching m_lines before it exists.
    LogCapture() : m_previous(qInstallMessageHandler(&LogCapture::handle)) { s_current = this; }
    // The pointer is cleared before the old handler returns, so a late message cannot reach a
    // capture that is going away. Only one capture may live at a time: destroying a nested one
    // would leave the outer one recording nothing.
    ~LogCapture()
    {
        s_current = nullptr;
        qInstallMessageHandler(m_previous);
    }
    // A reference to the live list, so a test can look again after a further step and see whether
    // lines were added.
    const std::vector<std::string> &lines() const { return m_lines; }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        // A context without a category carries a null pointer, from which a std::string must not
        // be built.
        const std::string category = context.category ? context.category : "";
        // Messages of Qt and other libraries are left out, so tests can compare the whole list of
        // lines exactly.
        if (s_current && category.starts_with("kivo.")) {
            // Critical and fatal messages both end up as "critical". A warning in the outbox
            // category reads "kivo.link.outbox warning: outbox flush failed: ...".
            const char *level = type == QtDebugMsg ? "debug"
                : type == QtInfoMsg                ? "info"
                : type == QtWarningMsg             ? "warning"
                                                   : "critical";
            s_current->m_lines.push_back(category + ' ' + level + ": " + message.toStdString());
        }
        // Messages of all categories are passed on, recorded or not, so a capture does not hide
        // them from the test output. The earlier handler may be null and is checked first.
        if (s_current && s_current->m_previous)
            s_current->m_previous(type, context, message);
    }

    // qInstallMessageHandler takes a plain function pointer with no room for user data, so the
    // static handler finds its object through this.
    static inline LogCapture *s_current = nullptr;
    QtMessageHandler m_previous;
    std::vector<std::string> m_lines;
};

// A wait that ends when the test opens it.
class Gate {
public:
    // What a coroutine awaits; it may be copied on the way, so it refers to the gate.
    struct Wait {
        // Not owned: the gate has to outlive each coroutine that waits on it.
        Gate *gate;
        // Waiting suspends even if the gate was opened before, because an opening is not
        // remembered.
        bool await_ready() const noexcept { return false; }
        // There is room for one waiter. A second one would overwrite the first handle, and the
        // first coroutine would then never be resumed by this gate.
        void await_suspend(std::coroutine_handle<> waiter) const noexcept { gate->m_waiter = waiter; }
        void await_resume() const noexcept { }
    };
    Wait wait() { return {this}; }
    // Resumes the waiter on the caller's stack, so its code has run up to its next suspension or
    // its end when this returns. With no waiter the test fails and nothing is resumed.
    void open()
    {
        ASSERT_TRUE(m_waiter) << "nothing waits";
        // The handle is cleared before the coroutine runs on, because that coroutine may wait on
        // the same gate again. Clearing it afterwards would wipe out the new handle.
        std::exchange(m_waiter, nullptr).resume();
    }

private:
    std::coroutine_handle<> m_waiter;
};

// PairingController takes its delay as a function returning a QCoro::Task, so the gate's awaitable
// is wrapped in one. The gate is held by reference across the suspension and must outlive the
// task.
QCoro::Task<> passThrough(Gate &gate) { co_await gate.wait(); }

// Real controllers share one fake link, one database folder and one hand-moved clock. Members are
// built in the order they are declared, and later ones are given earlier ones: pairing needs
// store, discovery and settings, and the server needs pairing. Moving a member up can hand out
// something not yet constructed.
class LinkControllers : public testing::Test {
protected:
    // Milliseconds. The controllers' clock functions read this member when called, so a test moves
    // time by adding to it, and no time passes otherwise.
    std::int64_t now = 1'800'000'000'000;
    kivo::test::TestFolder folder;
    kivo::test::FakeNativeLink fake;
    LanLink link {fake};
    std::unique_ptr<ChatStore> store = ChatStore::open(folder.path(), [this] { return now; });
    std::unique_ptr<AppSettingsStore> settings = AppSettingsStore::open(folder.path());
    LanIdentity me {u"Desk"_s, u"fp-me"_s, u"Windows PC"_s, 47820, false};
    // The pin is looked up in the store at the moment discovery asks, so a device paired by a test
    // after construction is treated as paired from then on.
    DiscoveryController discovery {link, me, [this] { return now; },
        [this](const QString &fingerprint) { return store->pairingPin(fingerprint); }};
    // Each wait the pairing controller asks for, in order. It is declared before pairing, whose
    // delay function appends to it.
    std::vector<std::chrono::milliseconds> delays;
    // The delay function notes the requested time and finishes at once, so a series of retries
    // runs through in one drainEvents() while its spacing can still be checked.
    PairingController pairing {*store, discovery, *settings, link, folder.path(),
        [this](std::chrono::milliseconds d) -> QCoro::Task<> {
            delays.push_back(d);
            co_return;
        },
        [this] { return now; }};
    // The receiving server and the downloads use the same Received folder, so a pushed file and a
    // downloaded one can compete for a name there.
    std::unique_ptr<TransferServerController> server = TransferServerController::create(
        *settings, *store, pairing, link, folder.file(u"Received"_s), [this] { return now; });
    // How many of the outbox's next certificate lookups throw. It counts down with each failure,
    // so 1 breaks a single flush and lets the following one through.
    int pinLookupFailures = 0;
    // The outbox asks for the certificate through this callback, which makes it the place to let a
    // database error surface in the middle of a flush.
    OutboxController outbox {discovery, link,
        [this](const QString &fp) {
            if (pinLookupFailures > 0) {
                --pinLookupFailures;
                // The outbox test compares the logged line with this text word for word.
                throw kivo::data::DatabaseError("database disk image is malformed");
            }
            return store->pinnedCertificate(fp);
        },
        [this] { return now; }};
    DownloadController downloads {*store, discovery, link, folder.file(u"Received"_s)};

    // Draining lets the work begun by both starts finish, so counters a test reads at its
    // beginning already contain it. Tests that count scans or announcements therefore compare with
    // a value taken first.
    void SetUp() override
    {
        discovery.start();
        server->start();
        drainEvents();
    }
    // Delivers one announcement and everything it sets off: when hear() returns, queued texts for
    // the device have been tried and parked downloads have started.
    void hear(const std::string &fingerprint, const std::string &ip = "10.1.0.2")
    {
        fake.discoveryDevice(device(fingerprint, ip));
        drainEvents();
    }
    // Both rows are needed. A device that is paired but has no certificate pinned has to pair
    // again before its content counts, as a later test checks.
    void pairPhone()
    {
        store->upsertPairedDevice(phone, u"Phone"_s);
        store->pinCertificate(phone, QString::fromStdString(phoneCert));
    }
    // A file pushed to this device, as the receiving server reports it.
    void receive(const QString &name, const QByteArray &content, const std::string &cert = phoneCert)
    {
        // The file is written before it is reported, because the receiving code works on a file
        // already on disk. The reported size is taken from the same content, so the two agree.
        const QString path = folder.write(u"Received/"_s + name, content);
        fake.serverFile(native::ReceivedFile {
            path.toStdString(), name.toStdString(), std::uint64_t(content.size()), std::nullopt, cert});
        drainEvents();
    }
    void receivePayload(const QByteArray &json, const std::string &cert = phoneCert)
    {
        // The special file name is what marks a transfer as a message between the applications.
        // The same JSON under another name would be an ordinary file.
        receive(ChatStore::textTransferFileName(), json, cert);
    }
    QStringList fingerprints()
    {
        // The order of the list is kept, since sorting is one of the things tested with it.
        QStringList out;
        for (const LanDevice &d : discovery.devices())
            out.append(d.fingerprint);
        return out;
    }
};

// --- Discovery ---

TEST_F(LinkControllers, DiscoveryListsOthersNewestFirstThenByAlias)
{
    // This device's own id and an id of blanks alone are both announced and must both be missing
    // from the list.
    fake.discoveryDevice(device("fp-me", "10.1.0.1"));
    fake.discoveryDevice(device("  ", "10.1.0.9"));
    fake.discoveryDevice(device("fp-b", "10.1.0.3", "bravo"));
    fake.discoveryDevice(device("fp-a", "10.1.0.4", "Alpha"));
    drainEvents();
    // fp-c is heard one second after the others and so comes first. Alpha and bravo share a time
    // and are ordered by alias, although bravo was announced before Alpha.
    now += 1000;
    fake.discoveryDevice(device("fp-c", "10.1.0.5", "charlie"));
    drainEvents();
    EXPECT_EQ(fingerprints(), (QStringList {u"fp-c"_s, u"fp-a"_s, u"fp-b"_s}));
}

TEST_F(LinkControllers, ScannedAddressesAreNotReplacedByStreamAddresses)
{
    fake.scanDevice(device("fp-a", "10.1.0.4"));
    fake.discoveryDevice(device("fp-a", "172.16.0.4"));
    drainEvents();
    EXPECT_EQ(discovery.devices().front().ip, u"10.1.0.4"_s);
    fake.scanDevice(device("fp-a", "10.1.0.77"));
    drainEvents();
    EXPECT_EQ(discovery.devices().front().ip, u"10.1.0.77"_s);

    // Merging a peer whose address is blank must add nothing, as there would be nowhere to reach
    // it.
    discovery.mergeKnownPeer(u"Phone"_s, phone, u"  "_s, 47820);
    EXPECT_FALSE(fingerprints().contains(phone));
}

// The device is heard once. The sweep 30,000 ms later keeps it and the one at 35,000 ms removes
// it, so the limit itself still counts as alive.
TEST_F(LinkControllers, SilentDevicesExpireAfterThirtySecondsAndSweepsAnnounceAndScan)
{
    hear("fp-a");
    // Starting discovery has its own effects on these counters, so the test measures from here.
    const int scansBefore = fake.scans;
    const std::size_t announcedBefore = fake.announced.size();
    now += 30'000;
    discovery.sweep();
    EXPECT_EQ(fingerprints(), QStringList {u"fp-a"_s}) << "exactly 30 s is not yet expired";
    QSignalSpy changed(&discovery, &DiscoveryController::changed);
    now += 5'000;
    discovery.sweep();
    EXPECT_TRUE(fingerprints().isEmpty());
    EXPECT_EQ(changed.count(), 1);
    // The third sweep finds an empty list. It must still announce but has no change to report.
    discovery.sweep();
    EXPECT_EQ(changed.count(), 1) << "a sweep that removes nothing stays quiet";
    drainEvents();
    // Three sweeps ran, and each announced once. Of the three, the second one scanned, which gives
    // the single extra scan below.
    EXPECT_EQ(fake.announced.size(), announcedBefore + 3);
    EXPECT_EQ(fake.scans, scansBefore + 1) << "every second sweep scans";
}

// Anyone on the network can announce a paired device's id from another address. The device is listed
// only where it proved its pinned certificate, and announcements from elsewhere do not keep it alive.
TEST_F(LinkControllers, AnnouncementsFromElsewhereNeverMoveAPairedDeviceNorKeepItListed)
{
    pairPhone();
    fake.certificateAt = [](const std::string &host) { return host == "10.6.6.6" ? "cert-attacker" : phoneCert; };
    hear(phone.toStdString(), "10.1.0.2");
    ASSERT_EQ(discovery.devices().size(), 1);
    QSignalSpy changed(&discovery, &DiscoveryController::changed);
    // 50 rounds of an announcement and a scan result make 100 sightings at the wrong address. The
    // clock stands still, so the first failed probe holds back the rest and one probe is expected.
    for (int i = 0; i < 50; ++i) {
        hear(phone.toStdString(), "10.6.6.6");
        fake.scanDevice(device(phone.toStdString(), "10.6.6.6"));
        drainEvents();
    }
    EXPECT_EQ(discovery.devices().front().ip, u"10.1.0.2"_s);
    EXPECT_EQ(std::count(fake.probedHosts.cbegin(), fake.probedHosts.cend(), "10.6.6.6"), 1)
        << "a failed address is not probed again for a while";
    EXPECT_EQ(changed.count(), 0);

    now += DiscoveryController::expiryMs + 1;
    hear(phone.toStdString(), "10.6.6.6");
    discovery.sweep();
    EXPECT_TRUE(discovery.devices().isEmpty()) << "only the device itself keeps itself listed";

    // The phone really moved: its new address proves the pinned certificate.
    hear(phone.toStdString(), "10.1.0.9");
    // The size is checked with ASSERT because front() on an empty list is undefined.
    ASSERT_EQ(discovery.devices().size(), 1);
    EXPECT_EQ(discovery.devices().front().ip, u"10.1.0.9"_s);
}

// 5,000 devices announced in a few seconds by one machine: the list stays bounded, hearing a device
// again tells no one, and a paired device still finds room.
TEST_F(LinkControllers, AFloodOfAnnouncedStrangersIsBoundedAndLeavesRoomForPairedDevices)
{
    pairPhone();
    QSignalSpy changed(&discovery, &DiscoveryController::changed);
    // The second round repeats the same 2,500 ids. Devices already listed are merely heard again,
    // so the 5,000 announcements may cause no more notifications than there are places in the
    // list.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 2500; ++i)
            fake.discoveryDevice(device("fp-fake-" + std::to_string(i), "10.6.6.6"));
    }
    drainEvents();
    EXPECT_EQ(discovery.devices().size(), DiscoveryController::maxDevices);
    EXPECT_EQ(changed.count(), DiscoveryController::maxDevices) << "one notification per device listed";

    // One millisecond makes the phone the newest entry, so it sorts to the front. The size stays
    // at the limit, which means a stranger gave up its place.
    now += 1;
    hear(phone.toStdString());
    const QList<LanDevice> listed = discovery.devices();
    EXPECT_EQ(listed.size(), DiscoveryController::maxDevices);
    EXPECT_EQ(listed.front().fingerprint, phone);
}

// Networks that drop announcements: the user types the other device's address.
TEST_F(LinkControllers, ADeviceAddedByAddressIsListedWhenItAnswers)
{
    fake.deviceAt = [](const std::string &host, std::uint16_t port) -> std::optional<native::LanDevice> {
        if (host == "10.1.0.5" && port == 47820)
            return device("fp-laptop", host, "Laptop");
        if (host == "10.1.0.6")
            return device("fp-me", host, "Desk");
        return std::nullopt;
    };
    // The first three inputs are refused for their form: a host name, a port that is no number,
    // and 70000, which is above the highest port, 65535. The fourth is well formed but silent and
    // shows the default port in its message.
    for (const auto &[typed, problem] : std::vector<std::pair<QString, QString>> {
             {u"laptop.local"_s, u"not an IPv4 address"_s},
             {u"10.1.0.5:http"_s, u"not a port"_s},
             {u"10.1.0.5:70000"_s, u"not a port"_s},
             {u"10.1.0.7"_s, u"no Kivo device answered at 10.1.0.7:47820"_s},
             {u"10.1.0.6"_s, u"10.1.0.6 is this device"_s},
         }) {
        // The result is the error text, and an empty optional means the device was added. It is
        // checked before the text is read.
        const auto error = QCoro::waitFor(discovery.addByAddress(typed));
        ASSERT_TRUE(error.has_value()) << typed.toStdString();
        EXPECT_TRUE(error->startsWith(problem)) << error->toStdString();
    }
    // None of the refused inputs may leave an entry behind, the device's own address included.
    EXPECT_TRUE(discovery.devices().isEmpty());

    // Blanks around a typed or pasted address are ignored.
    EXPECT_EQ(QCoro::waitFor(discovery.addByAddress(u" 10.1.0.5 "_s)), std::nullopt);
    ASSERT_EQ(fingerprints(), QStringList {u"fp-laptop"_s});
    EXPECT_EQ(discovery.devices().front().ip, u"10.1.0.5"_s);
}

// Setting the identity already in use must cost nothing on the network. A new alias causes one
// more scan and an announcement carrying the new name.
TEST_F(LinkControllers, IdentityUpdateAnnouncesAndScansOnlyWhenItChanged)
{
    const int scans = fake.scans;
    discovery.updateIdentity(me);
    drainEvents();
    EXPECT_EQ(fake.scans, scans);
    LanIdentity renamed = me;
    renamed.alias = u"Desk 2"_s;
    discovery.updateIdentity(renamed);
    drainEvents();
    EXPECT_EQ(fake.scans, scans + 1);
    EXPECT_EQ(fake.announced.back().alias, "Desk 2");
}

// A restart of the receiving server would cut every transfer in flight.
TEST_F(LinkControllers, ARenameRenamesTheRunningServerInPlace)
{
    ASSERT_EQ(fake.serversStarted, 1);
    LanIdentity renamed = me;
    renamed.alias = u"Desk 2"_s;
    // The id is taken from the running server, so the alias is the one thing this update changes
    // for it.
    renamed.fingerprint = server->deviceId();
    QCoro::waitFor(server->updateIdentity(renamed));
    EXPECT_EQ(fake.serverAlias, "Desk 2");
    // Still one start, as before the rename: the alias reached the fake through a rename and not
    // through a second start.
    EXPECT_EQ(fake.serversStarted, 1);
    EXPECT_TRUE(server->running());
}

// --- Outbox ---

TEST_F(LinkControllers, QueuedTextWaitsForEachTargetToComeOnline)
{
    // The text goes out without the blanks around it, as "hello". One queue entry serves both
    // targets.
    outbox.enqueueText(u"Notes"_s, {phone, u"fp-tablet"_s}, u"  hello  "_s);
    drainEvents();
    EXPECT_TRUE(fake.pushes.empty());
    hear(phone.toStdString());
    ASSERT_EQ(fake.payloads().size(), 1u);
    EXPECT_EQ(fake.payloads()[0], R"({"type":"text","channel":"Notes","from":"fp-me","alias":"Desk","text":"hello"})");
    // pendingCount() counts queued items, not deliveries. The item stays until its last target has
    // it, so it is 1 after the phone and 0 after the tablet.
    EXPECT_EQ(outbox.pendingCount(), 1) << "the tablet has not had it yet";
    hear("fp-tablet", "10.1.0.3");
    EXPECT_EQ(fake.payloads().size(), 2u);
    EXPECT_EQ(outbox.pendingCount(), 0);
}

// The phone gets three pushes: the picture's announcement, the picture, and the offer of the
// document. The tablet gets the offer alone. The deleted file sends nothing and does not stay in
// the queue.
TEST_F(LinkControllers, PicturesArePushedOtherFilesOfferedOnceAndVanishedFilesDropped)
{
    // The extension is in capitals on purpose: it must still be recognised as a picture.
    const QString picture = folder.write(u"holiday.JPG"_s, "jpeg");
    const QString document = folder.write(u"report.pdf"_s, "pdf");
    const QString vanished = folder.write(u"gone.pdf"_s, "x");
    outbox.enqueueFile(false, u"Trip"_s, picture, {phone});
    outbox.enqueueFile(false, u"Trip"_s, document, {phone, u"fp-tablet"_s});
    outbox.enqueueFile(false, u"Trip"_s, vanished, {phone});
    // Removed after it was queued, so the outbox meets the missing file at delivery.
    QFile::remove(vanished);
    hear(phone.toStdString());
    hear("fp-tablet", "10.1.0.3");

    std::vector<std::string> pushed;
    // Takes the file name and cuts it at the second dash. A message file named kivo-text-...
    // becomes "kivo-text" whatever follows, and holiday.JPG has no dash and stays whole.
    for (const auto &push : fake.pushes)
        pushed.push_back(QString::fromStdString(push.path).section(u'/', -1).section(u'-', 0, 1).toStdString());
    EXPECT_THAT(pushed, testing::ElementsAre("kivo-text", "holiday.JPG", "kivo-text", "kivo-text"));
    EXPECT_THAT(fake.payloads()[0].toStdString(), testing::HasSubstr(R"("type":"file","channel":"Trip")"));
    // payloads() holds the messages without the picture's bytes, so index 1 here is the third
    // push, the offer.
    EXPECT_THAT(fake.payloads()[1].toStdString(), testing::HasSubstr(R"("type":"offer","channel":"Trip")"));
    // The document went to two devices, yet the link was asked to prepare it once.
    EXPECT_EQ(fake.offersPrepared, 1) << "one offer serves every target";
    EXPECT_EQ(outbox.pendingCount(), 0);
}

// Reuse ends after six days, 518,400,000 ms, and the clock is moved one millisecond past that. The
// tablet must receive offer-2, because the link would soon stop honouring the first offer.
TEST_F(LinkControllers, AnOfferTooOldForADeviceThatComesBackLateIsPreparedAgain)
{
    const QString document = folder.write(u"report.pdf"_s, "pdf");
    outbox.enqueueFile(false, u"Trip"_s, document, {phone, u"fp-tablet"_s});
    hear(phone.toStdString());
    ASSERT_EQ(fake.offersPrepared, 1);

    // The tablet is away for most of the week the link keeps an offer.
    ASSERT_EQ(outbox.offerReuseMs(), 6LL * 24 * 3600 * 1000);
    now += outbox.offerReuseMs() + 1;
    hear("fp-tablet", "10.1.0.3");
    EXPECT_EQ(fake.offersPrepared, 2);
    ASSERT_EQ(fake.payloads().size(), 2U);
    EXPECT_THAT(fake.payloads()[1].toStdString(), testing::HasSubstr(R"("id":"offer-2")"));
    EXPECT_EQ(outbox.pendingCount(), 0);
}

// A held push keeps the first flush running while a second text is queued. That second request
// must not start a parallel flush, which could send an item twice or out of order, and it must not
// be forgotten either.
TEST_F(LinkControllers, AFlushAskedForDuringAFlushRunsWhenItEndsAndFailuresRetryLater)
{
    fake.holdPushes = true;
    fake.pushOutcome = [](const auto &) { return std::optional<std::string>("refused"); };
    outbox.enqueueText(u"Notes"_s, {phone}, u"one"_s);
    hear(phone.toStdString());
    ASSERT_EQ(fake.pushes.size(), 1u);
    outbox.enqueueText(u"Notes"_s, {phone}, u"two"_s);
    drainEvents();
    EXPECT_EQ(fake.pushes.size(), 1u) << "the running flush owns the queue";
    // The hold is lifted before the first push ends, so that pushes of the following flush are not
    // held as well.
    fake.holdPushes = false;
    fake.pushes[0].finish(std::nullopt);
    drainEvents();
    // One push more although two texts are queued: after its first failure a device gets nothing
    // further in the same flush.
    EXPECT_EQ(fake.pushes.size(), 2u) << "the flush asked for meanwhile ran once the first ended";
    EXPECT_EQ(outbox.pendingCount(), 2) << "a refused push keeps the item";
    EXPECT_TRUE(outbox.retryInMs().has_value());
    // Without an outcome function pushes succeed again, so this flush empties the queue and the
    // retry is called off.
    fake.pushOutcome = nullptr;
    QCoro::waitFor(outbox.flush()); // what the retry does when its time comes
    EXPECT_EQ(outbox.pendingCount(), 0);
    EXPECT_FALSE(outbox.retryInMs().has_value()) << "nothing left to retry";
}

// A device that was just announced may not listen yet: its first sends fail, and what it gets
// afterwards must still come in the order it was queued, without waiting for the next change
// of the device list.
TEST_F(LinkControllers, AFailedDeliveryIsRetriedSoonAfterAGrowingDelayAndKeepsEachDevicesOrder)
{
    const QString document = folder.write(u"report.pdf"_s, "pdf");
    outbox.enqueueText(u"Notes"_s, {phone, u"fp-tablet"_s}, u"one"_s);
    outbox.enqueueText(u"Notes"_s, {phone}, u"two"_s);
    outbox.enqueueFile(false, u"Notes"_s, document, {phone});
    outbox.enqueueText(u"Notes"_s, {phone}, u"three"_s);
    int refusals = 1;
    // The host is compared first, so pushes to the tablet do not use up the single refusal. Later
    // pushes to the phone take the counter below zero, which still means success.
    fake.pushOutcome = [&refusals](const auto &push) {
        return push.host == "10.1.0.2" && refusals-- > 0 ? std::optional<std::string>("connection refused")
                                                         : std::nullopt;
    };
    // The tablet is heard first and gets "one". The phone's "one" is then refused, and its other
    // three items must wait, or "two" would overtake "one". That makes two pushes.
    hear("fp-tablet", "10.1.0.3");
    hear(phone.toStdString());
    EXPECT_EQ(fake.pushes.size(), 2u) << "after the phone's first failure it gets nothing more in that flush";
    EXPECT_EQ(outbox.retryInMs(), OutboxController::firstRetryMs);

    // No change of the device list: the retry alone delivers the rest, in the order it was queued.
    for (int waited = 0; outbox.pendingCount() > 0 && waited < 100; ++waited)
        QTest::qWait(50);
    std::vector<std::string> toPhone;
    for (const auto &push : fake.pushes) {
        if (push.host == "10.1.0.2")
            toPhone.push_back(push.content.toStdString());
    }
    // Five pushes for four items: the refused "one" is sent again, followed by "two", the offer
    // and "three" in the order they were queued.
    ASSERT_EQ(toPhone.size(), 5u);
    EXPECT_THAT(toPhone[0], testing::HasSubstr(R"("text":"one")")) << "refused";
    EXPECT_THAT(toPhone[1], testing::HasSubstr(R"("text":"one")"));
    EXPECT_THAT(toPhone[2], testing::HasSubstr(R"("text":"two")"));
    EXPECT_THAT(toPhone[3], testing::HasSubstr(R"("type":"offer")"));
    EXPECT_THAT(toPhone[4], testing::HasSubstr(R"("text":"three")"));

    // A device that keeps failing is tried less and less often, but never less than twice a minute.
    fake.pushOutcome = [](const auto &) { return std::optional<std::string>("connection refused"); };
    outbox.enqueueText(u"Notes"_s, {phone}, u"four"_s);
    drainEvents();
    // The missing value is turned into -1, so an absent retry shows up in the comparison instead
    // of throwing.
    std::vector<int> delays {outbox.retryInMs().value_or(-1)};
    // The flush after queueing gives the first delay and these eight the rest. Calling flush()
    // directly spares the test the waits.
    for (int round = 0; round < 8; ++round) {
        QCoro::waitFor(outbox.flush());
        delays.push_back(outbox.retryInMs().value_or(-1));
    }
    // The series starts again at 250 because the earlier deliveries succeeded. It doubles up to
    // 16000, and the next step, 32000, is cut to 30000.
    EXPECT_THAT(delays, testing::ElementsAre(250, 500, 1000, 2000, 4000, 8000, 16000, 30000, 30000));
}

// Hearing the phone starts a flush, which throws when it looks up the certificate. The error must
// not leave the outbox marked as busy, or no later flush could run.
TEST_F(LinkControllers, ADatabaseErrorInAFlushIsLoggedOnceAndTheNextFlushDelivers)
{
    pairPhone();
    // Because the log is compared exactly, the test also shows that the text of a message does not
    // get into it.
    outbox.enqueueText(u"Notes"_s, {phone}, u"the secret plan"_s);
    const LogCapture log;
    pinLookupFailures = 1;
    hear(phone.toStdString());
    EXPECT_TRUE(fake.pushes.empty());
    EXPECT_FALSE(outbox.flushing()) << "the failed flush released the outbox";
    EXPECT_THAT(log.lines(),
        testing::ElementsAre("kivo.link.outbox warning: outbox flush failed: database disk image is malformed"));

    QCoro::waitFor(outbox.flush());
    ASSERT_EQ(fake.payloads().size(), 1u);
    // The push is tied to the pinned certificate, which the second lookup supplied.
    EXPECT_EQ(fake.pushes[0].pin, phoneCert);
    EXPECT_EQ(outbox.pendingCount(), 0);
    EXPECT_EQ(log.lines().size(), 1u) << "a flush that works logs nothing";
}

// --- Pairing and payload receipt ---

TEST_F(LinkControllers, PairRequestsQueueReplaceAndAreAnsweredOnlyWhenAllowed)
{
    // The alias is blank, and the same phone's later request brings a proper name. This first
    // request carries an address, which is what puts the phone into discovery without an
    // announcement.
    receivePayload(R"({"type":"pair_request","from":"fp-phone","alias":"  ","ip":"10.1.0.2","port":47820})");
    receivePayload(R"({"type":"pair_request","from":"fp-laptop","alias":"Laptop","port":47820})", "cert-laptop");
    receivePayload(R"({"type":"pair_request","from":"fp-phone","alias":"Ana's phone","port":47820})");
    // Three requests arrived from two devices. The phone's second one took the place of its first,
    // so the phone is still in front and the laptop behind it.
    ASSERT_EQ(pairing.requests().size(), 2);
    EXPECT_EQ(pairing.current()->from, phone);
    EXPECT_EQ(pairing.current()->name, u"Ana's phone"_s) << "the newer request replaced the first in place";
    EXPECT_TRUE(fingerprints().contains(phone)) << "its address was merged into discovery";
    EXPECT_TRUE(fake.payloads().empty());

    // Index 1 is the laptop. Declining a request that is not the one shown leaves the phone's
    // prompt open.
    pairing.decline(pairing.requests()[1]);
    EXPECT_TRUE(fake.payloads().empty()) << "declining sends nothing";

    pairing.accept(*pairing.current());
    drainEvents();
    // Accepting pins the certificate the request came over, so the same id over another
    // certificate is not authentic.
    EXPECT_TRUE(store->isAuthenticPeer(phone, QString::fromStdString(phoneCert)));
    EXPECT_FALSE(store->isAuthenticPeer(phone, u"cert-impostor"_s));
    ASSERT_EQ(fake.payloads().size(), 1u);
    EXPECT_THAT(fake.payloads()[0].toStdString(), testing::HasSubstr(R"("type":"pair_accept","from":"fp-me")"));
    EXPECT_EQ(fake.pushes[0].pin, phoneCert) << "the answer goes only to the device that asked";

    // A device asking again while its prompt is open: the answer concerns the request shown, the newer one is next.
    receivePayload(R"({"type":"pair_request","from":"fp-tablet","alias":"Tab","port":47820})", "cert-tablet");
    // A copy of what the user sees, because the queue changes with the next payload. The answer
    // has to be matched to this very request: by id alone, declining "Tab" could also remove "Tab
    // 2", which came over another certificate.
    const PairRequest shown = *pairing.current();
    receivePayload(R"({"type":"pair_request","from":"fp-tablet","alias":"Tab 2","port":47820})", "cert-tablet-2");
    pairing.decline(shown);
    ASSERT_EQ(pairing.requests().size(), 1);
    EXPECT_EQ(pairing.current()->name, u"Tab 2"_s);
}

// A paired phone asking again over its pinned certificate gets its answer without a prompt. The
// same request over another certificate opens a prompt and sends nothing, so the payload count
// stays at 1.
TEST_F(LinkControllers, PairedDevicesAreAnsweredAtOnceButImpostorsMustBeAllowed)
{
    pairPhone();
    hear(phone.toStdString());
    receivePayload(R"({"type":"pair_request","from":"fp-phone","alias":"Phone","port":47820})");
    EXPECT_FALSE(pairing.current().has_value());
    EXPECT_EQ(fake.payloads().size(), 1u);

    receivePayload(R"({"type":"pair_request","from":"fp-phone","alias":"Phone","port":47820})", "cert-impostor");
    ASSERT_TRUE(pairing.current().has_value()) << "a different certificate is a new device to the user";
    EXPECT_EQ(fake.payloads().size(), 1u);
}

// Six attempts have five waits between them. The fixture's delay function records the waits and
// returns at once, so the test does not take ten seconds.
TEST_F(LinkControllers, AnswersAreRetriedSixTimesTwoSecondsApart)
{
    fake.pushOutcome = [](const auto &) { return std::optional<std::string>("unreachable"); };
    hear(phone.toStdString());
    receivePayload(R"({"type":"pair_request","from":"fp-phone","alias":"Phone","port":47820})");
    pairing.accept(*pairing.current());
    drainEvents();
    EXPECT_EQ(fake.payloads().size(), 6u);
    EXPECT_EQ(delays, std::vector<std::chrono::milliseconds>(5, std::chrono::milliseconds(2000)));
}

// The requester accepts an answer only over the certificate its request reached, and only for a while:
// a third machine racing forged answers under the phone's id pins nothing.
TEST_F(LinkControllers, OnlyTheDeviceTheRequestReachedCanAnswerItAndOnlyForTwoMinutes)
{
    // No request has been sent yet, so an answer pairs nothing, even over the phone's real
    // certificate.
    receivePayload(R"({"type":"pair_accept","from":"fp-phone","alias":"Phone","port":47820})");
    EXPECT_FALSE(store->isDevicePaired(phone));

    // Each address proves the phone's certificate from here on. The tablet further down gets the
    // same one, which fits the default sender of receivePayload().
    fake.certificateAt = [](const std::string &) { return phoneCert; };
    hear(phone.toStdString());
    // The call returns once the request was delivered, with the code the user compares on both
    // screens. The certificate reached on the way is what the answer is later held against.
    const PairRequestOutcome sent = QCoro::waitFor(pairing.requestPair(discovery.devices().front()));
    ASSERT_EQ(sent.error, std::nullopt);
    EXPECT_THAT(fake.payloads().back().toStdString(), testing::HasSubstr(R"("type":"pair_request")"));
    EXPECT_EQ(
        sent.verificationCode, PairingController::verificationCode(QString::fromStdString(phoneCert), u"cert-self"_s));
    // The certificates are given in the opposite order and one in capitals. The code must depend
    // on neither, since each side names its own certificate first and may write it differently.
    EXPECT_EQ(
        sent.verificationCode, PairingController::verificationCode(u"CERT-SELF"_s, QString::fromStdString(phoneCert)))
        << "both sides compute the same code";
    EXPECT_THAT(sent.verificationCode.toStdString(), testing::MatchesRegex("[0-9]{3} [0-9]{3}"));
    EXPECT_NE(sent.verificationCode, PairingController::verificationCode(u"cert-attacker"_s, u"cert-self"_s))
        << "a device in the middle shows another code";

    // Wrong answers are ignored without using up the request: after 36 of them the genuine answer
    // below still completes the pairing.
    for (int i = 0; i < 36; ++i)
        receivePayload(R"({"type":"pair_accept","from":"fp-phone","alias":"Mallory","port":47820})", "cert-attacker");
    EXPECT_FALSE(store->isDevicePaired(phone));

    // Avatars travel as base64 inside the JSON, and the store is expected to hold a picture file
    // for the phone afterwards.
    const QByteArray avatar = QByteArray("picture").toBase64();
    receivePayload(
        R"({"type":"pair_accept","from":"fp-phone","alias":"Ana","avatar":")" + avatar + R"(","port":47820})");
    ASSERT_TRUE(store->isDevicePaired(phone));
    const PairedDevice paired = store->pairedDevices().front();
    EXPECT_EQ(paired.name, u"Ana"_s);
    EXPECT_EQ(paired.certSha256, QString::fromStdString(phoneCert));
    EXPECT_TRUE(store->peerAvatarPath(phone).has_value());

    // A request left unanswered for more than two minutes is over; it can be sent again.
    now += 1;
    // Heard one millisecond after the phone, so the tablet is at the front of the list and the
    // request below goes to it.
    hear("fp-tablet", "10.1.0.3");
    QCoro::waitFor(pairing.requestPair(discovery.devices().front()));
    ASSERT_TRUE(pairing.outgoing(u"fp-tablet"_s).has_value());
    // One millisecond past the lifetime. The answer comes over the right certificate and would
    // have been accepted earlier, so lateness alone is why it fails.
    now += PairingController::outgoingLifetimeMs + 1;
    receivePayload(R"({"type":"pair_accept","from":"fp-tablet","alias":"Tab","port":47820})");
    EXPECT_FALSE(store->isDevicePaired(u"fp-tablet"_s));
    // The expired request is also forgotten, so it does not stand in the way of a new one.
    EXPECT_FALSE(pairing.outgoing(u"fp-tablet"_s).has_value());
}

// A request from a third machine naming a paired device must not redirect it, nor crowd out the
// user's attention with unbounded waiting requests and avatars.
TEST_F(LinkControllers, ForgedRequestsNeitherMoveAPairedDeviceNorPileUp)
{
    pairPhone();
    // A probe of the address named in the forged request finds another certificate, so discovery
    // keeps the phone where it is.
    fake.certificateAt = [](const std::string &host) { return host == "10.1.0.2" ? phoneCert : "cert-attacker"; };
    hear(phone.toStdString(), "10.1.0.2");
    receivePayload(
        R"({"type":"pair_request","from":"fp-phone","alias":"Phone","ip":"10.6.6.6","port":47820})", "cert-attacker");
    drainEvents();
    EXPECT_EQ(discovery.devices().front().ip, u"10.1.0.2"_s);
    ASSERT_EQ(pairing.requests().size(), 1) << "the user is asked, with the code of the attacker's certificate";
    // The code is computed from the certificate the request came over and not from the pinned one.
    // It therefore will not match what the real phone shows.
    EXPECT_EQ(pairing.requests().front().verificationCode,
        PairingController::verificationCode(u"cert-attacker"_s, u"cert-self"_s));
    EXPECT_TRUE(pairing.needsPairingAgain(phone)) << "its id came back over another certificate";

    // One byte over the limit, the smallest avatar that must be dropped.
    const QByteArray bigAvatar(PairingController::maxRequestAvatarBytes + 1, 'A');
    // Twenty requests follow the one already waiting, far more than may be held. Strangers 18 and
    // 19 carry the oversized avatar and the others a small one, so both outcomes can be read from
    // the same queue.
    for (int i = 0; i < 20; ++i)
        receivePayload(R"({"type":"pair_request","from":"fp-stranger-)" + QByteArray::number(i)
                + R"(","alias":"S","avatar":")" + (i >= 18 ? bigAvatar : QByteArray("c21hbGw=")) + R"("})",
            "cert-stranger");
    EXPECT_EQ(pairing.requests().size(), PairingController::maxPendingRequests);
    EXPECT_EQ(pairing.requests().back().from, u"fp-stranger-19"_s) << "the oldest go first";
    // An entry well before the last two, so it belongs to a stranger whose small avatar was kept.
    EXPECT_EQ(pairing.requests()[2].avatar, u"c21hbGw="_s);
    EXPECT_FALSE(pairing.requests().back().avatar.has_value()) << "an avatar too large is not held";
}

// A paired row from before certificates were pinned is not handed to whoever claims its id first.
TEST_F(LinkControllers, AnUnpinnedPairedDeviceMustPairAgainBeforeItsContentCounts)
{
    // The pairing row is written without pinCertificate(), which is what sets this device apart
    // from pairPhone().
    store->upsertPairedDevice(phone, u"Phone"_s);
    EXPECT_TRUE(pairing.needsPairingAgain(phone));
    receivePayload(R"({"type":"text","channel":"Notes","from":"fp-phone","alias":"Phone","text":"hi"})");
    EXPECT_TRUE(store->messages().isEmpty());
    EXPECT_EQ(store->pinnedCertificate(phone), QString()) << "nothing was pinned on first use";

    fake.certificateAt = [](const std::string &) { return phoneCert; };
    // Being listed as paired must not make requestPair() refuse, since pairing again is the way
    // such a device gets its certificate pinned.
    hear(phone.toStdString());
    const PairRequestOutcome sent = QCoro::waitFor(pairing.requestPair(discovery.devices().front()));
    EXPECT_EQ(sent.error, std::nullopt) << "the panel offers to pair it again";
}

// The same text arrives three times: before pairing, over a wrong certificate, and over the pinned
// one. The last alone is stored.
TEST_F(LinkControllers, ContentPayloadsNeedAPairedAuthenticSenderAndNeverStayAsFiles)
{
    const QByteArray text = R"({"type":"text","channel":"Notes","from":"fp-phone","alias":"Phone","text":"hi"})";
    receivePayload(text);
    EXPECT_TRUE(store->channels().isEmpty()) << "not paired: dropped";
    pairPhone();
    receivePayload(text, "cert-impostor");
    EXPECT_TRUE(store->channels().isEmpty()) << "claims a paired id over another certificate: dropped";
    receivePayload(text);
    ASSERT_EQ(store->channels().size(), 1);
    EXPECT_EQ(store->messages().front().body, u"hi"_s);
    // The folder must be empty after all three, so a dropped payload's file is deleted just like
    // one that was stored.
    EXPECT_EQ(QDir(folder.file(u"Received"_s)).entryList(QDir::Files), QStringList {})
        << "payload files are removed once read";

    // A channel payload creates the channel here and enters the sender as a sync target, so the
    // channel is linked back to the phone.
    receivePayload(R"({"type":"channel","channel":"Trip","from":"fp-phone","alias":"Phone"})");
    EXPECT_EQ(store->channels().back().name, u"Trip"_s);
    EXPECT_EQ(store->channels().back().syncTargets, QStringList {phone});
}

// Three cases are told apart. A JSON object with a field of the wrong type is filed as a normal
// file, text that is no JSON object is dropped, and a file too large to be a message is filed
// whole.
TEST_F(LinkControllers, MalformedPayloadsAreKeptAsOrdinaryFiles)
{
    pairPhone();
    // The size is a string where a number is needed, so the payload parses but cannot be
    // understood.
    receivePayload(R"({"type":"file","from":"fp-phone","name":"a.png","size":"twelve"})");
    ASSERT_EQ(store->channels().size(), 1);
    EXPECT_EQ(store->channels().front().name, u"Received"_s);
    const auto path = store->localPathForMessage(store->messages().front().id);
    // The path is read through the optional on the next line, so the test has to stop here if
    // there is none.
    ASSERT_TRUE(path.has_value());
    EXPECT_TRUE(QFile::exists(*path)) << "the recorded file is still there";
    receivePayload("not json at all");
    EXPECT_EQ(store->messages().size(), 1) << "content that is not a JSON object is dropped without trace";

    // A payload-named file too large to be a payload is kept whole, never read into memory.
    const QByteArray huge = R"({"type":"text","from":"fp-phone","text":")" + QByteArray(5 << 20, 'x') + R"("})";
    // 5 << 20 is 5,242,880 filler bytes. The JSON is well formed and names the paired phone, so
    // its size alone makes it an ordinary file.
    receivePayload(huge);
    ASSERT_EQ(store->messages().size(), 2);
    QFile kept(*store->localPathForMessage(store->messages().back().id));
    // The stored file must have the full size, not that of a shortened copy.
    EXPECT_EQ(kept.size(), huge.size());
}

TEST_F(LinkControllers, HostilePeerNamesAreStoredAsDataNotAsPaths)
{
    // 10,000 characters are kept as they are, since the name is stored as a value and not used as
    // a file name.
    const QString longName = QString(10'000, u'n');
    receivePayload(R"({"type":"pair_request","from":"fp-phone","alias":")" + longName.toUtf8() + R"(","port":47820})");
    ASSERT_TRUE(pairing.current().has_value());
    EXPECT_EQ(pairing.current()->name, longName);
    // The id looks like a path, the alias holds a NUL and a line break once the JSON escapes are
    // read, and 99999 is above the highest port.
    receivePayload(R"({"type":"pair_request","from":"../../etc","alias":"a\u0000b\n<c>","port":99999})", "cert-other");
    ASSERT_EQ(pairing.requests().size(), 2);
    pairing.accept(pairing.requests()[1]);
    drainEvents();
    // The device can still be paired, its odd id kept letter for letter.
    EXPECT_TRUE(store->isDevicePaired(u"../../etc"_s));
    EXPECT_FALSE(fingerprints().contains(u"../../etc"_s)) << "an impossible port is not merged into discovery";
    EXPECT_TRUE(QDir(folder.file(u"Received"_s)).entryList(QDir::Files).isEmpty());
}

// a.png is announced with 4 bytes and arrives with 4, so it goes to Trip. "fives" has 5 bytes
// where 4 were announced, and c.png has the right size but the wrong certificate, so both land in
// Received.
TEST_F(LinkControllers, AnnouncedFilesFollowTheirRouteOnlyWhenNameSizeAndSenderMatch)
{
    pairPhone();
    receivePayload(R"({"type":"file","channel":"Trip","from":"fp-phone","alias":"Phone","name":"a.png","size":4})");
    receive(u"a.png"_s, "four");
    ASSERT_TRUE(store->selectedChannel().has_value());
    EXPECT_EQ(store->channels().front().name, u"Trip"_s);
    EXPECT_EQ(store->messagesForChannel(store->channels().front().id).front().peer, u"Phone"_s);

    receivePayload(R"({"type":"file","channel":"Trip","from":"fp-phone","alias":"Phone","name":"b.png","size":4})");
    receive(u"b.png"_s, "fives");
    receivePayload(R"({"type":"file","channel":"Trip","from":"fp-phone","alias":"Phone","name":"c.png","size":1})");
    receive(u"c.png"_s, "x", "cert-impostor");
    const auto received = std::find_if(
        store->channels().cbegin(), store->channels().cend(), [](const Channel &c) { return c.name == u"Received"_s; });
    // Checked before received is dereferenced below.
    ASSERT_NE(received, store->channels().cend());
    const auto unrouted = store->messagesForChannel(received->id);
    ASSERT_EQ(unrouted.size(), 2);
    // A file that matches no route gets a neutral sender name, even when, as here, it came over
    // the phone's certificate.
    EXPECT_EQ(unrouted[0].peer, u"LAN device"_s);
    EXPECT_FALSE(unrouted[1].peerFingerprint.has_value());
}

// The server reports the name it saved under, cleaned of what a file system refuses: the route must
// still find its file.
TEST_F(LinkControllers, AnnouncedFilesWithNamesTheServerCleansStillFollowTheirRoute)
{
    pairPhone();
    // Each of the 70 characters takes three bytes in UTF-8, so with ".txt" the name is 214 bytes
    // long. It contains nothing forbidden and is changed for its length.
    const QString longName = QString(70, QChar(0x6587)) + u".txt"_s;
    for (const QString &name : {u"Meeting 10:30.txt"_s, u" leading blank.txt"_s, u"a?b*c|d<e>f.txt"_s, longName}) {
        // The names go through the JSON library so that special characters are escaped as a real
        // sender would do it.
        const QString announced
            = QString::fromUtf8(nlohmann::json(name.toStdString()).dump().c_str()); // quoted and escaped
        receivePayload((uR"({"type":"file","channel":"Trip","from":"fp-phone","alias":"Phone","name":)"_s + announced
            + uR"(,"size":4})"_s)
                           .toUtf8());
        const QString reported = LanLink::receivedFileName(name);
        // A name the server would leave alone would prove nothing here, so the test insists that
        // cleaning changed it.
        ASSERT_NE(reported, name);
        receive(reported, "four");
    }
    // A single channel for all four names: each file found the Trip route announced under its
    // uncleaned name.
    ASSERT_EQ(store->channels().size(), 1) << "nothing was filed in Received";
    const auto filed = store->messagesForChannel(store->channels().front().id);
    ASSERT_EQ(filed.size(), 4);
    for (const auto &message : filed)
        EXPECT_EQ(message.peer, u"Phone"_s);
}

// A stranger may push a file of the announced name and size first; the route waits for its sender.
TEST_F(LinkControllers, AStrangersPushLeavesAPairedPeersRouteInPlace)
{
    pairPhone();
    receivePayload(R"({"type":"file","channel":"Trip","from":"fp-phone","alias":"Phone","name":"a.png","size":4})");
    const QString strangers = folder.write(u"Received/a (1).png"_s, "evil");
    // Reported directly because the two names differ: the file lies on disk as "a (1).png" but was
    // sent as "a.png". receive() uses one name for both. "evil" has the announced 4 bytes, so the
    // certificate is all that tells the files apart.
    fake.serverFile(native::ReceivedFile {strangers.toStdString(), "a.png", 4, std::nullopt, "cert-stranger"});
    drainEvents();
    receive(u"a.png"_s, "four");

    QHash<QString, QStringList> filed; // channel name -> "peer: local path" of each of its messages
    for (const Channel &channel : store->channels()) {
        for (const Message &message : store->messagesForChannel(channel.id))
            filed[channel.name].append(message.peer.value_or(QString()) + u": "_s
                + store->localPathForMessage(message.id).value_or(QString()).section(u'/', -1));
    }
    // The phone's file still finds its route after the stranger's push, which went to Received
    // under a neutral name.
    EXPECT_EQ(filed.value(u"Trip"_s), QStringList {u"Phone: a.png"_s});
    EXPECT_EQ(filed.value(u"Received"_s), QStringList {u"LAN device: a (1).png"_s});
}

TEST_F(LinkControllers, AFileRoutedToADismissedChannelIsFiledInReceived)
{
    pairPhone();
    // Created and deleted at once, so the store knows that the user dismissed a channel of this
    // name.
    store->deleteChannel(store->createChannel(u"Trip"_s));
    receivePayload(R"({"type":"file","channel":"Trip","from":"fp-phone","alias":"Phone","name":"a.png","size":4})");
    receive(u"a.png"_s, "four");
    ASSERT_EQ(store->channels().size(), 1);
    EXPECT_EQ(store->channels().front().name, u"Received"_s) << "the user's deletion stands";
    const auto messages = store->messagesForChannel(store->channels().front().id);
    ASSERT_EQ(messages.size(), 1) << "the file is visible, not left unrecorded on disk";
    // The route is still used to name the sender, which is why the message shows Phone although
    // the channel was refused.
    EXPECT_EQ(messages.front().peer, u"Phone"_s);
    EXPECT_EQ(store->localPathForMessage(messages.front().id), folder.file(u"Received/a.png"_s));
}

// Another process may read kivo.sqlite at any time (a backup, a script); what a peer sends is never
// lost to it, and a payload that cannot be recorded stays where it arrived.
TEST_F(LinkControllers, WhatArrivesWhileTheDatabaseIsBusyOrRefusesIsNeverLost)
{
    pairPhone();
    struct Case {
        const char *name;
        std::function<void(kivo::data::Connection &)> interfere;
        bool recorded;
    };
    // The order matters. The read transaction lasts no longer than the connection opened for its
    // case, while the trigger is stored in the database and would make the other case fail too if
    // it came first.
    const std::vector<Case> cases {
        {"another process holds a read transaction",
            [](kivo::data::Connection &db) {
                // In SQLite a plain BEGIN takes no lock. The SELECT after it starts the read,
                // which then stays open until the transaction ends.
                db.execute("BEGIN");
                db.prepare("SELECT count(*) FROM messages").step();
            },
            true},
        {"every write is refused",
            [](kivo::data::Connection &db) {
                // Messages can still be read, but each insert into the table is aborted, much as
                // on a full disk.
                db.execute("CREATE TRIGGER refuse_messages BEFORE INSERT ON messages "
                           "BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
            },
            false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Gives each case its own text and picture name, 1.png and 2.png, so the files of one case
        // cannot be mistaken for those of the other.
        const QString tag = QString::number(++n);
        auto other = kivo::data::Connection::open(folder.file(u"kivo.sqlite"_s));
        c.interfere(other);
        const qsizetype messagesBefore = store->messages().size();
        const LogCapture log;
        // Kept in a variable because the test looks for the same file again afterwards.
        const QString payload = ChatStore::textTransferFileName();
        receive(payload, R"({"type":"text","from":"fp-phone","alias":"Phone","text":"hi )" + tag.toUtf8() + R"("})");
        receive(tag + u".png"_s, "four");

        EXPECT_EQ(QFile::exists(folder.file(u"Received/"_s + payload)), !c.recorded)
            << "a payload is deleted only once recorded";
        // A received file stays on disk in both cases, whether or not the database took it.
        EXPECT_TRUE(QFile::exists(folder.file(u"Received/"_s + tag + u".png"_s)));
        if (c.recorded) {
            // Two more messages: the text and the picture.
            EXPECT_EQ(store->messages().size(), messagesBefore + 2);
            EXPECT_TRUE(log.lines().empty());
        } else {
            // The payload and the picture each fail once and are logged once, without repeats.
            ASSERT_EQ(log.lines().size(), 2u) << "one line for each thing not recorded";
            for (const std::string &line : log.lines())
                EXPECT_THAT(line, testing::StartsWith("kivo.link.server warning: cannot record a received file: "));
        }
    }
}

// The offer is parked while the phone is unknown, starts when it is heard, is parked again when
// the phone disappears, and completes at the second attempt.
TEST_F(LinkControllers, OffersDownloadWhenTheirDeviceIsOnlineAndResumeToTheSamePath)
{
    pairPhone();
    QSignalSpy offered(server.get(), &TransferServerController::offerRecorded);
    receivePayload(R"({"type":"offer","channel":"Docs","from":"fp-phone","alias":"Phone","name":"../x/report.pdf",)"
                   R"("size":3,"sha256":"abc","id":"o1","token":"t1"})");
    ASSERT_EQ(offered.count(), 1);
    // The signal's first argument is the id of the message the offer was recorded under, which the
    // download controller works with.
    const std::int64_t messageId = offered.front().front().toLongLong();
    downloads.startOffer(messageId);
    drainEvents();
    EXPECT_TRUE(downloads.isParked(messageId)) << "the phone is not online";
    EXPECT_TRUE(fake.downloads.empty());

    hear(phone.toStdString());
    ASSERT_EQ(fake.downloads.size(), 1u);
    // A copy, because a second download is added to the fake's list while this one is still being
    // used.
    const auto first = fake.downloads[0];
    // The offered name was "../x/report.pdf". Only its last part is used, so the file stays inside
    // Received.
    EXPECT_EQ(first.savePath, folder.file(u"Received/report.pdf"_s).toStdString());
    EXPECT_EQ(first.pin, phoneCert);
    EXPECT_EQ(first.sha256, "abc");

    // The phone leaves midway; the download is parked and resumes into the same file.
    now += 40'000;
    // 40 seconds without a sign of the phone are past the 30 second limit, so this sweep removes
    // it. The failure reported next then finds its device gone, and the offer is parked instead of
    // waiting for a timed retry.
    discovery.sweep();
    first.onEvent(native::DownloadEvent {1, 3, true, "connection lost", std::nullopt, phoneCert});
    first.onEnd(std::string("connection lost"));
    drainEvents();
    EXPECT_TRUE(downloads.isParked(messageId));
    hear(phone.toStdString());
    ASSERT_EQ(fake.downloads.size(), 2u);
    // The same path lets the link continue the file it had begun. A newly chosen name would start
    // from nothing.
    EXPECT_EQ(fake.downloads[1].savePath, first.savePath);
    // The event reports the complete file and where it lies, and the end without an error closes
    // the download. The path is recorded for the message after that.
    fake.downloads[1].onEvent(native::DownloadEvent {3, 3, true, std::nullopt, first.savePath.string(), phoneCert});
    fake.downloads[1].onEnd(std::nullopt);
    drainEvents();
    EXPECT_EQ(store->localPathForMessage(messageId), QString::fromStdString(first.savePath.string()));
    EXPECT_FALSE(downloads.isActive(messageId));
}

// The transfer succeeds, but writing its path to the database fails. The controller must let go of
// the offer then, or the second attempt could not start.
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
    // The trigger covers updates of local_path alone, so other changes to the attachments table go
    // through and the error appears exactly when the download is recorded.
    db.execute("CREATE TRIGGER refuse_downloads BEFORE UPDATE OF local_path ON attachments "
               "BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
    // Plays a complete, error-free transfer for the download at this index, so any failure that
    // follows comes from the recording.
    const auto finishDownload = [this](std::size_t index) {
        const auto &download = fake.downloads.at(index);
        download.onEvent(native::DownloadEvent {3, 3, true, std::nullopt, download.savePath.string(), phoneCert});
        download.onEnd(std::nullopt);
        drainEvents();
    };

    const LogCapture log;
    downloads.startOffer(messageId);
    drainEvents();
    ASSERT_EQ(fake.downloads.size(), 1u);
    finishDownload(0);
    EXPECT_FALSE(downloads.isActive(messageId)) << "the failed download released its offer";
    EXPECT_EQ(store->localPathForMessage(messageId), std::nullopt);
    ASSERT_EQ(log.lines().size(), 1u);
    // The line must name the cause and must not contain the offer's token, which is given a
    // distinctive value here so that it can be searched for.
    EXPECT_THAT(log.lines()[0],
        testing::AllOf(testing::StartsWith("kivo.link.download warning: download failed: "),
            testing::HasSubstr("disk is full"), testing::Not(testing::HasSubstr("token-7f3a9c"))));

    db.execute("DROP TRIGGER refuse_downloads");
    downloads.startOffer(messageId);
    drainEvents();
    ASSERT_EQ(fake.downloads.size(), 2u);
    // The second attempt uses the same path, so the failed recording did not leave the file behind
    // under one name and fetch it again under another.
    EXPECT_EQ(fake.downloads[1].savePath, fake.downloads[0].savePath);
    finishDownload(1);
    EXPECT_EQ(store->localPathForMessage(messageId), QString::fromStdString(fake.downloads[1].savePath.string()));
    EXPECT_EQ(log.lines().size(), 1u) << "a download that works logs nothing";
}

// Both downloads start before either has written anything, so looking at the disk alone would give
// both the name report.pdf. Names promised to running downloads have to count as taken, which
// makes the second "report (1).pdf".
TEST_F(LinkControllers, OffersOfOneNameStartedTogetherAreSavedUnderDifferentNames)
{
    pairPhone();
    hear(phone.toStdString());
    QSignalSpy offered(server.get(), &TransferServerController::offerRecorded);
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
    EXPECT_EQ(fake.downloads[0].savePath, folder.file(u"Received/report.pdf"_s).toStdString());
    EXPECT_EQ(fake.downloads[1].savePath, folder.file(u"Received/report (1).pdf"_s).toStdString());
    // Both transfers are ended so that none is still running when the fixture is taken down.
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
    // Ends the download with an error while the phone is still listed, so the offer waits for a
    // timed retry and is not parked.
    const auto fail = [this](std::size_t index) {
        fake.downloads.at(index).onEnd(std::string("timed out"));
        drainEvents();
    };
    downloads.startOffer(id);
    drainEvents();
    ASSERT_EQ(fake.downloads.size(), 1u);
    const auto savePath = fake.downloads[0].savePath;
    fail(0);
    EXPECT_EQ(downloads.retryInMs(id), DownloadController::firstRetryMs) << "the phone is still in reach";
    downloads.startOffer(id); // what the retry does when its time comes
    drainEvents();
    ASSERT_EQ(fake.downloads.size(), 2u);
    EXPECT_EQ(downloads.retryInMs(id), std::nullopt) << "running, not waiting";
    fail(1);
    // The delay doubled after the second failure in a row.
    EXPECT_EQ(downloads.retryInMs(id), 2 * DownloadController::firstRetryMs);
    downloads.startOffer(id);
    drainEvents();
    ASSERT_EQ(fake.downloads.size(), 3u);
    // Unlike the other events in these tests, this one sets the last field. The offer is then
    // neither waiting for a retry nor parked for its device's return.
    fake.downloads[2].onEvent(native::DownloadEvent {
        0, 3, true, "offer no longer available on the offering device (410)", std::nullopt, phoneCert, true});
    fail(2);
    EXPECT_EQ(downloads.retryInMs(id), std::nullopt) << "an offer its device no longer has is not asked for again";
    EXPECT_FALSE(downloads.isParked(id));

    // The next run finds the offer still pending and the partial file of this one.
    folder.write(u"Received/report.pdf.part"_s, "r");
    {
        // A second controller over the same store and folder plays the next run of the program. It
        // knows nothing but what the database and the disk hold.
        DownloadController restarted {*store, discovery, link, folder.file(u"Received"_s)};
        restarted.resumePending();
        drainEvents();
        ASSERT_EQ(fake.downloads.size(), 4u);
        EXPECT_EQ(fake.downloads[3].savePath, savePath) << "the partial file is resumed, not a new name";
        // Ends the download before the controller goes out of scope, leaving nothing running for
        // the case that follows.
        fail(3);
    }

    // A run stopped between the link's rename and the recording left the whole file: it is recorded as it is.
    QFile::remove(folder.file(u"Received/report.pdf.part"_s));
    folder.write(u"Received/report.pdf"_s, "pdf");
    DownloadController restarted {*store, discovery, link, folder.file(u"Received"_s)};
    restarted.resumePending();
    drainEvents();
    // Still four downloads: the finished file was found on disk and recorded without asking the
    // phone again.
    EXPECT_EQ(fake.downloads.size(), 4u);
    EXPECT_EQ(store->localPathForMessage(id), QString::fromStdString(savePath.string()));
}

// A controller destroyed while the link works for it is never resumed when the work ends: each case
// would otherwise go on into freed memory, which AddressSanitizer reports.
TEST_F(LinkControllers, ControllersDestroyedMidOperationAreNotResumed)
{
    // Declared before the cases, whose functions hold references to it, and alive until the last
    // of them has run.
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
    // Set by the first case and read after the loop, when the test checks that nothing was
    // recorded for it.
    std::int64_t offerId = 0;
    const std::vector<Case> cases {
        {"a download",
            [&] {
                auto controller
                    = std::make_unique<DownloadController>(*store, discovery, link, folder.file(u"Received"_s));
                QSignalSpy offered(server.get(), &TransferServerController::offerRecorded);
                receivePayload(R"({"type":"offer","channel":"Docs","from":"fp-phone","alias":"Phone",)"
                               R"("name":"a.pdf","size":3,"sha256":"abc","id":"o1","token":"t1"})");
                offerId = offered.front().front().toLongLong();
                controller->startOffer(offerId);
                return controller;
            },
            [&] {
                // The callbacks run after the controller is gone. They report progress and then a
                // complete file, the very sequence that would make a live controller write to the
                // store.
                const auto &download = fake.downloads.back();
                download.onEvent(native::DownloadEvent {1, 3, false, std::nullopt, std::nullopt, phoneCert});
                download.onEvent(
                    native::DownloadEvent {3, 3, true, std::nullopt, download.savePath.string(), phoneCert});
                download.onEnd(std::nullopt);
            }},
        {"an outbox flush",
            [&] {
                auto controller = std::make_unique<OutboxController>(
                    discovery, link, [this](const QString &fp) { return store->pinnedCertificate(fp); });
                fake.holdPushes = true;
                // Two targets, with the first push held. A flush that went on after its end would
                // next push to the tablet, and the loop would see the extra push.
                controller->enqueueText(u"Notes"_s, {phone, u"fp-tablet"_s}, u"hello"_s);
                return controller;
            },
            [&] {
                // The hold is lifted first, so that a wrongly continued flush would not be held up
                // again.
                fake.holdPushes = false;
                fake.pushes.back().finish(std::nullopt);
            }},
        {"a pairing answer waiting to retry",
            [&] {
                // The delay function returns the gate's task, so the controller stays inside its
                // wait until finish opens the gate.
                auto controller = std::make_unique<PairingController>(*store, discovery, *settings, link, folder.path(),
                    [&retryWait](std::chrono::milliseconds) { return passThrough(retryWait); });
                // The first answer has to fail, as only then does the controller begin to wait for
                // a retry.
                fake.pushOutcome = [](const auto &) { return std::optional<std::string>("unreachable"); };
                controller->accept(
                    {phone, u"Phone"_s, std::nullopt, u"10.1.0.2"_s, 47820, QString::fromStdString(phoneCert)});
                return controller;
            },
            [&] {
                fake.pushOutcome = nullptr;
                retryWait.open();
            }},
    };
    // The drain brings the operation to the point where it waits, the counts are taken, and the
    // controller is destroyed before the operation ends. Any push or download beyond those counts
    // would have come from a controller that no longer exists.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto controller = c.start();
        drainEvents();
        const std::size_t pushes = fake.pushes.size();
        const std::size_t downloadsStarted = fake.downloads.size();
        controller.reset();
        c.finish();
        drainEvents();
        EXPECT_EQ(fake.pushes.size(), pushes) << "nothing went on after the controller was gone";
        EXPECT_EQ(fake.downloads.size(), downloadsStarted);
    }
    // The fake reported this file as complete, so a path in the store could have come only from a
    // controller that carried on after its destruction.
    EXPECT_EQ(store->localPathForMessage(offerId), std::nullopt) << "the dead controller recorded nothing";
}

} // namespace
