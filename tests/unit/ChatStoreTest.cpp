/*
 * Runs the chat store on a database in a test folder, with a clock that the tests move by hand. A
 * test calls the store, reads messages, attachments and channels back, and uses signal spies to
 * check what was announced and how often. The fixture owns the opened store, so it can close it
 * and open another on the same folder to show what happens at a restart. Return values carry
 * refusals: -1 or an empty list means that nothing was stored. The paired device list is tested
 * here too, on the same database.
 */
#include "state/store/ChatStore.h"
#include "state/link/PairedDevices.h"
#include "support/TestFolder.h"
#include "support/TestStore.h"

#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;
using namespace kivo::state;
using kivo::data::MessageKind;

namespace {

// The order of the members matters, since they are initialised from top to bottom: the initialiser
// of the opened store calls a method that uses the folder and captures the fixture for its clock.
// On the way out the store goes first, while the clock and the folder still exist.
class ChatStoreTest : public testing::Test {
protected:
    // Milliseconds since the Unix epoch, here a moment in January 2027. The store reads it through
    // a callback, so adding to it ages messages without any waiting.
    std::int64_t now = 1'800'000'000'000;
    kivo::test::TestFolder folder;
    // Held in an optional so that it can be emptied and filled again within one test.
    std::optional<kivo::test::TestStore> opened = openStore();
    // Borrowed from the opened store and valid only as long as that one lives.
    ChatStore *store = opened->store.get();

    // The callback captures the fixture and not the number, so a later change to the clock is seen
    // by a store that is already open.
    std::optional<kivo::test::TestStore> openStore()
    {
        return kivo::test::TestStore(folder.path(), [this] { return now; });
    }
    // Stands for quitting and starting the application. The old store is destroyed before the next
    // one opens the same folder, and the borrowed pointer is then set again because its target is
    // gone. A spy made on the old store hears nothing from the new one.
    void reopen()
    {
        opened.reset();
        opened = openStore();
        store = opened->store.get();
    }

