#include "state/store/ChatStore.h"
#include "support/TestFolder.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;
using namespace kivo::state;
using kivo::data::MessageKind;

namespace {

class ChatStoreTest : public testing::Test {
protected:
    std::int64_t now = 1'800'000'000'000;
    kivo::test::TestFolder folder;
    std::unique_ptr<ChatStore> store = openStore();

    std::unique_ptr<ChatStore> openStore()
    {
        return ChatStore::open(folder.path(), [this] { return now; });
    }

    std::optional<Channel> channelNamed(const QString &name)
    {
        for (const Channel &c : store->channels())
            if (c.name == name)
                return c;
        return std::nullopt;
    }
    QStringList visibleBodies()
    {
        QStringList out;
        for (const Message &m : store->messages())
            out.append(m.body);
        return out;
    }
};

TEST_F(ChatStoreTest, FreshStoreSendsFilesIntoANewTransfersChannel)
{
    EXPECT_FALSE(store->selectedChannelId().has_value());
    EXPECT_EQ(store->sendText(u"no channel yet"_s), -1);
    EXPECT_EQ(store->sendFiles({folder.file(u"missing.pdf"_s)}, false), 0);
    EXPECT_TRUE(store->channels().isEmpty()) << "no file, no channel";

    const QString photo = folder.write(u"photo.JPG"_s, "12345");
    QSignalSpy changed(store.get(), &ChatStore::changed);
    EXPECT_EQ(store->sendFiles({photo, folder.path(), folder.file(u"missing.pdf"_s)}, false), 1);
    EXPECT_EQ(changed.count(), 2) << "one for the created channel, one for the send";
    ASSERT_EQ(store->selectedChannel()->name, u"Transfers"_s);
    const Message m = store->messages().front();
    EXPECT_EQ(m.body, u"photo.JPG"_s);
    EXPECT_EQ(m.kind, MessageKind::media);
    EXPECT_TRUE(m.outgoing);
    const Attachment a = *store->attachmentForMessage(m.id);
    EXPECT_EQ(a.sizeBytes, 5);
    EXPECT_EQ(a.localPath, photo);
    EXPECT_FALSE(a.sha256.has_value());
}

TEST_F(ChatStoreTest, SendTextTrimsClassifiesAndNotifiesOnce)
{
    store->createChannel(u"Notes"_s);
    QSignalSpy changed(store.get(), &ChatStore::changed);
    EXPECT_EQ(store->sendText(u"   "_s), -1);
    EXPECT_GT(store->sendText(u"  https://kivo.app  "_s), 0);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(store->messages().back().body, u"https://kivo.app"_s);
    EXPECT_EQ(store->messages().back().kind, MessageKind::link);

    const QString doc = folder.write(u"plan.pdf"_s, "x");
    EXPECT_EQ(store->sendFiles({doc}, /*burnAfterRead=*/true), 1);
    EXPECT_EQ(store->messages().back().peer, u"automation-burn"_s);
    EXPECT_TRUE(store->messages().back().burnAfterRead);
}

TEST_F(ChatStoreTest, IncomingTextGoesToItsChannelAndLeavesTheSelectionAlone)
{
    const auto a = store->createChannel(u"A"_s);
    const auto b = store->createChannel(u"B"_s);
    ASSERT_EQ(store->selectedChannelId(), b);

    QSignalSpy changed(store.get(), &ChatStore::changed);
    const auto id = store->recordIncomingText(u" A "_s, u"  "_s, u"fp-phone"_s, u" hello "_s);
    EXPECT_GT(id, 0);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(store->selectedChannelId(), b);
    EXPECT_EQ(channelNamed(u"A"_s)->syncTargets, QStringList {u"fp-phone"_s});
    EXPECT_FALSE(channelNamed(u"A"_s)->syncEnabled);
    const Message m = store->messagesForChannel(a).front();
    EXPECT_EQ(m.body, u"hello"_s);
    EXPECT_EQ(m.peer, u"LAN device"_s);
    EXPECT_EQ(m.peerFingerprint, u"fp-phone"_s);
    EXPECT_FALSE(m.outgoing);

    store->recordIncomingText(u"A"_s, u"Phone"_s, u"fp-phone"_s, u"again"_s);
    EXPECT_EQ(channelNamed(u"A"_s)->syncTargets, QStringList {u"fp-phone"_s}) << "a target is added once";
    EXPECT_EQ(store->recordIncomingText(u"A"_s, u"Phone"_s, u"fp-phone"_s, u" \n "_s), -1);
}

TEST_F(ChatStoreTest, ChannelsMadeForPeersKeepTheUsersSelectionThroughout)
{
    const auto mine = store->createChannel(u"Mine"_s);
    std::vector<std::optional<std::int64_t>> selections;
    QObject::connect(
        store.get(), &ChatStore::changed, store.get(), [&] { selections.push_back(store->selectedChannelId()); });
    QSignalSpy resets(store.get(), &ChatStore::messagesReset);

    store->recordIncomingText(u"Trip"_s, u"Phone"_s, u"fp"_s, u"tickets"_s);
    store->ensureSharedChannel(u"Plans"_s, u"fp"_s, /*explicitShare=*/true);
    EXPECT_TRUE(channelNamed(u"Trip"_s).has_value());
    EXPECT_TRUE(channelNamed(u"Plans"_s).has_value());
    EXPECT_EQ(selections, (std::vector<std::optional<std::int64_t>> {mine, mine})) << "one notice each";
    EXPECT_EQ(resets.count(), 0) << "the selected channel's messages are not read again";
}

TEST_F(ChatStoreTest, ASharedChannelIsSelectedWhenNothingWas)
{
    store->ensureSharedChannel(u"Plans"_s, u"fp"_s, /*explicitShare=*/true);
    ASSERT_TRUE(store->selectedChannel().has_value());
    EXPECT_EQ(store->selectedChannel()->name, u"Plans"_s);
}

TEST_F(ChatStoreTest, IncomingIntoAnEmptyStoreSelectsTheTargetChannel)
{
    store->recordIncomingText(std::nullopt, u"Phone"_s, u"fp"_s, u"hi"_s);
    ASSERT_TRUE(store->selectedChannel().has_value());
    EXPECT_EQ(store->selectedChannel()->name, u"Received"_s);
    EXPECT_EQ(visibleBodies(), QStringList {u"hi"_s});
}

TEST_F(ChatStoreTest, DeletedChannelsComeBackOnlyWhenSharedExplicitly)
{
    const auto trip = store->createChannel(u"Trip"_s);
    store->createChannel(u"Home"_s);
    store->deleteChannel(trip);

    EXPECT_EQ(store->recordIncomingText(u"Trip"_s, u"Phone"_s, u"fp"_s, u"tickets"_s), -1);
    EXPECT_FALSE(channelNamed(u"Trip"_s).has_value());

    EXPECT_GT(store->ensureSharedChannel(u"Trip"_s, u"fp"_s, /*explicitShare=*/true), 0);
    EXPECT_TRUE(channelNamed(u"Trip"_s).has_value());
    EXPECT_GT(store->recordIncomingText(u"Trip"_s, u"Phone"_s, u"fp"_s, u"tickets"_s), 0);
}

TEST_F(ChatStoreTest, IncomingFilesWithoutAChannelLandInReceivedEvenWhenItWasDeleted)
{
    const auto received = store->createChannel(u"Received"_s);
    store->deleteChannel(received);
    const auto id = store->recordIncomingFile(
        u"scan.pdf"_s, u"/recv/scan.pdf"_s, 42, {.peer = u"Laptop"_s, .senderFingerprint = u"fp"_s});
    EXPECT_GT(id, 0);
    ASSERT_TRUE(channelNamed(u"Received"_s).has_value());
    EXPECT_TRUE(channelNamed(u"Received"_s)->syncTargets.isEmpty());
    EXPECT_EQ(store->localPathForMessage(id), u"/recv/scan.pdf"_s);

    const auto offer = store->recordIncomingOffer({.channelName = u"Docs"_s,
        .fileName = u"big.iso"_s,
        .senderName = u"Laptop"_s,
        .offerId = u"offer-1"_s,
        .offerToken = u"secret"_s,
        .senderFingerprint = u"fp"_s,
        .sha256 = u"ab12"_s,
        .size = 1 << 30});
    const Attachment pending = *store->attachmentForMessage(offer);
    EXPECT_TRUE(pending.isPendingOffer());
    EXPECT_EQ(pending.remoteToken, u"secret"_s);
    EXPECT_EQ(channelNamed(u"Docs"_s)->syncTargets, QStringList {u"fp"_s});

    store->markOfferDownloaded(offer, u"/recv/big.iso"_s);
    EXPECT_FALSE(store->attachmentForMessage(offer)->isPendingOffer());
}

TEST_F(ChatStoreTest, FiltersAndSearchCombine)
{
    store->createChannel(u"Mixed"_s);
    store->sendText(u"https://example.com/ABC"_s);
    store->sendText(u"https://example.com/xyz"_s);
    store->sendText(u"abc as plain text"_s);
    const auto noted = store->sendText(u"https://other.org"_s);
    store->setNote(noted, u"  about Abc  "_s);
    EXPECT_EQ(store->messages().back().note, u"about Abc"_s);

    store->toggleFilter(MessageKind::link);
    QSignalSpy changed(store.get(), &ChatStore::changed);
    store->setSearch(u"aBc"_s);
    store->setSearch(u"aBc"_s);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(visibleBodies(), (QStringList {u"https://example.com/ABC"_s, u"https://other.org"_s}));

    store->clearFilters();
    EXPECT_EQ(visibleBodies().size(), 3);
    store->clearFilters();
    EXPECT_EQ(changed.count(), 2) << "clearing no filters is not a change";
    store->setNote(noted, u"   "_s);
    EXPECT_FALSE(store->messagesForChannel(store->selectedChannelId().value()).back().note.has_value());
}

// The visible list is kept up to date without re-reading the whole channel after each new
// message; it must always equal what a fresh read of the same file shows.
TEST_F(ChatStoreTest, VisibleMessagesAlwaysMatchAFreshRead)
{
    const auto notes = store->createChannel(u"Notes"_s);
    const auto other = store->createChannel(u"Other"_s);
    store->selectChannel(notes);
    auto expectFreshView = [&](const char *step) {
        auto fresh = openStore();
        fresh->selectChannel(store->selectedChannelId().value());
        for (MessageKind kind : store->activeFilters())
            fresh->toggleFilter(kind);
        fresh->setSearch(store->searchText());
        EXPECT_EQ(store->messages(), fresh->messages()) << step;
    };

    store->sendText(u"first note"_s);
    store->sendText(u"https://kivo.app/abc"_s);
    expectFreshView("plain sends");
    store->toggleFilter(MessageKind::link);
    store->sendText(u"a text, filtered out"_s);
    store->sendText(u"https://example.com"_s);
    expectFreshView("with a kind filter");
    store->setSearch(u"ABC"_s);
    store->sendText(u"https://abc.example"_s);
    store->sendText(u"https://nomatch.example"_s);
    expectFreshView("with a search");
    store->addAutomationBriefing(other, u"https://abc.other"_s);
    store->addAutomationBriefing(notes, u"https://abc.briefing"_s);
    store->recordIncomingText(u"Notes"_s, u"Phone"_s, u"fp"_s, u"https://abc.incoming"_s);
    expectFreshView("briefings and incoming");
    now -= 60'000; // the clock went back: the new message sorts before the last one
    store->sendText(u"https://abc.earlier"_s);
    expectFreshView("clock went back");
    EXPECT_EQ(store->messages().front().body, u"https://abc.earlier"_s);
}

TEST_F(ChatStoreTest, MessageDaysAreLocalCalendarDaysNewestFirst)
{
    store->createChannel(u"Days"_s);
    const QDate first(2027, 3, 9);
    now = QDateTime(first, QTime(23, 59)).toMSecsSinceEpoch();
    store->sendText(u"late"_s);
    now = QDateTime(first.addDays(1), QTime(0, 1)).toMSecsSinceEpoch();
    store->sendText(u"early"_s);
    store->sendText(u"same day"_s);
    EXPECT_EQ(store->messageDays(), (QList<QDate> {first.addDays(1), first}));
}

TEST_F(ChatStoreTest, RetentionRunsAtOpenOnSelectAndOnSweep)
{
    const auto kept = store->createChannel(u"Keep two"_s, {.retention = RetentionKind::byCount, .retentionValue = 2});
    for (int i = 0; i < 4; ++i) {
        store->sendText(QString::number(i));
        now += 1;
    }
    // The sweep deletes and notifies; a sweep with nothing to do stays silent.
    QSignalSpy changed(store.get(), &ChatStore::changed);
    store->sweepRetention();
    EXPECT_EQ(visibleBodies(), (QStringList {u"2"_s, u"3"_s}));
    store->sweepRetention();
    EXPECT_EQ(changed.count(), 1);

    const auto other = store->createChannel(u"Other"_s);
    store->sendText(u"x"_s);
    store->updateChannel(kept, std::nullopt, u"Keep one"_s, false, RetentionKind::byCount, 1, {});
    EXPECT_EQ(store->messagesForChannel(kept).size(), 2) << "not the selected channel: untouched until selected";
    store->selectChannel(kept);
    EXPECT_EQ(visibleBodies(), QStringList {u"3"_s});
    store->selectChannel(other);

    store->updateChannel(other, std::nullopt, u"Other"_s, false, RetentionKind::byAgeDays, 1, {});
    now += 2 * 86'400'000;
    store.reset();
    store = openStore();
    EXPECT_TRUE(store->messagesForChannel(other).isEmpty()) << "opening applies every channel's policy";
}

// A burn-after-read file handed to another application is removed a while after it was opened; quitting in
// between must not keep it for good.
TEST_F(ChatStoreTest, ReadBurnAfterReadFilesAreSweptAtOpenAndByTheRetentionSweep)
{
    const auto receive = [this](const QString &name, bool burn, bool read) {
        const QString path = folder.write(name, "x");
        const auto id = store->recordIncomingFile(name, path, 1, {burn, u"Inbox"_s, u"Phone"_s, u"fp-phone"_s});
        if (read)
            store->markMessageRead(id);
        return path;
    };
    const QString handedOff = receive(u"handed-off.pdf"_s, true, true);
    const QString unread = receive(u"unread.pdf"_s, true, false);
    const QString plain = receive(u"plain.pdf"_s, false, true);
    const QString own = folder.write(u"own.pdf"_s, "mine");
    ASSERT_EQ(store->sendFiles({own}, true), 1);
    store->markMessageRead(store->messages().back().id);

    store.reset();
    store = openStore();
    EXPECT_FALSE(QFileInfo::exists(handedOff)) << "read before the app quit";
    for (const QString &kept : {unread, plain, own})
        EXPECT_TRUE(QFileInfo::exists(kept)) << kept.toStdString();

    // While the app runs, a file opened moments ago still belongs to the application reading it.
    const QString recent = receive(u"recent.pdf"_s, true, true);
    now += ChatStore::handedOffBurnDelayMs - 1;
    store->sweepRetention();
    EXPECT_TRUE(QFileInfo::exists(recent));
    now += 1;
    store->sweepRetention();
    EXPECT_FALSE(QFileInfo::exists(recent));
}

TEST_F(ChatStoreTest, DeletingTheSelectedChannelSelectsTheFirstRemaining)
{
    const auto first = store->createChannel(u"First"_s);
    const auto second = store->createChannel(u"Second"_s);
    store->deleteChannel(second);
    EXPECT_EQ(store->selectedChannelId(), first);
    store->deleteChannel(first);
    EXPECT_FALSE(store->selectedChannelId().has_value());
    EXPECT_TRUE(store->messages().isEmpty());
}

TEST_F(ChatStoreTest, PairedDevicesNotifyAndRefuseBlankFingerprints)
{
    QSignalSpy changed(store.get(), &ChatStore::changed);
    EXPECT_EQ(store->upsertPairedDevice(u"  "_s, u"Phone"_s), -1);
    EXPECT_EQ(changed.count(), 0);
    const auto id = store->upsertPairedDevice(u" fp "_s, u"Phone"_s);
    EXPECT_TRUE(store->isDevicePaired(u"fp"_s));
    EXPECT_FALSE(store->isDevicePaired(u""_s));
    store->recordPeerProfile(u"Ana"_s, u"/avatars/fp.png"_s, u"fp"_s);
    store->recordPeerProfile(u"Ana"_s, std::nullopt, u""_s);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(store->peerAvatarPath(u"fp"_s), u"/avatars/fp.png"_s);
    EXPECT_EQ(store->peerAvatarPath(std::nullopt), std::nullopt);
    EXPECT_EQ(store->pairedDevices().front().holderName, u"Ana"_s);
    store->revokeDevice(id);
    EXPECT_FALSE(store->isDevicePaired(u"fp"_s));
}

} // namespace

