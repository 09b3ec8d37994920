// The actions every front end calls, over the program's own wiring with a link library that never touches a
// network: what the window, the headless console and the automation API run.

#include "app/AppStores.h"
#include "support/FakeNativeLink.h"
#include "support/TestFolder.h"

#include <QFileInfo>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace kivo::state;
using kivo::data::MessageKind;

namespace {

class ActionsTest : public testing::Test {
protected:
    kivo::test::TestFolder folder;
    kivo::test::FakeNativeLink native;
    kivo::app::AppStores app = kivo::app::openStores({folder.path(), folder.file(u"Documents"_s)},
        {.makeLink = [this](const QString &) { return std::make_unique<LanLink>(native); }});
    ChannelActions &channels = *app.channelActions;
    MessageActions &messages = *app.messageActions;
    ChatStore &store = *app.chat;

    std::int64_t receiveFile(const QString &name, bool burn)
    {
        const QString path = folder.write(u"received-"_s + name, "content");
        return store.recordIncomingFile(name, path, 7, {burn, u"Inbox"_s, u"Phone"_s, u"fp-phone"_s});
    }
};

TEST_F(ActionsTest, SavingAChannelStoresWhatTheDialogMeansAndAnnouncesIt)
{
    EXPECT_EQ(channels.save({.name = u"  \t "_s}), std::nullopt) << "a blank name stores nothing";
    EXPECT_TRUE(store.channels().isEmpty());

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
    EXPECT_EQ(store.selectedChannelId(), *id);
    // Both devices are out of reach: the announcement waits in the outbox.
    EXPECT_EQ(app.outbox->pendingCount(), 1);

    EXPECT_EQ(channels.save({.id = *id,
                  .name = u"Design reviews"_s,
                  .options = {.retention = RetentionKind::byCount, .retentionValue = 20}}),
        id);
    EXPECT_EQ(store.findChannel(*id)->name, u"Design reviews"_s);
    EXPECT_EQ(store.findChannel(*id)->retentionValue, 20);
    EXPECT_EQ(app.outbox->pendingCount(), 1) << "a channel synced to nobody is announced to nobody";

    EXPECT_TRUE(channels.setSyncTargets(*id, {u"fp-c"_s}));
    EXPECT_EQ(store.findChannel(*id)->syncTargets, QStringList {u"fp-c"_s});
    EXPECT_TRUE(channels.announce(*id));
    EXPECT_EQ(app.outbox->pendingCount(), 3);
    EXPECT_FALSE(channels.announce(*id + 100));

    channels.remove(*id);
    EXPECT_EQ(store.findChannel(*id), std::nullopt);
    EXPECT_EQ(store.findChannelNamed(u"Design reviews"_s), std::nullopt);
}

TEST_F(ActionsTest, OpeningAMessageChoosesItsViewerOrHandsItToTheSystem)
{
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

    const std::int64_t gone = receiveFile(u"gone.png"_s, false);
    QFile::remove(*store.localPathForMessage(gone));
    EXPECT_EQ(messages.open(gone).action, OpenAction::none) << "a file no longer on disk opens nothing";
    EXPECT_FALSE(messages.menuFor(gone)->save);
    EXPECT_EQ(messages.menuFor(gone + 100), std::nullopt);
}

TEST_F(ActionsTest, BurnAfterReadAndDeletingRemoveOnlyReceivedFiles)
{
    const std::int64_t burnt = receiveFile(u"secret.txt"_s, true);
    const QString burntPath = *store.localPathForMessage(burnt);
    ASSERT_EQ(messages.open(burnt).action, OpenAction::text);
    EXPECT_TRUE(QFileInfo::exists(burntPath)) << "the file stays while its viewer is open";
    messages.finishViewing(burnt);
    EXPECT_FALSE(QFileInfo::exists(burntPath));

    const std::int64_t received = receiveFile(u"report.pdf"_s, false);
    const QString receivedPath = *store.localPathForMessage(received);
    messages.remove(received);
    EXPECT_FALSE(QFileInfo::exists(receivedPath));
    EXPECT_EQ(store.message(received), std::nullopt);

    // The user's own file is theirs: deleting the message that sent it leaves it where it was.
    const QString own = folder.write(u"own.pdf"_s, "mine");
    ASSERT_EQ(store.sendFiles({own}, true), 1);
    const std::int64_t sent = store.messages().back().id;
    messages.finishViewing(sent);
    messages.remove(sent);
    EXPECT_TRUE(QFileInfo::exists(own));
    EXPECT_EQ(store.message(sent), std::nullopt);
}

TEST_F(ActionsTest, MenuRowsFollowTheMessage)
{
    store.createChannel(u"Notes"_s);
    const std::int64_t shortText = store.sendText(u"short"_s);
    const std::int64_t longText = store.sendText(QString(81, u'字'));
    const std::int64_t link = store.sendText(u"https://example.org"_s);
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

class SendingTest : public ActionsTest {
protected:
    void SetUp() override
    {
        for (const char *fingerprint : {"fp-phone", "fp-tablet"})
            store.upsertPairedDevice(QString::fromLatin1(fingerprint), u"Device"_s);
        ASSERT_TRUE(channels.save({.name = u"Docs"_s, .options = {.syncTargets = {u"fp-phone"_s}}}));
    }
    void hear(const std::string &fingerprint, const std::string &ip)
    {
        native.discoveryDevice({ip, "Device", "2.1", 47820, true, fingerprint, std::nullopt, std::nullopt, false});
        kivo::test::drainEvents();
    }
};

// The phone and the tablet were listed but had just gone: the push to each fails. The phone, a sync target of the
// channel, gets the file from the outbox under the outbox's rule (a document is offered); the tablet only ever got
// it as a courtesy and is not chased.
TEST_F(SendingTest, AFileASyncTargetInReachDidNotTakeGoesToTheOutboxForThatDevice)
{
    hear("fp-phone", "10.1.0.2");
    hear("fp-tablet", "10.1.0.3");
    ASSERT_EQ(app.outbox->pendingCount(), 0) << "the channel was announced to the phone";
    native.pushOutcome = [](const auto &push) {
        return push.path.ends_with("report.pdf") ? std::optional<std::string>("connection reset") : std::nullopt;
    };
    const std::size_t before = native.payloads().size();
    EXPECT_EQ(app.send->sendFiles({folder.write(u"report.pdf"_s, "pdf")}), 1);
    kivo::test::drainEvents();

    const auto payloads = native.payloads();
    ASSERT_EQ(payloads.size(), before + 3) << "two announcements, then the outbox's offer";
    EXPECT_THAT(payloads.back().toStdString(),
        testing::AllOf(testing::HasSubstr(R"("type":"offer","channel":"Docs")"), testing::HasSubstr("report.pdf")));
    EXPECT_EQ(native.pushes.back().host, "10.1.0.2");
    EXPECT_EQ(app.outbox->pendingCount(), 0);
}

TEST_F(SendingTest, OpeningAnOfferedFileNotFetchedYetStartsItsDownload)
{
    const std::int64_t id = store.recordIncomingOffer({.channelName = u"Docs"_s,
        .fileName = u"report.pdf"_s,
        .senderName = u"Phone"_s,
        .offerId = u"o1"_s,
        .offerToken = u"t1"_s,
        .senderFingerprint = u"fp-phone"_s,
        .sha256 = u"abc"_s,
        .size = 3});
    EXPECT_EQ(messages.open(id).action, OpenAction::download);
    EXPECT_TRUE(app.downloads->isParked(id)) << "the phone is not in reach";
    hear("fp-phone", "10.1.0.2");
    ASSERT_EQ(native.downloads.size(), 1u);
    EXPECT_EQ(native.downloads[0].id, "o1");
    native.downloads[0].onEnd(std::string("stopped"));
    kivo::test::drainEvents();
}

} // namespace