    std::optional<Channel> channelNamed(const QString &name) { return store->findChannelNamed(name); }
    // Keeps the order in which the store returns messages, oldest first, which the retention
    // checks rely on.
    QStringList bodies(std::int64_t channelId)
    {
        QStringList out;
        for (const Message &m : store->messagesForChannel(channelId))
            out.append(m.body);
        return out;
    }
};

TEST_F(ChatStoreTest, OutgoingContentIsStoredOnlyInAChannelThatExists)
{
    // No channel has been made yet, so 42 names none. A refused text gives -1, refused files give
    // an empty list.
    EXPECT_EQ(store->addOutgoingText(42, u"no channel"_s), -1);
    const QString photo = folder.write(u"photo.JPG"_s, "12345");
    EXPECT_TRUE(store->addOutgoingFiles(42, {photo}, false).isEmpty());

    const std::int64_t transfers = store->ensureTransfersChannel();
    EXPECT_EQ(store->ensureTransfersChannel(), transfers) << "made once";
    EXPECT_EQ(channelNamed(u"Transfers"_s)->id, transfers);
    // The spies start after the channel is made, so that they count only what the files cause.
    QSignalSpy changed(store, &ChatStore::changed);
    QSignalSpy added(store, &ChatStore::messagesAdded);
    // One real file, one folder and one path with nothing behind it: only the first becomes a
    // message, and the other two do not make the whole call fail.
    const QList<std::int64_t> ids
        = store->addOutgoingFiles(transfers, {photo, folder.path(), folder.file(u"missing.pdf"_s)}, false);
    ASSERT_EQ(ids.size(), 1) << "only what is a file";
    EXPECT_EQ(changed.count(), 1);
    ASSERT_EQ(added.count(), 1);
    const Message m = *store->message(ids.front());
    // The first front is the first emission, the second its first argument. The whole message is
    // compared, so the signal must carry the same record that a later read returns.
    EXPECT_EQ(added.front().front().value<QList<Message>>(), QList<Message> {m});
    EXPECT_EQ(m.body, u"photo.JPG"_s);
    EXPECT_EQ(m.kind, MessageKind::media);
    EXPECT_TRUE(m.outgoing);
    const Attachment a = *store->attachmentForMessage(m.id);
    EXPECT_EQ(a.sizeBytes, 5);
    // The attachment points at the user's own file, not at a copy; its size of 5 is the length of
    // "12345".
    EXPECT_EQ(a.localPath, photo);
    EXPECT_FALSE(a.sha256.has_value());
}

TEST_F(ChatStoreTest, OutgoingTextIsTrimmedAndClassifiedAndBurningFilesAreMarked)
{
    const std::int64_t notes = store->createChannel(u"Notes"_s);
    QSignalSpy changed(store, &ChatStore::changed);
    // Only spaces are left with nothing after trimming, so the text is refused without a signal.
    // That is why the count below is 1 after two calls.
    EXPECT_EQ(store->addOutgoingText(notes, u"   "_s), -1);
    const std::int64_t link = store->addOutgoingText(notes, u"  https://kivo.app  "_s);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(store->message(link)->body, u"https://kivo.app"_s);
    EXPECT_EQ(store->message(link)->kind, MessageKind::link);

    const QString doc = folder.write(u"plan.pdf"_s, "x");
    const auto ids = store->addOutgoingFiles(notes, {doc}, /*burnAfterRead=*/true);
    ASSERT_EQ(ids.size(), 1);
    // An outgoing file that burns is marked twice, by the flag and by this fixed peer name.
    EXPECT_EQ(store->message(ids.front())->peer, u"automation-burn"_s);
    EXPECT_TRUE(store->message(ids.front())->burnAfterRead);
}

TEST_F(ChatStoreTest, IncomingTextGoesToItsChannelAndAddsItsSenderAsATarget)
{
    const auto a = store->createChannel(u"A"_s);
    QSignalSpy changed(store, &ChatStore::changed);
    // The channel name is trimmed before the lookup, so " A " finds "A" and no second channel is
    // made. The blank sender name is replaced by "LAN device".
    const auto id = store->recordIncomingText(u" A "_s, u"  "_s, u"fp-phone"_s, u" hello "_s);
    EXPECT_GT(id, 0);
    // The message and the new sync target are announced together, not one by one.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(channelNamed(u"A"_s)->syncTargets, QStringList {u"fp-phone"_s});
    // Becoming a target does not switch syncing on; that stays a separate choice.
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

// An item a sender delivers again (its confirmation was lost) is stored once; the memory of it outlives the message.
TEST_F(ChatStoreTest, AnItemIsRememberedOncePerSender)
{
    EXPECT_FALSE(store->hasReceived(u"fp-phone"_s, u"item-1"_s));
    const auto first = store->recordIncomingText(u"A"_s, u"Phone"_s, u"fp-phone"_s, u"hi"_s, u"item-1"_s);
    ASSERT_GT(first, 0);
    EXPECT_TRUE(store->hasReceived(u"fp-phone"_s, u"item-1"_s));
    // The memory is keyed by sender and item together, so two devices may use the same id without
    // hiding each other's items.
    EXPECT_FALSE(store->hasReceived(u"fp-laptop"_s, u"item-1"_s)) << "ids are the sender's own";
    store->deleteMessage(first);
    // If deleting the message also forgot the item, a repeated delivery would bring back what the
    // user had removed.
    EXPECT_TRUE(store->hasReceived(u"fp-phone"_s, u"item-1"_s));

    const QString path = folder.write(u"scan.pdf"_s, "x");
    // Files and offers feed the same memory as texts, whichever call records them.
    store->recordIncomingFile(u"scan.pdf"_s, path, 1, {.senderFingerprint = u"fp-phone"_s, .itemId = u"item-2"_s});
    EXPECT_TRUE(store->hasReceived(u"fp-phone"_s, u"item-2"_s));
    store->recordIncomingOffer({.fileName = u"big.iso"_s,
        .offerId = u"o"_s,
        .offerToken = u"t"_s,
        .senderFingerprint = u"fp-phone"_s,
        .size = 10,
        .itemId = u"item-3"_s});
    EXPECT_TRUE(store->hasReceived(u"fp-phone"_s, u"item-3"_s));
}

TEST_F(ChatStoreTest, ChannelsMadeForPeersAreListedWithoutReadingMessagesAgain)
{
    store->createChannel(u"Mine"_s);
    QSignalSpy changedMessages(store, &ChatStore::messagesChanged);
    QSignalSpy channels(store, &ChatStore::channelsChanged);
    // No channel has this name yet, so the text makes one. The message itself goes out as an
    // addition, which is why the count of changed messages stays at 0.
    store->recordIncomingText(u"Trip"_s, u"Phone"_s, u"fp"_s, u"tickets"_s);
    store->ensureSharedChannel(u"Plans"_s, u"fp"_s, /*explicitShare=*/true);
    EXPECT_TRUE(channelNamed(u"Trip"_s).has_value());
    EXPECT_TRUE(channelNamed(u"Plans"_s).has_value());
    EXPECT_EQ(channels.count(), 2) << "one notice each";
    EXPECT_EQ(changedMessages.count(), 0);
}

TEST_F(ChatStoreTest, DeletedChannelsComeBackOnlyWhenSharedExplicitly)
{
    const auto trip = store->createChannel(u"Trip"_s);
    store->createChannel(u"Home"_s);
    store->deleteChannel(trip);

    // A text that merely names a deleted channel is refused with -1 and does not make the channel
    // again.
    EXPECT_EQ(store->recordIncomingText(u"Trip"_s, u"Phone"_s, u"fp"_s, u"tickets"_s), -1);
    EXPECT_FALSE(channelNamed(u"Trip"_s).has_value());

    // An explicit share lifts the block, and the ordinary text below is then accepted under the
    // same name.
    EXPECT_GT(store->ensureSharedChannel(u"Trip"_s, u"fp"_s, /*explicitShare=*/true), 0);
    EXPECT_TRUE(channelNamed(u"Trip"_s).has_value());
    EXPECT_GT(store->recordIncomingText(u"Trip"_s, u"Phone"_s, u"fp"_s, u"tickets"_s), 0);
}

// "Received" made again by a file after the user deleted it takes texts without a channel again too.
TEST_F(ChatStoreTest, IncomingFilesWithoutAChannelLandInReceivedEvenWhenItWasDeleted)
{
    const auto received = store->createChannel(u"Received"_s);
    store->deleteChannel(received);
    // A text without a channel belongs in "Received", and the user has deleted that, so the text
    // is dropped.
    EXPECT_EQ(store->recordIncomingText(std::nullopt, u"Laptop"_s, u"fp"_s, u"dropped"_s), -1);
    // A file in the same position is kept and makes the channel again. The path and the size are
    // recorded as given; nothing is written at that path here.
    const auto id = store->recordIncomingFile(
        u"scan.pdf"_s, u"/recv/scan.pdf"_s, 42, {.peer = u"Laptop"_s, .senderFingerprint = u"fp"_s});
    EXPECT_GT(id, 0);
    ASSERT_TRUE(channelNamed(u"Received"_s).has_value());
    // The sender of a file without a channel does not become a target of "Received", whereas the
    // offer below names its channel and does add its sender.
    EXPECT_TRUE(channelNamed(u"Received"_s)->syncTargets.isEmpty());
    EXPECT_EQ(store->localPathForMessage(id), u"/recv/scan.pdf"_s);
    EXPECT_GT(store->recordIncomingText(std::nullopt, u"Laptop"_s, u"fp"_s, u"kept"_s), 0)
        << "the channel is back, and so are its texts";

    const auto offer = store->recordIncomingOffer({.channelName = u"Docs"_s,
        .fileName = u"big.iso"_s,
        .senderName = u"Laptop"_s,
        .offerId = u"offer-1"_s,
        .offerToken = u"secret"_s,
        .senderFingerprint = u"fp"_s,
        .sha256 = u"ab12"_s,
        .size = 1 << 30});
    // The offer has a remote id but no local file yet, and that is what makes it pending.
    const Attachment pending = *store->attachmentForMessage(offer);
    EXPECT_TRUE(pending.isPendingOffer());
    EXPECT_EQ(pending.remoteToken, u"secret"_s);
    EXPECT_EQ(channelNamed(u"Docs"_s)->syncTargets, QStringList {u"fp"_s});

    // Recording a local path ends the pending state.
    store->markOfferDownloaded(offer, u"/recv/big.iso"_s);
    EXPECT_FALSE(store->attachmentForMessage(offer)->isPendingOffer());
}

TEST_F(ChatStoreTest, NotesAreTrimmedAndBlankOnesRemoved)
{
    const auto notes = store->createChannel(u"Notes"_s);
    const auto id = store->addOutgoingText(notes, u"https://other.org"_s);
    store->setNote(id, u"  about Abc  "_s);
    EXPECT_EQ(store->message(id)->note, u"about Abc"_s);
    // A blank note clears the field, so readers find no value instead of an empty text.
    store->setNote(id, u"   "_s);
    EXPECT_FALSE(store->message(id)->note.has_value());
}

TEST_F(ChatStoreTest, RetentionRunsAtOpenOnRequestAndOnSweep)
{
    const auto kept = store->createChannel(u"Keep two"_s, {.retention = RetentionKind::byCount, .retentionValue = 2});
    for (int i = 0; i < 4; ++i) {
        store->addOutgoingText(kept, QString::number(i));
        // One millisecond between messages gives each its own time, so it is certain which two are
        // the newest.
        now += 1;
    }
    // The sweep deletes and notifies; a sweep with nothing to do stays silent.
    QSignalSpy changed(store, &ChatStore::changed);
    // Of "0" to "3" the policy keeps the last two, so this sweep deletes "0" and "1". The next one
    // finds two messages for a limit of two and has nothing to announce.
    store->sweepRetention();
    EXPECT_EQ(bodies(kept), (QStringList {u"2"_s, u"3"_s}));
    store->sweepRetention();
    EXPECT_EQ(changed.count(), 1);

    store->updateChannel(kept, std::nullopt, u"Keep one"_s, false, RetentionKind::byCount, 1, {});
    EXPECT_EQ(bodies(kept), QStringList {u"3"_s}) << "a stricter policy applies at once";
    store->addOutgoingText(kept, u"4"_s);
    store->applyRetention(kept);
    EXPECT_EQ(bodies(kept), QStringList {u"4"_s});

    const auto other = store->createChannel(u"Other"_s);
    store->addOutgoingText(other, u"x"_s);
    store->updateChannel(other, std::nullopt, u"Other"_s, false, RetentionKind::byAgeDays, 1, {});
    // Two days in milliseconds, past the limit of one day. Nothing sweeps by hand after this, so
    // it is the opening that must remove the message.
    now += 2 * 86'400'000;
    reopen();
    EXPECT_TRUE(store->messagesForChannel(other).isEmpty()) << "opening applies every channel's policy";
}

// A burn-after-read file handed to another application is removed a while after it was opened; quitting in
// between must not keep it for good.
TEST_F(ChatStoreTest, ReadBurnAfterReadFilesAreSweptAtOpenAndByTheRetentionSweep)
{
    // Writes a real file and records it as incoming, so that the checks can look at the disk and
    // not just at the store.
    const auto receive = [this](const QString &name, bool burn, bool read) {
        const QString path = folder.write(name, "x");
        // These values are matched by position: burn flag, channel, peer, fingerprint. Swapping
        // two of the strings would still compile.
        const auto id = store->recordIncomingFile(name, path, 1, {burn, u"Inbox"_s, u"Phone"_s, u"fp-phone"_s});
        if (read)
            store->markMessageRead(id);
        return path;
    };
    // The three received files differ by one condition at a time: removal needs both the burn flag
    // and a read.
    const QString handedOff = receive(u"handed-off.pdf"_s, true, true);
    const QString unread = receive(u"unread.pdf"_s, true, false);
    const QString plain = receive(u"plain.pdf"_s, false, true);
    const QString own = folder.write(u"own.pdf"_s, "mine");
    // This file is marked to burn and is read, but it is the user's own original and was only sent
    // from here, so it must stay on disk.
    const auto ownIds = store->addOutgoingFiles(store->ensureTransfersChannel(), {own}, true);
    ASSERT_EQ(ownIds.size(), 1);
    store->markMessageRead(ownIds.front());

    // The clock has not moved since the files were read, so opening removes a read file without
    // waiting for the delay.
    reopen();
    EXPECT_FALSE(QFileInfo::exists(handedOff)) << "read before the app quit";
    for (const QString &kept : {unread, plain, own})
        EXPECT_TRUE(QFileInfo::exists(kept)) << kept.toStdString();

    // While the app runs, a file opened moments ago still belongs to the application reading it.
    const QString recent = receive(u"recent.pdf"_s, true, true);
    // One millisecond short of the delay the file stays; with the next one the delay is reached
    // exactly and the sweep removes it.
    now += ChatStore::handedOffBurnDelayMs - 1;
    store->sweepRetention();
    EXPECT_TRUE(QFileInfo::exists(recent));
    now += 1;
    store->sweepRetention();
    EXPECT_FALSE(QFileInfo::exists(recent));
}

TEST_F(ChatStoreTest, PairedDevicesNotifyAndRefuseBlankFingerprints)
{
    PairedDevices devices(*opened->db);
    QSignalSpy changed(&devices, &PairedDevices::changed);
    EXPECT_EQ(devices.upsert(u"  "_s, u"Phone"_s), -1);
    EXPECT_EQ(changed.count(), 0);
    // The fingerprint is trimmed when stored, so " fp " is found as "fp".
    const auto id = devices.upsert(u" fp "_s, u"Phone"_s);
    EXPECT_TRUE(devices.isPaired(u"fp"_s));
    EXPECT_FALSE(devices.isPaired(u""_s));
    devices.recordProfile(u"Ana"_s, u"/avatars/fp.png"_s, u"fp"_s);
    devices.recordProfile(u"Ana"_s, std::nullopt, u""_s);
    // One notice is from the accepted pairing and one from the first profile; the second profile
    // call announces nothing.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(devices.peerAvatarPath(u"fp"_s), u"/avatars/fp.png"_s);
    EXPECT_EQ(devices.peerAvatarPath(std::nullopt), std::nullopt);
    EXPECT_EQ(devices.list().front().holderName, u"Ana"_s);
    EXPECT_FALSE(devices.isAuthenticPeer(u"fp"_s, u"cert"_s)) << "paired before pins were kept: must pair again";
    // Pinned in capitals and asked for in small letters: the comparison ignores case.
    devices.pinCertificate(u"fp"_s, u"CERT"_s);
    EXPECT_TRUE(devices.isAuthenticPeer(u"fp"_s, u"cert"_s));
    EXPECT_FALSE(devices.isAuthenticPeer(u"fp"_s, u"other"_s));
    devices.revoke(id);
    EXPECT_FALSE(devices.isPaired(u"fp"_s));
    // Revoking ends the authentication as well, although a certificate had been pinned.
    EXPECT_FALSE(devices.isAuthenticPeer(u"fp"_s, u"cert"_s));
}

// Each operation says exactly what it changed, so that a view never re-reads what it does not show.
TEST_F(ChatStoreTest, EachOperationSaysWhatItChanged)
{
    const std::int64_t notes = store->createChannel(u"Notes"_s);
    const std::int64_t other = store->createChannel(u"Other"_s);
    const std::int64_t first = store->addOutgoingText(notes, u"first"_s);

    // Holds the signals in the order they arrive, so the cases check the sequence and not only the
    // counts.
    QStringList seen;
    // Makes a handler that appends a fixed word. It keeps only the pointer to the name, which is
    // fine for string literals because they live as long as the program.
    const auto record = [&seen](const char *name) { return [&seen, name] { seen.append(QLatin1String(name)); }; };
    // Destroying this object ends the connections. It is declared after the list, so it goes first
    // and no handler can write to a list that is gone.
    QObject context;
    QObject::connect(store, &ChatStore::channelsChanged, &context, record("channels"));
    QObject::connect(store, &ChatStore::messagesAdded, &context,
        [&seen](const QList<Message> &added) { seen.append(u"added "_s + QString::number(added.size())); });
    QObject::connect(store, &ChatStore::messagesChanged, &context, [&](std::int64_t channel) {
        // An unexpected channel becomes "?", which no case expects, so it fails the comparison.
        seen.append(channel == notes               ? u"changed Notes"_s
                : channel == ChatStore::anyChannel ? u"changed any"_s
                                                   : u"?"_s);
    });
    QObject::connect(store, &ChatStore::favoritesChanged, &context, record("favorites"));
    QObject::connect(store, &ChatStore::changed, &context, record("changed"));

    const QString doc = folder.write(u"a.pdf"_s, "x");
    const QString pic = folder.write(u"b.png"_s, "x");
    // The cases share one store and run in this order. The favourite set on the first message is
    // still there when the last case deletes it, which is why that deletion announces favorites
    // too. The peer's text announces channels because its sender becomes a new target of "Notes".
    // In every case the general notice comes last.
    const struct {
        const char *what;
        std::function<void()> operation;
        QStringList expected;
    } cases[] = {
        {"a text sent", [&] { store->addOutgoingText(notes, u"second"_s); }, {u"added 1"_s, u"changed"_s}},
        {"two files sent",
            [&] {
                store->addOutgoingFiles(other, {doc, pic}, false);
            },
            {u"added 2"_s, u"changed"_s}},
        {"a favourite", [&] { store->toggleFavorite(first); }, {u"changed Notes"_s, u"favorites"_s, u"changed"_s}},
        {"a text from a peer into a channel of the user's",
            [&] { store->recordIncomingText(u"Notes"_s, u"Phone"_s, u"fp-phone"_s, u"hi"_s); },
            {u"channels"_s, u"added 1"_s, u"changed"_s}},
        {"sync switched on", [&] { store->setChannelSyncEnabled(notes, true); }, {u"channels"_s, u"changed"_s}},
        {"a note", [&] { store->setNote(first, u"n"_s); }, {u"changed Notes"_s, u"changed"_s}},
        {"a message deleted", [&] { store->deleteMessage(first); }, {u"changed Notes"_s, u"favorites"_s, u"changed"_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Drops what the case before it left, so that each list belongs to one operation.
        seen.clear();
        c.operation();
        EXPECT_EQ(seen, c.expected);
    }
}

} // namespace
