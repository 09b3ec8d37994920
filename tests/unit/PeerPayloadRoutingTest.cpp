/*
 * Feeds JSON payloads and files into the link controllers through a fake native link, together
 * with the certificate they came over, and checks what becomes of them. A payload's type decides
 * whether it is a pairing request or answer, a message, a channel, or the announcement of a file
 * that follows. Content counts only from a paired device over its pinned certificate, so the tests
 * call pairPhone() first, and an announcement has to arrive before its file. Results are read back
 * from the pairing queue, the device list, discovery, the store, and the pushes and receipts the
 * fake recorded. Steps within a test build on each other, so their order matters.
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

// --- Pairing and payload receipt ---

TEST_F(LinkControllers, PairRequestsQueueReplaceAndAreAnsweredOnlyWhenAllowed)
{
    // Three requests from two ids leave two entries. The third takes the first one's slot instead
    // of joining the end, so the queue reads phone, laptop and the phone stays current.
    receivePayload(R"({"type":"pair_request","from":"fp-phone","alias":"  ","ip":"10.1.0.2","port":47820})");
    receivePayload(R"({"type":"pair_request","from":"fp-laptop","alias":"Laptop","port":47820})", "cert-laptop");
    receivePayload(R"({"type":"pair_request","from":"fp-phone","alias":"Ana's phone","port":47820})");
    ASSERT_EQ(pairing.requests().size(), 2);
    EXPECT_EQ(pairing.current()->from, phone);
    EXPECT_EQ(pairing.current()->name, u"Ana's phone"_s) << "the newer request replaced the first in place";
    // No hear() has run in this test, so discovery can know the phone only through a request.
    EXPECT_TRUE(fingerprints().contains(phone)) << "its address was merged into discovery";
    EXPECT_TRUE(fake.payloads().empty());

    // Entry 1 is the laptop. The phone remains current for the accept below.
    pairing.decline(pairing.requests()[1]);
    EXPECT_TRUE(fake.payloads().empty()) << "declining sends nothing";

    // The answer goes out through the event loop, so the pushes are read only after drainEvents().
    pairing.accept(*pairing.current());
    drainEvents();
    EXPECT_TRUE(devices.isAuthenticPeer(phone, QString::fromStdString(phoneCert)));
    // The id alone proves nothing: a peer is authentic only when id and certificate belong
    // together.
    EXPECT_FALSE(devices.isAuthenticPeer(phone, u"cert-impostor"_s));
    ASSERT_EQ(fake.payloads().size(), 1u);
    EXPECT_THAT(fake.payloads()[0].toStdString(), testing::HasSubstr(R"("type":"pair_accept","from":"fp-me")"));
    EXPECT_EQ(fake.pushes[0].pin, phoneCert) << "the answer goes only to the device that asked";

    // A device asking again while its prompt is open: the answer concerns the request shown, the newer one is next.
    receivePayload(R"({"type":"pair_request","from":"fp-tablet","alias":"Tab","port":47820})", "cert-tablet");
    // A copy of the request as the user saw it, because the next payload puts a newer one in its
    // place. Declining the copy must not remove "Tab 2", which has the same id but another
    // certificate.
    const PairRequest shown = *pairing.current();
    receivePayload(R"({"type":"pair_request","from":"fp-tablet","alias":"Tab 2","port":47820})", "cert-tablet-2");
    pairing.decline(shown);
    ASSERT_EQ(pairing.requests().size(), 1);
    EXPECT_EQ(pairing.current()->name, u"Tab 2"_s);
}

// Both requests carry the phone's id and differ only in the certificate. The pinned one is
// answered without a prompt, the other is queued for the user.
TEST_F(LinkControllers, PairedDevicesAreAnsweredAtOnceButImpostorsMustBeAllowed)
{
    pairPhone();
    hear(phone.toStdString());
    receivePayload(R"({"type":"pair_request","from":"fp-phone","alias":"Phone","port":47820})");
    EXPECT_FALSE(pairing.current().has_value());
    EXPECT_EQ(fake.payloads().size(), 1u);

    receivePayload(R"({"type":"pair_request","from":"fp-phone","alias":"Phone","port":47820})", "cert-impostor");
    ASSERT_TRUE(pairing.current().has_value()) << "a different certificate is a new device to the user";
    // Still the one automatic answer from before: the second request gets nothing until the user
    // decides.
    EXPECT_EQ(fake.payloads().size(), 1u);
}

// Six attempts have five pauses between them, so delays holds five entries of 2000 ms. There is no
// wait after the last attempt.
TEST_F(LinkControllers, AnswersAreRetriedSixTimesTwoSecondsApart)
{
    // A push that succeeded would end the series, so this one refuses each attempt.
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
    // No request is outstanding yet, so an acceptance pairs nothing, even over the certificate
    // that is right later on.
    receivePayload(R"({"type":"pair_accept","from":"fp-phone","alias":"Phone","port":47820})");
    EXPECT_FALSE(devices.isPaired(phone));

    // This is the certificate the request finds at the device's address. It goes into the
    // verification code, and the answer must come over the same one.
    fake.certificateAt = [](const std::string &) { return phoneCert; };
    hear(phone.toStdString());
    const PairRequestOutcome sent = QCoro::waitFor(pairing.requestPair(discovery.devices().front()));
    ASSERT_EQ(sent.error, std::nullopt);
    EXPECT_THAT(fake.payloads().back().toStdString(), testing::HasSubstr(R"("type":"pair_request")"));
    EXPECT_EQ(
        sent.verificationCode, PairingController::verificationCode(QString::fromStdString(phoneCert), u"cert-self"_s));
    // The arguments are swapped and one is in upper case. The code must depend on neither, since
    // each side puts its own certificate in a different place.
    EXPECT_EQ(
        sent.verificationCode, PairingController::verificationCode(u"CERT-SELF"_s, QString::fromStdString(phoneCert)))
        << "both sides compute the same code";
    EXPECT_THAT(sent.verificationCode.toStdString(), testing::MatchesRegex("[0-9]{3} [0-9]{3}"));
    EXPECT_NE(sent.verificationCode, PairingController::verificationCode(u"cert-attacker"_s, u"cert-self"_s))
        << "a device in the middle shows another code";

    // Forged answers must not only fail, they must also leave the outstanding request alone: the
    // genuine answer below still has to find it.
    for (int i = 0; i < 36; ++i)
        receivePayload(R"({"type":"pair_accept","from":"fp-phone","alias":"Mallory","port":47820})", "cert-attacker");
    EXPECT_FALSE(devices.isPaired(phone));

    const QByteArray avatar = QByteArray("picture").toBase64();
    receivePayload(
        R"({"type":"pair_accept","from":"fp-phone","alias":"Ana","avatar":")" + avatar + R"(","port":47820})");
    ASSERT_TRUE(devices.isPaired(phone));
    const PairedDevice paired = devices.list().front();
    EXPECT_EQ(paired.name, u"Ana"_s);
    // The pin comes from the certificate of the accepted answer, and from now on the phone's
    // content is checked against it.
    EXPECT_EQ(paired.certSha256, QString::fromStdString(phoneCert));
    EXPECT_TRUE(devices.peerAvatarPath(phone).has_value());

    // A request left unanswered for more than two minutes is over; it can be sent again.
    now += 1;
    // Heard a millisecond after the phone, the tablet moves to the front of the device list, which
    // is where the request below takes its target from.
    hear("fp-tablet", "10.1.0.3");
    QCoro::waitFor(pairing.requestPair(discovery.devices().front()));
    ASSERT_TRUE(pairing.outgoing(u"fp-tablet"_s).has_value());
    // One millisecond past the lifetime. The fake reports the same certificate for the tablet's
    // address as for the phone's, so the answer below has the right one and fails on time alone.
    now += PairingController::outgoingLifetimeMs + 1;
    receivePayload(R"({"type":"pair_accept","from":"fp-tablet","alias":"Tab","port":47820})");
    EXPECT_FALSE(devices.isPaired(u"fp-tablet"_s));
    // The late answer also finds the request cleared away, so nothing stands in the way of asking
    // again.
    EXPECT_FALSE(pairing.outgoing(u"fp-tablet"_s).has_value());
}

// A request from a third machine naming a paired device must not redirect it, nor crowd out the
// user's attention with unbounded waiting requests and avatars.
TEST_F(LinkControllers, ForgedRequestsNeitherMoveAPairedDeviceNorPileUp)
{
    pairPhone();
    fake.certificateAt = [](const std::string &host) { return host == "10.1.0.2" ? phoneCert : "cert-attacker"; };
    hear(phone.toStdString(), "10.1.0.2");
    receivePayload(
        R"({"type":"pair_request","from":"fp-phone","alias":"Phone","ip":"10.6.6.6","port":47820})", "cert-attacker");
    drainEvents();
    EXPECT_EQ(discovery.devices().front().ip, u"10.1.0.2"_s);
    ASSERT_EQ(pairing.requests().size(), 1) << "the user is asked, with the code of the attacker's certificate";
    EXPECT_EQ(pairing.requests().front().verificationCode,
        PairingController::verificationCode(u"cert-attacker"_s, u"cert-self"_s));
    // True although the phone has a pin: a request under its id over another certificate is enough
    // to set this.
    EXPECT_TRUE(pairing.needsPairingAgain(phone)) << "its id came back over another certificate";

    // One byte over the limit, the smallest avatar that must be left out.
    const QByteArray bigAvatar(PairingController::maxRequestAvatarBytes + 1, 'A');
    // Twenty requests over one certificate count as twenty because their ids differ. Numbers 18
    // and 19 carry the oversized avatar, the others a small one.
    for (int i = 0; i < 20; ++i)
        receivePayload(R"({"type":"pair_request","from":"fp-stranger-)" + QByteArray::number(i)
                + R"(","alias":"S","avatar":")" + (i >= 18 ? bigAvatar : QByteArray("c21hbGw=")) + R"("})",
            "cert-stranger");
    // With the forged phone request, 21 were received. The queue stays at its limit by dropping
    // from the front, so the newest request is still at the back.
    EXPECT_EQ(pairing.requests().size(), PairingController::maxPendingRequests);
    EXPECT_EQ(pairing.requests().back().from, u"fp-stranger-19"_s) << "the oldest go first";
    EXPECT_EQ(pairing.requests()[2].avatar, u"c21hbGw="_s);
    EXPECT_FALSE(pairing.requests().back().avatar.has_value()) << "an avatar too large is not held";
}

// A paired row from before certificates were pinned is not handed to whoever claims its id first.
TEST_F(LinkControllers, AnUnpinnedPairedDeviceMustPairAgainBeforeItsContentCounts)
{
    // upsert() alone makes a paired row without a certificate, the state this test is about.
    devices.upsert(phone, u"Phone"_s);
    EXPECT_TRUE(pairing.needsPairingAgain(phone));
    receivePayload(R"({"type":"text","channel":"Notes","from":"fp-phone","alias":"Phone","text":"hi"})");
    EXPECT_TRUE(allMessages().isEmpty());
    EXPECT_EQ(devices.pinnedCertificate(phone), QString()) << "nothing was pinned on first use";

    fake.certificateAt = [](const std::string &) { return phoneCert; };
    hear(phone.toStdString());
    // Being on the paired list does not block a new request as long as no certificate is pinned.
    const PairRequestOutcome sent = QCoro::waitFor(pairing.requestPair(discovery.devices().front()));
    EXPECT_EQ(sent.error, std::nullopt) << "the panel offers to pair it again";
}

TEST_F(LinkControllers, ContentPayloadsNeedAPairedAuthenticSenderAndNeverStayAsFiles)
{
    // The same bytes are received three times, so only the pairing and the certificate can make
    // the difference.
    const QByteArray text = R"({"type":"text","channel":"Notes","from":"fp-phone","alias":"Phone","text":"hi"})";
    receivePayload(text);
    EXPECT_TRUE(store->channels().isEmpty()) << "not paired: dropped";
    pairPhone();
    receivePayload(text, "cert-impostor");
    EXPECT_TRUE(store->channels().isEmpty()) << "claims a paired id over another certificate: dropped";
    receivePayload(text);
    // The accepted text also created its channel. The dropped copies did not even leave an empty
    // one behind.
    ASSERT_EQ(store->channels().size(), 1);
    EXPECT_EQ(allMessages().front().body, u"hi"_s);
    EXPECT_EQ(QDir(folder.file(u"Received"_s)).entryList(QDir::Files), QStringList {})
        << "payload files are removed once read";

    receivePayload(R"({"type":"channel","channel":"Trip","from":"fp-phone","alias":"Phone"})");
    EXPECT_EQ(store->channels().back().name, u"Trip"_s);
    // The device that announced the channel becomes its sync target.
    EXPECT_EQ(store->channels().back().syncTargets, QStringList {phone});
}

TEST_F(LinkControllers, MalformedPayloadsAreKeptAsOrdinaryFiles)
{
    pairPhone();
    // Valid JSON of a known type, but the size is a string. It cannot be used as an announcement,
    // so the file itself is recorded under Received.
    receivePayload(R"({"type":"file","from":"fp-phone","name":"a.png","size":"twelve"})");
    ASSERT_EQ(store->channels().size(), 1);
    EXPECT_EQ(store->channels().front().name, u"Received"_s);
    const auto path = store->localPathForMessage(allMessages().front().id);
    ASSERT_TRUE(path.has_value());
    EXPECT_TRUE(QFile::exists(*path)) << "the recorded file is still there";
    receivePayload("not json at all");
    EXPECT_EQ(allMessages().size(), 1) << "content that is not a JSON object is dropped without trace";

    // A payload-named file too large to be a payload is kept whole, never read into memory.
    const QByteArray huge = R"({"type":"text","from":"fp-phone","text":")" + QByteArray(5 << 20, 'x') + R"("})";
    // 5 << 20 is 5,242,880 filler bytes. The JSON is valid and the sender is paired, so size is
    // the only reason this is filed as a file and not read as a text.
    receivePayload(huge);
    ASSERT_EQ(allMessages().size(), 2);
    QFile kept(*store->localPathForMessage(allMessages().back().id));
    EXPECT_EQ(kept.size(), huge.size());
}

TEST_F(LinkControllers, HostilePeerNamesAreStoredAsDataNotAsPaths)
{
    const QString longName = QString(10'000, u'n');
    receivePayload(R"({"type":"pair_request","from":"fp-phone","alias":")" + longName.toUtf8() + R"(","port":47820})");
    ASSERT_TRUE(pairing.current().has_value());
    EXPECT_EQ(pairing.current()->name, longName);
    // The raw string passes the escapes on to the JSON parser, so the parsed alias holds a null
    // character and a line break. Port 99999 lies above 65535, the highest there is.
    receivePayload(R"({"type":"pair_request","from":"../../etc","alias":"a\u0000b\n<c>","port":99999})", "cert-other");
    ASSERT_EQ(pairing.requests().size(), 2);
    pairing.accept(pairing.requests()[1]);
    drainEvents();
    // The id is stored exactly as received and serves as a key, not as part of a path.
    EXPECT_TRUE(devices.isPaired(u"../../etc"_s));
    EXPECT_FALSE(fingerprints().contains(u"../../etc"_s)) << "an impossible port is not merged into discovery";
    EXPECT_TRUE(QDir(folder.file(u"Received"_s)).entryList(QDir::Files).isEmpty());
}

TEST_F(LinkControllers, AnnouncedFilesFollowTheirRouteOnlyWhenNameSizeAndSenderMatch)
{
    pairPhone();
    // Name, size 4 and certificate agree with the file received next, the one case here that
    // reaches Trip.
    receivePayload(R"({"type":"file","channel":"Trip","from":"fp-phone","alias":"Phone","name":"a.png","size":4})");
    receive(u"a.png"_s, "four");
    EXPECT_EQ(store->channels().front().name, u"Trip"_s);
    EXPECT_EQ(store->messagesForChannel(store->channels().front().id).front().peer, u"Phone"_s);

    // The name and sender fit, but "fives" is five bytes where four were announced.
    receivePayload(R"({"type":"file","channel":"Trip","from":"fp-phone","alias":"Phone","name":"b.png","size":4})");
    receive(u"b.png"_s, "fives");
    // The name and size fit, but the file comes over another certificate.
    receivePayload(R"({"type":"file","channel":"Trip","from":"fp-phone","alias":"Phone","name":"c.png","size":1})");
    receive(u"c.png"_s, "x", "cert-impostor");
    const auto received = std::find_if(
        store->channels().cbegin(), store->channels().cend(), [](const Channel &c) { return c.name == u"Received"_s; });
    ASSERT_NE(received, store->channels().cend());
    const auto unrouted = store->messagesForChannel(received->id);
    ASSERT_EQ(unrouted.size(), 2);
    // An announcement that does not match lends the file nothing, so it gets the general sender
    // name and not the alias "Phone".
    EXPECT_EQ(unrouted[0].peer, u"LAN device"_s);
    EXPECT_FALSE(unrouted[1].peerFingerprint.has_value());
}

// The server reports the name it saved under, cleaned of what a file system refuses: the route must
// still find its file.
TEST_F(LinkControllers, AnnouncedFilesWithNamesTheServerCleansStillFollowTheirRoute)
{
    pairPhone();
    // 70 characters of three UTF-8 bytes each plus ".txt" make 214 bytes. This name is changed
    // although it has no character a file system refuses.
    const QString longName = QString(70, QChar(0x6587)) + u".txt"_s;
    for (const QString &name : {u"Meeting 10:30.txt"_s, u" leading blank.txt"_s, u"a?b*c|d<e>f.txt"_s, longName}) {
        const QString announced
            = QString::fromUtf8(nlohmann::json(name.toStdString()).dump().c_str()); // quoted and escaped
        receivePayload((uR"({"type":"file","channel":"Trip","from":"fp-phone","alias":"Phone","name":)"_s + announced
            + uR"(,"size":4})"_s)
                           .toUtf8());
        const QString reported = LanLink::receivedFileName(name);
        // Guards the test itself: a name that came through unchanged would match its route without
        // showing anything about cleaning.
        ASSERT_NE(reported, name);
        receive(reported, "four");
    }
    ASSERT_EQ(store->channels().size(), 1) << "nothing was filed in Received";
    const auto filed = store->messagesForChannel(store->channels().front().id);
    ASSERT_EQ(filed.size(), 4);
    // The alias is known only from the announcement, so seeing it here shows that the route was
    // found.
    for (const auto &message : filed)
        EXPECT_EQ(message.peer, u"Phone"_s);
}

// A stranger may push a file of the announced name and size first; the route waits for its sender.
TEST_F(LinkControllers, AStrangersPushLeavesAPairedPeersRouteInPlace)
{
    pairPhone();
    receivePayload(R"({"type":"file","channel":"Trip","from":"fp-phone","alias":"Phone","name":"a.png","size":4})");
    // The stranger's file has its own path on disk but is reported as "a.png" with 4 bytes, just
    // as announced. Only the certificate tells it from the phone's file.
    const QString strangers = folder.write(u"Received/a (1).png"_s, "evil");
    fake.receive(native::ReceivedFile {strangers.toStdString(), "a.png", 4, std::nullopt, "cert-stranger"});
    drainEvents();
    receive(u"a.png"_s, "four");

    QHash<QString, QStringList> filed; // channel name -> "peer: local path" of each of its messages
    for (const Channel &channel : store->channels()) {
        for (const Message &message : store->messagesForChannel(channel.id))
            filed[channel.name].append(message.peer.value_or(QString()) + u": "_s
                + store->localPathForMessage(message.id).value_or(QString()).section(u'/', -1));
    }
    EXPECT_EQ(filed.value(u"Trip"_s), QStringList {u"Phone: a.png"_s});
    // The stranger's file is kept, but it neither reaches Trip nor uses up the route.
    EXPECT_EQ(filed.value(u"Received"_s), QStringList {u"LAN device: a (1).png"_s});
}

TEST_F(LinkControllers, AFileRoutedToADismissedChannelIsFiledInReceived)
{
    pairPhone();
    // Created and deleted at once, so the store knows Trip as a channel the user removed. The
    // announcement below must not bring it back.
    store->deleteChannel(store->createChannel(u"Trip"_s));
    receivePayload(R"({"type":"file","channel":"Trip","from":"fp-phone","alias":"Phone","name":"a.png","size":4})");
    receive(u"a.png"_s, "four");
    ASSERT_EQ(store->channels().size(), 1);
    EXPECT_EQ(store->channels().front().name, u"Received"_s) << "the user's deletion stands";
    const auto messages = store->messagesForChannel(store->channels().front().id);
    ASSERT_EQ(messages.size(), 1) << "the file is visible, not left unrecorded on disk";
    // The route still matched and supplied the sender. Only its destination was replaced.
    EXPECT_EQ(messages.front().peer, u"Phone"_s);
    EXPECT_EQ(store->localPathForMessage(messages.front().id), folder.file(u"Received/a.png"_s));
}

// Another process may read kivo.sqlite at any time (a backup, a script); what a peer sends is never lost to it. What
// cannot be recorded is not confirmed: its sender hears so and sends it again, and no stray copy stays behind.
TEST_F(LinkControllers, WhatArrivesWhileTheDatabaseIsBusyOrRefusesIsConfirmedOnlyOnceRecorded)
{
    pairPhone();
    struct Case {
        const char *name;
        std::function<void(kivo::data::Connection &)> interfere;
        bool recorded;
    };
    const std::vector<Case> cases {
        {"another process holds a read transaction",
            [](kivo::data::Connection &db) {
                // In SQLite a plain BEGIN takes no lock. The first SELECT starts the read
                // transaction, which then stays open because nothing commits it.
                db.execute("BEGIN");
                db.prepare("SELECT count(*) FROM messages").step();
            },
            true},
        {"every write is refused",
            [](kivo::data::Connection &db) {
                // The trigger is stored in the database file, so it also stops inserts made over
                // the store's own connection. It outlives this connection too, which is why this
                // case comes last.
                db.execute("CREATE TRIGGER refuse_messages BEFORE INSERT ON messages "
                           "BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
            },
            false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString tag = QString::number(++n);
        // A second connection plays the other process. It closes at the end of the round, which
        // ends the read transaction before the next case begins.
        auto other = kivo::data::Connection::open(folder.file(u"kivo.sqlite"_s));
        c.interfere(other);
        const qsizetype messagesBefore = allMessages().size();
        const LogCapture log;
        fake.receipts.clear();
        // The name is kept so that the test can look for this very file afterwards.
        const QString payload = ChatStore::textTransferFileName();
        receive(payload, R"({"type":"text","from":"fp-phone","alias":"Phone","text":"hi )" + tag.toUtf8() + R"("})");
        receive(tag + u".png"_s, "four");

        ASSERT_EQ(fake.receipts.size(), 2u) << "every file is answered";
        EXPECT_FALSE(QFile::exists(folder.file(u"Received/"_s + payload))) << "a payload never stays as a file";
        // Unlike a payload, a picture is content: it stays on disk when it was recorded and is
        // removed when it was not, so that sending it again leaves no duplicate.
        EXPECT_EQ(QFile::exists(folder.file(u"Received/"_s + tag + u".png"_s)), c.recorded);
        if (c.recorded) {
            EXPECT_EQ(allMessages().size(), messagesBefore + 2);
            // An empty receipt confirms the file. A refusal carries the reason as text, as checked
            // below.
            EXPECT_EQ(fake.receipts, (std::vector<std::optional<std::string>>(2, std::nullopt)));
            EXPECT_TRUE(log.lines().empty());
        } else {
            for (const auto &receipt : fake.receipts) {
                ASSERT_TRUE(receipt.has_value()) << "the sender must send it again";
                EXPECT_THAT(*receipt, testing::HasSubstr("disk is full"));
            }
            ASSERT_EQ(log.lines().size(), 2u) << "one line for each thing not recorded";
            for (const std::string &line : log.lines())
                EXPECT_THAT(line, testing::StartsWith("kivo.link.incoming warning: cannot record a received file: "));
        }
    }
}

// A sender that did not hear its item was stored sends it again under the same id: it is confirmed, and stored once.
TEST_F(LinkControllers, AnItemAlreadyStoredFromItsSenderIsConfirmedAndNotStoredAgain)
{
    pairPhone();
    // The spy spans both rounds, so an offer recorded a second time would raise its count to 2.
    QSignalSpy offered(server.get(), &TransferServerController::offerRecorded);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        receivePayload(
            R"({"type":"text","channel":"Notes","from":"fp-phone","alias":"Phone","text":"hi","item":"t1"})");
        receivePayload(R"({"type":"file","channel":"Notes","from":"fp-phone","alias":"Phone","name":"a.png",)"
                       R"("size":4,"item":"f1"})");
        // In the second round "a.png" is already on disk, so the copy arrives as "a (1).png". The
        // item id "f1" is what marks it as the same file.
        receive(round == 0 ? u"a.png"_s : u"a (1).png"_s, "four", phoneCert, "f1");
        receivePayload(R"({"type":"offer","channel":"Notes","from":"fp-phone","alias":"Phone","name":"b.pdf",)"
                       R"("size":3,"sha256":"abc","id":"o1","token":"t","item":"o1"})");
    }
    QStringList bodies;
    for (const Message &m : allMessages())
        bodies.append(m.body);
    EXPECT_EQ(bodies, (QStringList {u"hi"_s, u"a.png"_s, u"b.pdf"_s}));
    EXPECT_EQ(offered.count(), 1);
    // The expected list is as long as the actual one and holds only confirmations, so one refusal
    // in either round fails the comparison.
    EXPECT_EQ(fake.receipts, std::vector<std::optional<std::string>>(fake.receipts.size(), std::nullopt))
        << "every copy is confirmed, so that the sender stops";
    EXPECT_EQ(QDir(folder.file(u"Received"_s)).entryList(QDir::Files), QStringList {u"a.png"_s})
        << "the second copy of the file is not kept";

    // The same id from another device is another item.
    devices.upsert(u"fp-laptop"_s, u"Laptop"_s);
    // Without a pin the laptop's text would be dropped, and the count below could not show that
    // ids are kept apart by sender.
    devices.pinCertificate(u"fp-laptop"_s, u"cert-laptop"_s);
    receivePayload(R"({"type":"text","channel":"Notes","from":"fp-laptop","alias":"Laptop","text":"hi","item":"t1"})",
        "cert-laptop");
    // Three items from the phone and one from the laptop, although "t1" was used by both.
    EXPECT_EQ(allMessages().size(), 4);
}

} // namespace
