// The receiving server over the real link on loopback: a rename makes it answer under the new alias
// without a restart, and it keeps receiving on the same port.

#include "state/link/DiscoveryController.h"
#include "state/link/PairedDevices.h"
#include "state/link/PairingController.h"
#include "state/link/TransferServerController.h"
#include "state/store/AppSettingsStore.h"
#include "state/store/ChatStore.h"
#include "support/FakeNativeLink.h"
#include "support/TestFolder.h"
#include "support/TestStore.h"

#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace kivo::state;

namespace {

// The controller serves on KIVO_TRANSFER_PORT and keeps that port across restarts. The port is held for the
// whole test by a socket that is bound but never listens: the server may bind it too (both ask for address
// reuse), while the system gives it to no one else, as it would a port that was closed again after probing.
class HeldTransferPort {
public:
    HeldTransferPort()
    {
        EXPECT_TRUE(m_socket.bind(QHostAddress::LocalHost, 0, QAbstractSocket::ReuseAddressHint));
        qputenv("KIVO_TRANSFER_PORT", QByteArray::number(m_socket.localPort()));
    }
    ~HeldTransferPort() { qunsetenv("KIVO_TRANSFER_PORT"); }
    std::uint16_t port() const { return m_socket.localPort(); }

private:
    QTcpSocket m_socket;
};

TEST(ServerRestart, ARenamedServerAnswersUnderItsNewAliasAndKeepsReceiving)
{
    qputenv("KIVO_LAN_INTERFACES", "lo");
    const HeldTransferPort held;
    kivo::test::TestFolder folder;
    auto receiverLink = LanLink::open(folder.file(u"receiver-link"_s));
    auto senderLink = LanLink::open(folder.file(u"sender-link"_s));
    kivo::test::TestStore store(folder.path(), kivo::data::systemClock());
    PairedDevices devices(*store.db);
    auto settings = AppSettingsStore::open(folder.path());
    ASSERT_EQ(settings->save(settings->settings().copyWith({.deviceId = u"fp-receiver"_s, .deviceName = u"Desk"_s})),
        std::nullopt);
    const LanIdentity identity {u"Desk"_s, u"fp-receiver"_s, u"Windows PC"_s, LanLink::defaultTransferPort(), false};
    DiscoveryController discovery(*receiverLink, identity);
    PairingController pairing(devices, discovery, *settings, *receiverLink, folder.path());
    auto server = TransferServerController::create(
        *settings, *store, devices, pairing, *receiverLink, folder.file(u"Received"_s));
    ASSERT_EQ(server->port(), held.port());
    server->start();

    const LanIdentity sender {u"Laptop"_s, u"fp-sender"_s, std::nullopt, 0, false};
    // The server binds and is renamed on the link's own thread; its device record tells when either is done.
    auto answersAs = [&](const QString &alias) {
        std::optional<QString> heard;
        bool ended = false;
        LanIdentity probe = sender;
        probe.port = held.port();
        auto scan = senderLink->scanSubnet(
            probe, [&](const LanDevice &device) { heard = device.alias; },
            [&](std::optional<QString>) { ended = true; });
        return QTest::qWaitFor([&] { return ended; }, 20'000) && heard == alias;
    };
    auto push = [&](const QString &name) {
        const QString path = folder.write(name, "content of " + name.toUtf8());
        SendResult outcome {QStringLiteral("push did not end")};
        bool done = false;
        [](auto pending, bool &finished, SendResult &into) -> QCoro::Task<> {
            into = co_await pending;
            finished = true;
        }(senderLink->sendFile(u"127.0.0.1"_s, held.port(), sender, path), done, outcome);
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 20'000));
        return outcome;
    };

    ASSERT_TRUE(QTest::qWaitFor([&] { return answersAs(u"Desk"_s); }, 20'000));
    const SendResult before = push(u"before.txt"_s);
    EXPECT_TRUE(before.ok()) << before.error.value_or(QString()).toStdString();
    QSignalSpy changed(server.get(), &TransferServerController::changed);
    LanIdentity renamed = identity;
    renamed.alias = u"Desk 2"_s;
    server->updateIdentity(renamed);
    server->updateIdentity(renamed);
    EXPECT_EQ(server->alias(), u"Desk 2"_s);
    EXPECT_EQ(changed.count(), 1) << "the same alias again changes nothing";
    ASSERT_TRUE(QTest::qWaitFor([&] { return answersAs(u"Desk 2"_s); }, 20'000));
    const SendResult after = push(u"after.txt"_s);
    EXPECT_TRUE(after.ok()) << after.error.value_or(QString()).toStdString();
    EXPECT_TRUE(server->running());
    EXPECT_EQ(server->lastError(), std::nullopt);
    EXPECT_EQ(server->port(), held.port());
    const auto received = store->findChannelNamed(ChatStore::receivedChannel);
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(store->messagesForChannel(received->id).size(), 2) << "a push succeeds only once it is recorded";
}

} // namespace