// Each operation says exactly what it changed, so that a view never re-reads what it does not show: a search
// keystroke re-reads the thread but not the favourites, an append is an append.
TEST_F(ChatStoreTest, EachOperationSaysWhatItChanged)
{
    const std::int64_t notes = store->createChannel(u"Notes"_s);
    const std::int64_t first = store->sendText(u"first"_s);
    const std::int64_t other = store->createChannel(u"Other"_s);
    store->selectChannel(notes);
    const std::int64_t device = store->upsertPairedDevice(u"fp-phone"_s, u"Phone"_s);

    struct Seen {
        QStringList names;
        QList<int> appended;
    };
    Seen seen;
    const auto record = [&seen](const char *name) { return [&seen, name] { seen.names.append(QLatin1String(name)); }; };
    QObject context;
    QObject::connect(store.get(), &ChatStore::channelsChanged, &context, record("channels"));
    QObject::connect(store.get(), &ChatStore::selectionChanged, &context, record("selection"));
    QObject::connect(store.get(), &ChatStore::messagesReset, &context, record("reset"));
    QObject::connect(store.get(), &ChatStore::messagesAppended, &context, [&seen](int count) {
        seen.names.append(u"appended"_s);
        seen.appended.append(count);
    });
    QObject::connect(store.get(), &ChatStore::favoritesChanged, &context, record("favorites"));
    QObject::connect(store.get(), &ChatStore::devicesChanged, &context, record("devices"));
    QObject::connect(store.get(), &ChatStore::changed, &context, record("changed"));

    const struct {
        const char *what;
        std::function<void()> operation;
        QStringList expected;
    } cases[] = {
        {"a text sent", [&] { store->sendText(u"second"_s); }, {u"appended"_s, u"changed"_s}},
        {"a search keystroke", [&] { store->setSearch(u"s"_s); }, {u"reset"_s, u"changed"_s}},
        {"search cleared", [&] { store->setSearch({}); }, {u"reset"_s, u"changed"_s}},
        {"a filter", [&] { store->toggleFilter(MessageKind::text); }, {u"reset"_s, u"changed"_s}},
        {"filters cleared", [&] { store->clearFilters(); }, {u"reset"_s, u"changed"_s}},
        {"another channel", [&] { store->selectChannel(other); }, {u"selection"_s, u"reset"_s, u"changed"_s}},
        {"back", [&] { store->selectChannel(notes); }, {u"selection"_s, u"reset"_s, u"changed"_s}},
        {"a favourite", [&] { store->toggleFavorite(first); }, {u"reset"_s, u"favorites"_s, u"changed"_s}},
        {"a text from a peer into the open channel",
            [&] { store->recordIncomingText(u"Notes"_s, u"Phone"_s, u"fp-phone"_s, u"hi"_s); },
            {u"channels"_s, u"appended"_s, u"changed"_s}},
        {"sync switched on", [&] { store->setChannelSyncEnabled(notes, true); }, {u"channels"_s, u"changed"_s}},
        {"a device renamed", [&] { store->renamePairedDevice(device, u"Pocket"_s); }, {u"devices"_s, u"changed"_s}},
        {"a message deleted", [&] { store->deleteMessage(first); }, {u"reset"_s, u"favorites"_s, u"changed"_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        seen = {};
        c.operation();
        EXPECT_EQ(seen.names, c.expected);
        if (!seen.appended.isEmpty()) {
            EXPECT_EQ(seen.appended, QList<int> {1});
        }
    }
}
