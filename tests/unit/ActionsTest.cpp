// The actions every front end calls, over the program's own wiring with a link library that never touches a
// network: what the window, the headless console and the automation API run.

#include "app/AppStores.h"
#include "support/FakeNativeLink.h"
#include "support/TestFolder.h"

#include <QFileInfo>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace kivo::state;
using kivo::data::MessageKind;

namespace {

// Gives each test the program's stores over a fake link. Members are built in the order declared
// and destroyed in reverse, so the folder and the link must stay above app, which uses both, and
// the three references must stay below it.
class ActionsTest : public testing::Test {
protected:
    kivo::test::TestFolder folder;
    kivo::test::FakeNativeLink native;
    // The factory ignores its argument and builds each LanLink over the one fake, so whatever a
    // test sets or reads on native concerns the same link the stores use.
    kivo::app::AppStores app = kivo::app::openStores({folder.path(), folder.file(u"Documents"_s)},
        {.makeLink = [this](const QString &) { return std::make_unique<LanLink>(native); }});
    ChannelActions &channels = *app.channelActions;
    MessageActions &messages = *app.messageActions;
    ChatStore &store = *app.chat;

    std::int64_t receiveFile(const QString &name, bool burn)
    {
        // The file is really written, because the tests check what happens to it on disk. The size
        // of 7 is the length of "content", and the prefix makes the name on disk differ from the
        // one recorded.
        const QString path = folder.write(u"received-"_s + name, "content");
        return store.recordIncomingFile(name, path, 7, {burn, u"Inbox"_s, u"Phone"_s, u"fp-phone"_s});
    }
};

TEST_F(ActionsTest, SavingAChannelStoresWhatTheDialogMeansAndAnnouncesIt)
{
    // Only these three are paired, which decides the outbox counts below: a target that is not in
    // this list is stored but adds no announcement.
    for (const QString &device : {u"fp-a"_s, u"fp-b"_s, u"fp-c"_s})
        app.devices->upsert(device, u"Device"_s);
    EXPECT_EQ(channels.save({.name = u"  \t "_s}), std::nullopt) << "a blank name stores nothing";
    EXPECT_TRUE(store.channels().isEmpty());

    // Each field needs tidying: the name is padded, the retention value has no kind, and the four
    // targets hold a repeat and an empty one. They shrink to fp-a and fp-b, hence two
    // announcements.
    const auto id = channels.save({.name = u"  Design  "_s,
        .options = {.retention = RetentionKind::none,
            .retentionValue = 30,
            .syncTargets = {u"fp-a"_s, u"fp-b"_s, u"fp-a"_s, u""_s}}});
    ASSERT_TRUE(id);
    const auto made = store.findChannel(*id);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->name, u"Design"_s);
    EXPECT_EQ(made->retentionValue, std::nullopt) << "a value without a retention kind is not kept";
    EXPECT_EQ(made->syncTargets, (QStringList {u"fp-a"_s, u"fp-b"_s}));
    EXPECT_FALSE(made->syncEnabled) << "saving never switches sync on by itself";
    // Both devices are out of reach: the announcement waits in the outbox, once for each.
    EXPECT_EQ(app.outbox->pendingCount(), 2);

    // An id makes save edit that channel and return the same id. The options replace the old ones
    // whole: no targets are given here, so the earlier two are dropped and the count stays at 2.
    EXPECT_EQ(channels.save({.id = *id,
                  .name = u"Design reviews"_s,
                  .options = {.retention = RetentionKind::byCount, .retentionValue = 20}}),
        id);
    EXPECT_EQ(store.findChannel(*id)->name, u"Design reviews"_s);
    EXPECT_EQ(store.findChannel(*id)->retentionValue, 20);
    EXPECT_EQ(app.outbox->pendingCount(), 2) << "a channel synced to nobody is announced to nobody";

