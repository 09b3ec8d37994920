/*
 * Checks the list of nearby devices: who gets in, in which order, at which address and for how
 * long. Devices are fed through the fake link as stream announcements or scan results, and
 * drainEvents lets the controller handle them before the list is read. Time is the fixture's own
 * clock, moved by hand, so expiry needs no waiting. Further tests cover paired devices, which must
 * prove their certificate, adding a device by typed address, and passing a changed identity on to
 * the link and the running server.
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

// --- Discovery ---

TEST_F(LinkControllers, DiscoveryListsOthersNewestFirstThenByAlias)
{
    // Neither this device's own fingerprint nor a blank one may be listed. The next two are heard
    // at the same moment, so their aliases decide, Alpha before bravo; charlie is heard a second
    // later and comes first.
    fake.discoveryDevice(device("fp-me", "10.1.0.1"));
    fake.discoveryDevice(device("  ", "10.1.0.9"));
    fake.discoveryDevice(device("fp-b", "10.1.0.3", "bravo"));
    fake.discoveryDevice(device("fp-a", "10.1.0.4", "Alpha"));
    drainEvents();
    now += 1000;
    fake.discoveryDevice(device("fp-c", "10.1.0.5", "charlie"));
    drainEvents();
    EXPECT_EQ(fingerprints(), (QStringList {u"fp-c"_s, u"fp-a"_s, u"fp-b"_s}));
}

TEST_F(LinkControllers, ScannedAddressesAreNotReplacedByStreamAddresses)
{
    fake.scanDevice(device("fp-a", "10.1.0.4"));
    // An announcement from the stream does not displace an address found by a scan, while a later
    // scan does.
    fake.discoveryDevice(device("fp-a", "172.16.0.4"));
    drainEvents();
    EXPECT_EQ(discovery.devices().front().ip, u"10.1.0.4"_s);
    fake.scanDevice(device("fp-a", "10.1.0.77"));
    drainEvents();
    EXPECT_EQ(discovery.devices().front().ip, u"10.1.0.77"_s);

    // A known peer without a usable address cannot be reached, so it is not listed.
    discovery.mergeKnownPeer(u"Phone"_s, phone, u"  "_s, 47820);
    EXPECT_FALSE(fingerprints().contains(phone));
}

TEST_F(LinkControllers, SilentDevicesExpireAfterThirtySecondsAndSweepsAnnounceAndScan)
{
    hear("fp-a");
    const int scansBefore = fake.scans;
    const std::size_t announcedBefore = fake.announced.size();
    // A device goes when its silence is longer than 30,000 ms, not when it equals it. The next
    // step brings it to 35,000 ms.
    now += 30'000;
    discovery.sweep();
    EXPECT_EQ(fingerprints(), QStringList {u"fp-a"_s}) << "exactly 30 s is not yet expired";
    QSignalSpy changed(&discovery, &DiscoveryController::changed);
    now += 5'000;
    discovery.sweep();
    EXPECT_TRUE(fingerprints().isEmpty());
    EXPECT_EQ(changed.count(), 1);
    discovery.sweep();
    EXPECT_EQ(changed.count(), 1) << "a sweep that removes nothing stays quiet";
    drainEvents();
    // Three sweeps ran since the counts were taken: each announces, while a single scan falls
    // among them.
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
    // Both ways of hearing a device are used, fifty times over, and together may cost just one
    // probe.
    for (int i = 0; i < 50; ++i) {
        hear(phone.toStdString(), "10.6.6.6");
        fake.scanDevice(device(phone.toStdString(), "10.6.6.6"));
        drainEvents();
    }
    EXPECT_EQ(discovery.devices().front().ip, u"10.1.0.2"_s);
    EXPECT_EQ(std::count(fake.probedHosts.cbegin(), fake.probedHosts.cend(), "10.6.6.6"), 1)
        << "a failed address is not probed again for a while";
    EXPECT_EQ(changed.count(), 0);

    // The phone has now been silent at its proven address for a millisecond too long. The
    // announcement from the other address comes just before the sweep and would save the entry if
    // it counted.
    now += DiscoveryController::expiryMs + 1;
    hear(phone.toStdString(), "10.6.6.6");
    discovery.sweep();
    EXPECT_TRUE(discovery.devices().isEmpty()) << "only the device itself keeps itself listed";

    // The phone really moved: its new address proves the pinned certificate.
    hear(phone.toStdString(), "10.1.0.9");
    ASSERT_EQ(discovery.devices().size(), 1);
    EXPECT_EQ(discovery.devices().front().ip, u"10.1.0.9"_s);
}

// 5,000 devices announced in a few seconds by one machine: the list stays bounded, hearing a device
// again tells no one, and a paired device still finds room.
TEST_F(LinkControllers, AFloodOfAnnouncedStrangersIsBoundedAndLeavesRoomForPairedDevices)
{
    pairPhone();
    QSignalSpy changed(&discovery, &DiscoveryController::changed);
    // The second round repeats the same 2,500 fingerprints, so it tests devices heard again as
    // well as new ones beyond the limit.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 2500; ++i)
            fake.discoveryDevice(device("fp-fake-" + std::to_string(i), "10.6.6.6"));
    }
    drainEvents();
    EXPECT_EQ(discovery.devices().size(), DiscoveryController::maxDevices);
    EXPECT_EQ(changed.count(), DiscoveryController::maxDevices) << "one notification per device listed";

    // One millisecond makes the phone the newest entry. The list was full and keeps its size, so a
    // stranger had to give up its place.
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
    // A wrong address or port is told apart from a device that does not answer. 70000 lies above
    // the highest port, 65535, and an address typed without a port gets 47820, as the fourth
    // message shows.
    for (const auto &[typed, problem] : std::vector<std::pair<QString, QString>> {
             {u"laptop.local"_s, u"not an IPv4 address"_s},
             {u"10.1.0.5:http"_s, u"not a port"_s},
             {u"10.1.0.5:70000"_s, u"not a port"_s},
             {u"10.1.0.7"_s, u"no Kivo device answered at 10.1.0.7:47820"_s},
             {u"10.1.0.6"_s, u"10.1.0.6 is this device"_s},
         }) {
        const auto error = QCoro::waitFor(discovery.addByAddress(typed));
        ASSERT_TRUE(error.has_value()) << typed.toStdString();
        EXPECT_TRUE(error->startsWith(problem)) << error->toStdString();
    }
    EXPECT_TRUE(discovery.devices().isEmpty());

    // Blanks around the typed address are ignored, and no error means the device is listed
    // already.
    EXPECT_EQ(QCoro::waitFor(discovery.addByAddress(u" 10.1.0.5 "_s)), std::nullopt);
    ASSERT_EQ(fingerprints(), QStringList {u"fp-laptop"_s});
    EXPECT_EQ(discovery.devices().front().ip, u"10.1.0.5"_s);
}

TEST_F(LinkControllers, IdentityUpdateAnnouncesAndScansOnlyWhenItChanged)
{
    const int scans = fake.scans;
    // The same identity again must cause no traffic.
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
    // The server's own id is kept, so the alias is what changes.
    renamed.fingerprint = server->deviceId();
    QCoro::waitFor(server->updateIdentity(renamed));
    EXPECT_EQ(fake.serverAlias, "Desk 2");
    EXPECT_EQ(fake.serversStarted, 1);
    EXPECT_TRUE(server->running());
}

} // namespace
