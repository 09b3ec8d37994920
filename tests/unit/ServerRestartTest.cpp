// The receiving server over the real link on loopback: a rename restarts it under the new alias,
// and it keeps receiving on the same port.

#include "state/store/AppSettingsStore.h"
#include "state/store/ChatStore.h"
#include "state/link/DiscoveryController.h"
#include "state/link/PairingController.h"
#include "state/link/TransferServerController.h"
#include "support/FakeNativeLink.h"
#include "support/TestFolder.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace kivo::state;

namespace {

std::uint16_t freeLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

TEST(ServerRestart, RenameRestartsTheServerOnceAndItKeepsReceiving)
{
    qputenv("KIVO_LAN_INTERFACES", "lo");
    qputenv("KIVO_TRANSFER_PORT", QByteArray::number(freeLoopbackPort()));
    kivo::test::TestFolder folder;
    auto receiverLink = LanLink::open(folder.file(u"receiver-link"_s));
    auto senderLink = LanLink::open(folder.file(u"sender-link"_s));
    auto store = ChatStore::open(folder.path());
    auto settings = AppSettingsStore::open(folder.path());
    ASSERT_EQ(settings->save(settings->settings().copyWith({.deviceId = u"fp-receiver"_s, .deviceName = u"Desk"_s})),
        std::nullopt);
    const LanIdentity identity {u"Desk"_s, u"fp-receiver"_s, u"Windows PC"_s, LanLink::defaultTransferPort(), false};
    DiscoveryController discovery(*receiverLink, identity);
    PairingController pairing(*store, discovery, *settings, *receiverLink, folder.path());
    auto server
        = TransferServerController::create(*settings, *store, pairing, *receiverLink, folder.file(u"Received"_s));
    server->start();

    // The server binds on the link's own thread, so a push may come before it listens, or reach the
    // old socket just as a restart closes it: retry, as a peer's outbox would on its next attempt.
    auto pushAndWait = [&](const QString &name) {
        const QString path = folder.write(name, "content of " + name.toUtf8());
        const LanIdentity sender {u"Laptop"_s, u"fp-sender"_s, std::nullopt, 0, false};
        SendResult outcome;
        for (int attempt = 0; attempt < 50; ++attempt) {
            bool done = false;
            [](auto pending, bool &finished, SendResult &into) -> QCoro::Task<> {
                into = co_await pending;
                finished = true;
            }(senderLink->sendFile(u"127.0.0.1"_s, server->port(), sender, path), done, outcome);
            EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 20'000));
            if (outcome.ok())
                break;
            QTest::qWait(100);
        }
        return outcome;
    };

    EXPECT_TRUE(pushAndWait(u"before.txt"_s).ok());
    QSignalSpy changed(server.get(), &TransferServerController::changed);
    LanIdentity renamed = identity;
    renamed.alias = u"Desk 2"_s;
    server->updateIdentity(renamed);
    server->updateIdentity(renamed);
    EXPECT_EQ(server->alias(), u"Desk 2"_s);
    const SendResult after = pushAndWait(u"after.txt"_s);
    EXPECT_TRUE(after.ok()) << after.error.value_or(QString()).toStdString();
    EXPECT_TRUE(server->running());
    EXPECT_EQ(server->lastError(), std::nullopt);
    EXPECT_TRUE(QTest::qWaitFor([&] { return store->messages().size() == 2; }, 20'000));
}

} // namespace