    // The unpaired fingerprint is kept in the list but skipped when announcing. Changing the
    // targets queues one announcement for fp-c and the explicit announce another: 2 + 1 + 1 = 4.
    EXPECT_TRUE(channels.setSyncTargets(*id, {u"fp-c"_s, u"fp-unpaired"_s}));
    EXPECT_EQ(store.findChannel(*id)->syncTargets, (QStringList {u"fp-c"_s, u"fp-unpaired"_s}));
    EXPECT_TRUE(channels.announce(*id));
    EXPECT_EQ(app.outbox->pendingCount(), 4) << "announced to the paired device only, at each change";
    EXPECT_FALSE(channels.announce(*id + 100));

    channels.remove(*id);
    EXPECT_EQ(store.findChannel(*id), std::nullopt);
    EXPECT_EQ(store.findChannelNamed(u"Design reviews"_s), std::nullopt);
}

TEST_F(ActionsTest, OpeningAMessageChoosesItsViewerOrHandsItToTheSystem)
{
    // The upper-case extension shows that case does not matter when a viewer is chosen. A voice
    // recording has no viewer, so it gives no action and an empty path.
    const struct {
        const char *name;
        OpenAction expected;
    } cases[] = {
        {"photo.JPG", OpenAction::image},
        {"notes.md", OpenAction::text},
        {"kivo-voice-1700000000000.m4a", OpenAction::none},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t id = receiveFile(QString::fromLatin1(c.name), false);
        const Opening opening = messages.open(id);
        EXPECT_EQ(opening.action, c.expected);
        EXPECT_EQ(opening.path.isEmpty(), c.expected == OpenAction::none);
    }

    // Only the file goes, the message stays. It therefore still has a menu, with saving switched
    // off, while an id that was never stored has no menu at all.
    const std::int64_t gone = receiveFile(u"gone.png"_s, false);
    QFile::remove(*store.localPathForMessage(gone));
    EXPECT_EQ(messages.open(gone).action, OpenAction::none) << "a file no longer on disk opens nothing";
    EXPECT_FALSE(messages.menuFor(gone)->save);
    EXPECT_EQ(messages.menuFor(gone + 100), std::nullopt);
}

TEST_F(ActionsTest, BurnAfterReadAndDeletingRemoveOnlyReceivedFiles)
{
    const std::int64_t burnt = receiveFile(u"secret.txt"_s, true);
    // The path is taken before viewing ends, since the test needs it afterwards to look for the
    // file itself.
    const QString burntPath = *store.localPathForMessage(burnt);
    ASSERT_EQ(messages.open(burnt).action, OpenAction::text);
    EXPECT_TRUE(QFileInfo::exists(burntPath)) << "the file stays while its viewer is open";
    // Deletion hangs on this call and not on open. A front end that skips it leaves a burnt file
    // on disk.
    messages.finishViewing(burnt);
    EXPECT_FALSE(QFileInfo::exists(burntPath));

    const std::int64_t received = receiveFile(u"report.pdf"_s, false);
    const QString receivedPath = *store.localPathForMessage(received);
    messages.remove(received);
    EXPECT_FALSE(QFileInfo::exists(receivedPath));
    EXPECT_EQ(store.message(received), std::nullopt);

    // The user's own file is theirs: deleting the message that sent it leaves it where it was.
    const QString own = folder.write(u"own.pdf"_s, "mine");
    const std::int64_t sent = store.addOutgoingFiles(store.ensureTransfersChannel(), {own}, true).value(0);
    // Both calls that delete a received file are run on the sent one, and neither may touch it.
    messages.finishViewing(sent);
    messages.remove(sent);
    EXPECT_TRUE(QFileInfo::exists(own));
    EXPECT_EQ(store.message(sent), std::nullopt);
}

