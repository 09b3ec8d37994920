/*
 * Checks the chat database on a real SQLite file: what retention deletes, what reading hides, and
 * what edits to channels and devices keep or replace. Most tests share a fixture whose clock is a
 * plain variable, so ages are exact to the millisecond and nothing waits. The last test builds its
 * own database for each case, makes one write of a longer operation fail through a trigger, and
 * compares the stored ids before and after. It then drops the trigger and repeats the operation,
 * to show that nothing else stood in its way.
 */
#include "data/AppDatabase.h"
#include "support/TestFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace Qt::StringLiterals;
using namespace kivo::data;

namespace {

// In milliseconds, the unit of the database's clock and of the ages given to messageAged.
constexpr std::int64_t hour = 3'600'000;
constexpr std::int64_t day = 24 * hour;

// A database whose clock the test moves.
class Database : public testing::Test {
protected:
    // The clock function given to db reads this member at each call, so assigning to it moves the
    // database's time at once. It and the folder must stay above db, which is opened with both.
    std::int64_t now = 1'800'000'000'000;
    kivo::test::TestFolder folder;
    AppDatabase db = AppDatabase::open(folder.file(u"kivo.sqlite"_s), [this] { return now; });

    std::int64_t channel(const QString &name = u"Notes"_s, RetentionKind retention = RetentionKind::none,
        std::optional<std::int64_t> value = std::nullopt)
    {
        return db.createChannel(name, std::nullopt, false, retention, value, {});
    }
    // Adds a message created `age` ms before now.
    std::int64_t messageAged(
        std::int64_t channelId, std::int64_t age, const QString &body = u"m"_s, MessageKind kind = MessageKind::text)
    {
        // The creation time comes from the clock during addMessage, so the clock goes back for
        // that one call. Without putting it back, the ages of later messages would add up.
        const std::int64_t saved = now;
        now -= age;
        const std::int64_t id = db.addMessage(body, channelId, kind, true);
        now = saved;
        return id;
    }
    // applyRetention takes a whole record, so this reads the channel as stored, policy included. A
    // missing id throws, which fails the test instead of sweeping with an empty record.
    Channel channelRecord(std::int64_t id)
    {
        for (const Channel &c : db.channels())
            if (c.id == id)
                return c;
        throw std::runtime_error("no channel");
    }
    // No kinds means no filter. The bodies come in listing order, oldest first, and without the
    // hidden messages, so comparing the list checks both.
    QStringList bodies(std::int64_t channelId, const std::vector<MessageKind> &kinds = {})
    {
        QStringList out;
        for (const Message &m : db.messages(channelId, kinds))
            out.append(m.body);
        return out;
    }
};

TEST_F(Database, RetentionByCountKeepsTheNewestIncludingBurnt)
{
    struct Case {
        std::optional<std::int64_t> value;
        int deleted;
    };
    // With five messages, keeping 3 deletes 2 and keeping 10 deletes none. A limit of 0 or no
    // limit at all counts as no policy; taking 0 literally would empty the channel.
    for (const Case c : {Case {3, 2}, Case {0, 0}, Case {std::nullopt, 0}, Case {10, 0}}) {
        const auto id = channel(u"count"_s, RetentionKind::byCount, c.value);
        // Counts down so that the oldest, five hours old, is stored first and the newest last.
        for (int i = 5; i >= 1; --i)
            messageAged(id, i * hour, QString::number(i));
        EXPECT_EQ(db.applyRetention(channelRecord(id)), c.deleted);
        EXPECT_EQ(db.messages(id).size(), 5 - c.deleted);
        db.deleteChannel(id);
    }

    // With a limit of 2, the two newest are "burnt" and "new", so "old" is deleted. Reading has
    // hidden "burnt", but its row still counts; if it did not, "old" and "new" would both fit and
    // the sweep would delete nothing.
    const auto id = channel(u"burnt"_s, RetentionKind::byCount, 2);
    messageAged(id, 3 * hour, u"old"_s);
    const auto burnt = db.addMessage(u"burnt"_s, id, MessageKind::text, true, /*burnAfterRead=*/true);
    db.markMessageRead(burnt);
    messageAged(id, 0, u"new"_s);
    EXPECT_EQ(db.applyRetention(channelRecord(id)), 1);
    EXPECT_EQ(bodies(id), QStringList {u"new"_s}) << "the burnt message took one of the two places";
}

TEST_F(Database, RetentionByAgeCutsAtExactlyWholeDays)
{
    // The policy is one day. A message of exactly 24 hours stays and one a single millisecond
    // older goes, so the comparison with the cutoff must be strict.
    const auto id = channel(u"age"_s, RetentionKind::byAgeDays, 1);
    messageAged(id, day + 1, u"expired"_s);
    messageAged(id, day, u"boundary"_s);
    messageAged(id, 23 * hour, u"recent"_s);
    const auto other = channel(u"other"_s);
    messageAged(other, 30 * day, u"no policy"_s);

    // The sweep covers both channels and returns how many messages it deleted. The 30-day-old one
    // survives because its channel has no policy.
    EXPECT_EQ(db.applyRetentionToAll(), 1);
    EXPECT_EQ(bodies(id), (QStringList {u"boundary"_s, u"recent"_s}));
    EXPECT_EQ(bodies(other), QStringList {u"no policy"_s});

    // This many days turned into milliseconds does not fit in 64 bits. The sweep has to take such
    // a value as "keep everything", since a wrapped cutoff could delete messages that should stay.
    const auto forever = channel(u"forever"_s, RetentionKind::byAgeDays, std::numeric_limits<std::int64_t>::max());
    messageAged(forever, 400 * day);
    EXPECT_EQ(db.applyRetention(channelRecord(forever)), 0);
}

TEST_F(Database, BurnAfterReadHidesFromEveryListingButKeepsTheAttachment)
{
    const auto id = channel();
    const auto normal = db.addMessage(u"normal"_s, id, MessageKind::text, true);
    const auto burn = db.addMessage(u"secret.png"_s, id, MessageKind::media, true, true);
    db.addAttachment(u"secret.png"_s, burn, 10, u"/files/secret.png"_s);
    // Both messages are made favorites, so that the favorites list is also shown to drop the burnt
    // one.
    db.toggleFavorite(burn);
    db.toggleFavorite(normal);

    db.markMessageRead(normal);
    // Reading is what hides a burn-after-read message. Its row and attachment stay, so the file's
    // path can still be found through the channel.
    db.markMessageRead(burn);
    db.markMessageRead(9999); // unknown ids change nothing

    EXPECT_EQ(bodies(id), QStringList {u"normal"_s});
    ASSERT_EQ(db.favoritedMessages().size(), 1);
    EXPECT_EQ(db.favoritedMessages().front().id, normal);
    const auto attachments = db.attachmentsForChannel(id);
    ASSERT_EQ(attachments.size(), 1);
    EXPECT_EQ(attachments.front().localPath, u"/files/secret.png"_s);

    // Looks at the columns directly: an ordinary message gets the clock's time as its read time
    // and stays unhidden.
    Statement readAt = db.connection().prepare("SELECT read_at, hidden_at FROM messages WHERE id = ?");
    readAt.bind(1, normal);
    ASSERT_TRUE(readAt.step());
    EXPECT_EQ(readAt.row().optionalInteger("read_at"), now);
    EXPECT_EQ(readAt.row().optionalInteger("hidden_at"), std::nullopt);
}

TEST_F(Database, KindFilterAndOrdering)
{
    const auto id = channel();
    messageAged(id, 4, u"hello"_s, MessageKind::text);
    messageAged(id, 3, u"b.png"_s, MessageKind::media);
    messageAged(id, 2, u"kivo-voice-1.m4a"_s, MessageKind::voice);
    messageAged(id, 1, u"https://a.b"_s, MessageKind::link);
    // The filter accepts several kinds at once and keeps the order by time, here 3 ms and 2 ms
    // old.
    EXPECT_EQ(bodies(id, {MessageKind::media, MessageKind::voice}), (QStringList {u"b.png"_s, u"kivo-voice-1.m4a"_s}));
    EXPECT_EQ(bodies(id).size(), 4);

    const auto favorite = db.messages(id).front().id;
    // Toggling twice brings the message back to not being a favorite.
    db.toggleFavorite(favorite);
    db.toggleFavorite(favorite);
    EXPECT_TRUE(db.favoritedMessages().isEmpty());
}

// A listing shares a sender's name and fingerprint between the rows that repeat them; each message still gets
// exactly its own, none and empty included.
TEST_F(Database, EveryListedMessageHasItsOwnSender)
{
    struct Sender {
        std::optional<QString> peer;
        std::optional<QString> fingerprint;
    };
    // The rows mix repeats with near misses: one name under two fingerprints, one fingerprint
    // under two names, none beside empty, and a name that differs in one letter. The first pair
    // returns at the end, after others. Sharing by name alone, or treating empty as none, would
    // give some row the wrong sender.
    const std::vector<Sender> senders {{u"Phone"_s, u"fp-1"_s}, {u"Phone"_s, u"fp-1"_s}, {std::nullopt, std::nullopt},
        {u"Phone"_s, u"fp-2"_s}, {u"Laptop"_s, u"fp-2"_s}, {u""_s, u""_s}, {std::nullopt, u""_s},
        {u"Phone"_s, std::nullopt}, {u"Phöne"_s, u"fp-1"_s}, {u"Phone"_s, u"fp-1"_s}};
    const auto id = channel();
    for (const Sender &sender : senders) {
        // One millisecond per message gives each its own time, so the listing follows the order of
        // the table and can be compared by index.
        ++now;
        db.addMessage(u"m"_s, id, MessageKind::text, false, false, sender.peer, sender.fingerprint);
    }

    const auto listed = db.messages(id);
    ASSERT_EQ(listed.size(), qsizetype(senders.size()));
    for (std::size_t i = 0; i < senders.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(listed[qsizetype(i)].peer, senders[i].peer);
        EXPECT_EQ(listed[qsizetype(i)].peerFingerprint, senders[i].fingerprint);
        // Fetching a message by itself must give the same record as the listing, in all its
        // fields.
        EXPECT_EQ(db.message(listed[qsizetype(i)].id), listed[qsizetype(i)]);
    }
}

TEST_F(Database, UpdateChannelKeepsSyncFlagKindAndAvatarWhenNoneGiven)
{
    const auto id = db.createChannel(u"Old"_s, u"/a.png"_s, false, RetentionKind::none, std::nullopt, {});
    db.setChannelSyncEnabled(id, true);
    // createChannel takes no kind, so it is written directly; 1 reads back as
    // ChannelKind::automation.
    db.connection().execute("UPDATE channels SET kind = 1 WHERE id = ?", id);

    // For the avatar, nullopt means "leave it as it is", so /a.png survives. For the retention
    // value it means "none", and the next update clears the 5.
    db.updateChannel(id, std::nullopt, u"New"_s, true, RetentionKind::byCount, 5, {u"fp1"_s, u"fp2"_s});
    const Channel c = channelRecord(id);
    EXPECT_EQ(c.name, u"New"_s);
    EXPECT_EQ(c.avatarPath, u"/a.png"_s);
    EXPECT_TRUE(c.syncEnabled);
    EXPECT_EQ(c.kind, ChannelKind::automation);
    EXPECT_TRUE(c.publicApi);
    EXPECT_EQ(c.retentionValue, 5);
    EXPECT_EQ(c.syncTargets, (QStringList {u"fp1"_s, u"fp2"_s}));

    db.updateChannel(id, std::nullopt, u"Again"_s, false, RetentionKind::none, std::nullopt, {});
    EXPECT_EQ(channelRecord(id).retentionValue, std::nullopt);
    // An update to an unknown id must not create a channel, so the count stays at one.
    db.updateChannel(424242, std::nullopt, u"Ghost"_s, false, RetentionKind::none, std::nullopt, {});
    EXPECT_EQ(db.channels().size(), 1);
}

TEST_F(Database, DismissedNamesAreTrimmedAndBlankIgnored)
{
    // Names are trimmed when dismissed and again when restored, which is why " Trip" finds the
    // entry stored as "Trip". A blank one leaves nothing to store.
    db.dismissChannelName(u"  Trip  "_s);
    db.dismissChannelName(u"   "_s);
    EXPECT_EQ(db.dismissedChannelNames(), QSet<QString> {u"Trip"_s});
    db.undismissChannelName(u" Trip"_s);
    EXPECT_TRUE(db.dismissedChannelNames().isEmpty());
}

TEST_F(Database, PairingUpsertAndAnnouncedNamesKeepLocalRenames)
{
    const auto id = db.upsertPairedDevice(u"fp"_s, u"Phone"_s);
    // The fingerprint identifies a device: pairing it again keeps the id, so references to it
    // hold, and takes the newer name.
    EXPECT_EQ(db.upsertPairedDevice(u"fp"_s, u"Phone 2"_s), id);
    PairedDevice d = db.pairedDevices().front();
    EXPECT_TRUE(d.trusted);
    EXPECT_TRUE(d.syncEnabled);
    EXPECT_EQ(d.name, u"Phone 2"_s);

    // A new pairing has no announced owner yet, so its name counts as the user's until the
    // first announcement that matches it.
    db.setPeerName(u"fp"_s, u"Phone 2"_s);
    EXPECT_EQ(db.pairedDevices().front().holderName, u"Phone 2"_s);

    // Never named locally: the device takes each announced name.
    db.setPeerName(u"fp"_s, u"  Ana's phone "_s);
    d = db.pairedDevices().front();
    EXPECT_EQ(d.name, u"Ana's phone"_s);
    EXPECT_EQ(d.holderName, u"Ana's phone"_s);
    db.setPeerName(u"fp"_s, u"Ana"_s);
    EXPECT_EQ(db.pairedDevices().front().name, u"Ana"_s);

    // Named locally: only the owner's name moves.
    db.renamePairedDevice(id, u"Kitchen tablet"_s);
    db.setPeerName(u"fp"_s, u"Bo"_s);
    // A blank announcement is ignored, so the owner's name stays "Bo" and is not wiped.
    db.setPeerName(u"fp"_s, u"   "_s);
    d = db.pairedDevices().front();
    EXPECT_EQ(d.name, u"Kitchen tablet"_s);
    EXPECT_EQ(d.holderName, u"Bo"_s);

    db.setPeerAvatar(u"fp"_s, u"/avatars/fp.png"_s);
    EXPECT_EQ(db.peerAvatarPath(u"fp"_s), u"/avatars/fp.png"_s);
    EXPECT_EQ(db.peerAvatarPath(u"unknown"_s), std::nullopt);
    db.revokeDevice(id);
    EXPECT_TRUE(db.pairedDevices().isEmpty());
}

TEST_F(Database, AutomationAnswersAreReplacedNotDuplicated)
{
    const auto id = channel();
    // No answer yet is nullopt, which is different from a stored false: only the second is a
    // refusal. A later answer for the same script and channel overwrites the earlier one.
    EXPECT_EQ(db.automationAuthorization(u"script"_s, id), std::nullopt);
    db.setAutomationAuthorization(u"script"_s, id, false);
    db.setAutomationAuthorization(u"script"_s, id, true);
    EXPECT_EQ(db.automationAuthorization(u"script"_s, id), true);

    // Only the channel, pattern and folder are given; the checks below pin the defaults for the
    // rest. The size limit is 50 × 1024 × 1024.
    const auto rule = db.createAutomationRule(id, u"*.pdf"_s, u"/in"_s);
    const AutomationRule r = db.automationRules().front();
    EXPECT_EQ(r.id, rule);
    EXPECT_EQ(r.maxBytes, 52428800);
    EXPECT_EQ(r.cooldownMs, 1500);
    EXPECT_TRUE(r.recursive && r.sendSummary && r.enabled);
    EXPECT_FALSE(r.burnAfterRead);
}

// The ids each table holds, so that a test can say "nothing changed".
std::string contents(Connection &db)
{
    // Builds one line per table, such as "channels: 1 2". Ids are enough here, because each
    // operation under test adds or deletes rows.
    std::string out;
    for (const char *table : {"channels", "messages", "attachments"}) {
        // A table name cannot be a bound parameter in SQL, so it is joined into the text; the
        // names come from the fixed list above.
        Statement select = db.prepare(std::string("SELECT id FROM ") + table + " ORDER BY id");
        out += std::string(table) + ":";
        while (select.step())
            out += " " + std::to_string(select.row().integer("id"));
        out += "\n";
    }
    return out;
}

// Each operation writes several rows; a trigger makes one of the later writes fail, as a full
// disk or a constraint would. The file must then hold exactly what it held before.
TEST(AppDatabaseAtomicity, OperationThatFailsPartWayLeavesTheFileAsBefore)
{
    struct Fixture {
        AppDatabase &db;
        std::int64_t first;
        std::int64_t second;
        std::int64_t secondAttachment;
    };
    struct Case {
        const char *name;
        // A function and not a string, because the ids it mentions exist only once the database
        // has been filled.
        std::function<std::string(const Fixture &)> failOn; // a trigger body's table and condition
        std::function<void(const Fixture &)> run;
    };
    const std::vector<Case> cases {
        {"retention sweep stopped in the second channel",
            [](const Fixture &f) {
                // Each channel holds three messages and may keep one, so the sweep has rows to
                // delete in both. The refusal in the second must also bring back those deleted
                // from the first.
                return "BEFORE DELETE ON messages WHEN old.channel_id = " + std::to_string(f.second);
            },
            [](const Fixture &f) { f.db.applyRetentionToAll(); }},
        {"channel deletion stopped at its second attachment",
            [](const Fixture &f) {
                return "BEFORE DELETE ON attachments WHEN old.id = " + std::to_string(f.secondAttachment);
            },
            [](const Fixture &f) { f.db.deleteChannel(f.first); }},
        // The form the chat store uses: its own steps and an operation that is atomic by itself
        // join one transaction, and the sweep it ran is undone with the rest.
        {"caller's sweep, message and attachment with the attachment refused",
            [](const Fixture &) { return std::string("BEFORE INSERT ON attachments"); },
            [](const Fixture &f) {
                // When the attachment is refused, the exception skips commit, and tx leaving scope
                // has to undo all the steps: the sweep's two deletions and the new message. A
                // sweep that committed by itself would leave its deletions behind.
                auto tx = f.db.transaction();
                f.db.applyRetention(
                    Channel {.id = f.first, .retentionKind = RetentionKind::byCount, .retentionValue = 1});
                const auto message = f.db.addMessage(u"c.pdf"_s, f.first, MessageKind::file, true);
                f.db.addAttachment(u"c.pdf"_s, message, 5, u"/files/c.pdf"_s);
                tx.commit();
            }},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kivo::test::TestFolder folder;
        std::int64_t now = 1'800'000'000'000;
        // Each reading of the clock moves it on by a millisecond, so no two messages share a time
        // and "newest" is never a tie.
        AppDatabase db = AppDatabase::open(folder.file(u"kivo.sqlite"_s), [&now] { return now++; });
        Fixture f {db, 0, 0, 0};
        // Goes through pointers to fill both channels with the same code and leave their ids in f.
        for (std::int64_t *channel : {&f.first, &f.second}) {
            *channel = db.createChannel(u"c"_s, std::nullopt, false, RetentionKind::byCount, 1, {});
            for (const QString &name : {u"a.pdf"_s, u"b.pdf"_s, u"c.pdf"_s}) {
                const auto message = db.addMessage(name, *channel, MessageKind::file, true);
                db.addAttachment(name, message, 5, u"/files/"_s + name);
                // Zero means not taken yet, so this picks b.pdf of the first channel only. The id
                // has to be read straight after the insert, before another one replaces it.
                if (f.secondAttachment == 0 && name == u"b.pdf"_s)
                    f.secondAttachment = db.connection().lastInsertRowId();
            }
        }
        // RAISE(ABORT) undoes only the statement that hit the trigger and leaves an open
        // transaction open. Undoing the earlier writes is therefore up to the code under test.
        db.connection().execute(
            "CREATE TRIGGER refuse " + c.failOn(f) + " BEGIN SELECT RAISE(ABORT, 'disk trouble'); END");
        const std::string before = contents(db.connection());

        try {
            c.run(f);
            // Reached only if nothing was thrown. Without it, a trigger that never fires would let
            // the case pass without testing anything.
            ADD_FAILURE() << "the injected failure did not happen";
        } catch (const DatabaseError &error) {
            EXPECT_THAT(error.what(), testing::HasSubstr("disk trouble"));
        }
        // A transaction left open would take in the statements that follow, and the second run
        // would not be tested on its own.
        EXPECT_FALSE(db.connection().inTransaction());
        EXPECT_EQ(contents(db.connection()), before);

        // Without the fault the same operation goes through on the same connection.
        db.connection().execute("DROP TRIGGER refuse");
        // The ids in f are still good, because the undo put the same rows back.
        c.run(f);
        EXPECT_NE(contents(db.connection()), before);
    }
}

} // namespace