TEST_F(ActionsTest, MenuRowsFollowTheMessage)
{
    const std::int64_t notes = store.createChannel(u"Notes"_s);
    const std::int64_t shortText = store.addOutgoingText(notes, u"short"_s);
    // 81 characters is one more than the limit named below, so this text is the shortest that gets
    // the image row. The link, at 19 characters, stays under it.
    const std::int64_t longText = store.addOutgoingText(notes, QString(81, u'字'));
    const std::int64_t link = store.addOutgoingText(notes, u"https://example.org"_s);
    // One toggle turns the favorite on, and the note is stored without its surrounding spaces.
    messages.toggleFavorite(link);
    messages.setNote(link, u"  read later "_s);

    EXPECT_TRUE(messages.menuFor(shortText)->copy);
    EXPECT_FALSE(messages.menuFor(shortText)->exportImage) << "80 characters or fewer";
    EXPECT_TRUE(messages.menuFor(longText)->exportImage) << "counted in characters, not bytes";
    const MessageMenu linkMenu = *messages.menuFor(link);
    EXPECT_TRUE(linkMenu.copy);
    EXPECT_FALSE(linkMenu.exportImage);
    EXPECT_TRUE(linkMenu.isFavorite);
    EXPECT_TRUE(linkMenu.hasNote);
    EXPECT_EQ(store.message(link)->note, u"read later"_s);
}

} // namespace

namespace {

// Adds two paired devices and a channel synced to the phone alone. Nobody is in reach yet, so each
// test starts with one announcement waiting for the phone; the tablet is paired but is no target.
class SendingTest : public ActionsTest {
protected:
    std::int64_t docs = 0;

    void SetUp() override
    {
        // Pairing has to come before the channel is saved, because saving announces it to paired
        // targets only.
        for (const char *fingerprint : {"fp-phone", "fp-tablet"}) {
            app.devices->upsert(QString::fromLatin1(fingerprint), u"Device"_s);
            app.devices->pinCertificate(QString::fromLatin1(fingerprint), u"cert-peer"_s);
        }
        // A refused save becomes -1, which the assertion turns into a failed setup, so no test
        // runs with a bad channel id.
        docs = channels.save({.name = u"Docs"_s, .options = {.syncTargets = {u"fp-phone"_s}}}).value_or(-1);
        ASSERT_GT(docs, 0);
    }
    void hear(const std::string &fingerprint, const std::string &ip)
    {
        // Reports the device as found, then runs the queued events, so what was waiting for it has
        // been handled when this returns. The tests check the outbox right after it.
        native.discoveryDevice({ip, "Device", "2.1", 47820, true, fingerprint, std::nullopt, std::nullopt, false});
        kivo::test::drainEvents();
    }
};

// The phone and the tablet were listed but had just gone: the push to each fails. Each gets the file later under
// the rule for a device that was away (a document is offered, so that it can be resumed); nothing is dropped.
TEST_F(SendingTest, AFileADeviceInReachDidNotTakeReachesItLaterAsAnOffer)
{
    hear("fp-phone", "10.1.0.2");
    hear("fp-tablet", "10.1.0.3");
    ASSERT_EQ(app.outbox->pendingCount(), 0) << "the channel was announced to the phone";
    // A returned text makes the push fail and nullopt lets it succeed. Only the report is refused.
    native.pushOutcome = [](const auto &push) {
        return push.path.ends_with("report.pdf") ? std::optional<std::string>("connection reset") : std::nullopt;
    };
    // Counted once the channel announcement has gone out, so that what comes after this index
    // belongs to the send below.
    const std::size_t before = native.payloads().size();
    EXPECT_EQ(app.send->sendFiles(docs, {folder.write(u"report.pdf"_s, "pdf")}), 1);
    // Waits up to 100 × 20 ms, two seconds, and stops as soon as the outbox is empty. If time runs
    // out, the checks below fail.
    for (int waited = 0; app.outbox->pendingCount() > 0 && waited < 100; ++waited)
        QTest::qWait(20);

    const auto payloads = native.payloads();
    ASSERT_EQ(payloads.size(), before + 4) << "two announcements, then an offer to each";
    // Skips the two announcements at before and before + 1; the offers are the two payloads after
    // them.
    for (std::size_t i = before + 2; i < payloads.size(); ++i) {
        EXPECT_THAT(payloads[i].toStdString(),
            testing::AllOf(testing::HasSubstr(R"("type":"offer","channel":"Docs")"), testing::HasSubstr("report.pdf")));
    }
    EXPECT_EQ(app.outbox->pendingCount(), 0);
}

// Who receives what is decided in one place: texts go to the channel's paired sync targets, files to them and to
// every other paired device in reach; strangers in reach get nothing. Nothing a script or the console sends moves
// the window.
TEST_F(SendingTest, TextsGoToSyncTargetsFilesAlsoToPairedDevicesInReach)
{
    // The phone is left out on purpose, so what is meant for it stays queued while the tablet can
    // take its share at once.
    hear("fp-tablet", "10.1.0.3");
    hear("fp-stranger", "10.1.0.9");
    native.pushes.clear();
    const std::int64_t textId = app.send->sendText(docs, u"hello"_s);
    ASSERT_GT(textId, 0);
    QStringList textTargets;
    for (const auto &d : app.outbox->deliveries(textId))
        textTargets.append(d.device);
    EXPECT_EQ(textTargets, QStringList {u"fp-phone"_s});

    EXPECT_EQ(app.send->sendFiles(docs, {folder.write(u"photo.png"_s, "png"), folder.write(u"b.pdf"_s, "pdf")}), 2);
    kivo::test::drainEvents();
    const auto channelMessages = store.messagesForChannel(docs);
    // The text was sent first, so the last two messages are the files.
    for (const auto &message : channelMessages.mid(channelMessages.size() - 2)) {
        QStringList devices;
        for (const auto &d : app.outbox->deliveries(message.id))
            devices.append(d.device + (d.method == kivo::data::DeliveryMethod::push ? u" push"_s : u" offer"_s));
        // For photo.png this gives "fp-phone push" and "fp-tablet push", for b.pdf "fp-phone
        // offer" and "fp-tablet push". A device in reach is pushed any file; one that is away is
        // pushed the picture but offered the document.
        EXPECT_EQ(devices,
            (QStringList {
                u"fp-phone "_s + (message.body.endsWith(u".png"_s) ? u"push"_s : u"offer"_s), u"fp-tablet push"_s}))
            << message.body.toStdString();
    }
    for (const auto &push : native.pushes)
        EXPECT_NE(push.host, "10.1.0.9") << "a stranger in reach gets nothing";
    // An unknown channel stops a text with -1, whereas files sent with channel -1 still go out,
    // through Transfers.
    EXPECT_EQ(app.send->sendText(docs + 100, u"nowhere"_s), -1);
    EXPECT_EQ(app.send->sendFiles(-1, {folder.write(u"loose.txt"_s, "x")}), 1);
    EXPECT_TRUE(store.findChannelNamed(u"Transfers"_s).has_value()) << "files sent without a channel go to Transfers";
    // The tablet in reach takes it: nothing is left in flight when the program ends.
    for (int waited = 0; app.outbox->pendingCount() > 4 && waited < 100; ++waited)
        QTest::qWait(20);
    // The loose file is not among them: the phone is neither in reach nor a target of Transfers.
    EXPECT_EQ(app.outbox->pendingCount(), 4)
        << "only what the phone, which is away, gets: the channel, the text, two files";
}

TEST_F(SendingTest, OpeningAnOfferedFileNotFetchedYetStartsItsDownload)
{
    // Only the offer is recorded and no file exists on disk, which is why opening it answers with
    // a download and not a viewer.
    const std::int64_t id = store.recordIncomingOffer({.channelName = u"Docs"_s,
        .fileName = u"report.pdf"_s,
        .senderName = u"Phone"_s,
        .offerId = u"o1"_s,
        .offerToken = u"t1"_s,
        .senderFingerprint = u"fp-phone"_s,
        .sha256 = u"abc"_s,
        .size = 3});
    EXPECT_EQ(messages.open(id).action, OpenAction::download);
    // Opening has already asked for the download. It is parked until the sender is heard, and then
    // starts without a second open, exactly once.
    EXPECT_TRUE(app.downloads->isParked(id)) << "the phone is not in reach";
    hear("fp-phone", "10.1.0.2");
    ASSERT_EQ(native.downloads.size(), 1u);
    EXPECT_EQ(native.downloads[0].id, "o1");
    // Ends the transfer with an error text and runs the events that follow while the stores still
    // exist, before the fixture is taken down.
    native.downloads[0].onEnd(std::string("stopped"));
    kivo::test::drainEvents();
}

} // namespace
