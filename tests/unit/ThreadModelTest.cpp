/*
 * Drives ThreadModel and FavoritesModel over a ChatStore in a test folder and checks the rows they
 * show and the row signals they send. Most tests build their messages, attach a watched model,
 * change the store, the ChatView or the paired devices, and then read the signals of that step. In
 * these, "+a..b" is an insertion, "-a..b" a removal and "~a..b roles" a change. Many also compare
 * the running model with one built afresh from the same state. The store's clock is the fixture's
 * now, which the helpers move before they add a message, so each test fixes its own days and
 * times.
 */
#include "models/ThreadModel.h"
#include "logic/KivoCard.h"
#include "logic/ViewFormat.h"
#include "models/ChatView.h"
#include "models/FavoritesModel.h"
#include "state/link/PairedDevices.h"
#include "state/store/ChatStore.h"
#include "support/ModelTesting.h"
#include "support/TestFolder.h"
#include "support/TestStore.h"

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

#include <time.h>

using namespace Qt::StringLiterals;
using kivo::test::Events;
using kivo::test::RowSignals;
using kivo::test::shownRows;
using kivo::test::Watched;

using kivo::data::MessageKind;
using kivo::state::ChatStore;
using kivo::state::IncomingFile;
using kivo::ui::FavoritesModel;
using kivo::ui::ThreadModel;

namespace {

// Day and time are read in the machine's local zone, the same zone whose midnight separates the
// day rows, so the expectations hold wherever the tests run.
std::int64_t localMs(QDate day, QTime time) { return QDateTime(day, time).toMSecsSinceEpoch(); }

// Reads a role by the name views use for it. A name the model lacks does not fail here: key() then
// yields 0, which is Qt::DisplayRole, so a mistyped role shows up as an unexpected value.
QVariant value(const QAbstractItemModel &model, int row, const char *role)
{
    return model.data(model.index(row, 0), int(model.roleNames().key(role)));
}

// The order of the members matters: opened reads now and folder, and store, devices and view all
// work on what opened holds. They are built top down and destroyed in reverse, so nothing outlives
// what it refers to.
class MessageModelTest : public testing::Test {
protected:
    const QDate day1 {2027, 3, 9};
    const QDate day2 = day1.addDays(1);
    std::int64_t now = localMs(day1, {12, 0});
    kivo::test::TestFolder folder;
    // The clock reads now at every call, so assigning to now is all it takes to move the store's
    // time.
    kivo::test::TestStore opened {folder.path(), [this] { return now; }};
    ChatStore *store = opened.store.get();
    kivo::state::PairedDevices devices {*opened.db};
    kivo::ui::ChatView view {*store};

    // As the channel dialog does: a new channel is the one the window shows.
    std::int64_t create(const QString &name, const kivo::state::ChannelOptions &options = {})
    {
        const std::int64_t id = store->createChannel(name, options);
        view.selectChannel(id);
        return id;
    }
    std::int64_t sendText(const QString &text)
    {
        // Goes to the channel the window shows, so a test selects or creates one first; with none
        // selected the id passed is -1.
        return store->addOutgoingText(view.selectedChannelId().value_or(-1), text);
    }
    int sendFiles(const QStringList &paths, bool burnAfterRead)
    {
        // The argument of value_or is evaluated even when a channel is selected, so
        // ensureTransfersChannel() runs on every call.
        const std::int64_t channel = view.selectedChannelId().value_or(store->ensureTransfersChannel());
        return int(store->addOutgoingFiles(channel, paths, burnAfterRead).size());
    }

    std::int64_t sendAt(QDate day, QTime time, const QString &text)
    {
        // The clock is set before sending because the message takes its time from it. It stays
        // there afterwards, so a later call that sets no time, such as sendFiles(), happens at
        // this moment too.
        now = localMs(day, time);
        return sendText(text);
    }
    // The sender's name is "Phone" whatever the fingerprint, so two peers made with this helper
    // differ by fingerprint alone. A channel must be selected, since its name is read through the
    // pointer.
    std::int64_t receiveAt(QDate day, QTime time, const QString &text, const QString &fingerprint = u"fp-phone"_s)
    {
        now = localMs(day, time);
        return store->recordIncomingText(view.selectedChannel()->name, u"Phone"_s, fingerprint, text);
    }
    template <typename Model> Model makeModel()
    {
        // The two models take different constructor arguments, and if constexpr leaves the
        // unfitting branch uncompiled. The model is returned straight from its constructor call
        // because a QObject can be neither copied nor moved out of a local variable.
        if constexpr (std::is_same_v<Model, ThreadModel>)
            return Model(view, devices);
        else
            return Model(*store);
    }
    // Catches a model that drifts from its source while it patches its rows: a fresh one reads
    // everything anew and must show the same. The fresh model has had no setter called, so day
    // texts or a profile given to the checked model are not in it.
    template <typename Model> void expectSameAsFresh(const Model &model)
    {
        const Model fresh = makeModel<Model>();
        EXPECT_EQ(shownRows(model), shownRows(fresh));
    }
};

using ThreadModelTest = MessageModelTest;

TEST_F(ThreadModelTest, AddingAMessageInsertsOnlyItsRowsAndItsDayWhenNew)
{
    // Created before the model is watched, so the channel's own arrival leaves no signals in the
    // first step.
    create(u"Notes"_s);
    Watched<ThreadModel> thread(view, devices);
    RowSignals seen(thread.model);
    // Each day takes one row above its messages. The first message therefore brings rows 0 and 1,
    // the next two bring one row each, and the first of day2 brings its day row 4 together with
    // message row 5.
    const struct {
        const char *what;
        std::function<void()> add;
        Events expected;
    } steps[] = {
        {"first of a day",
            [&] {
                sendAt(day1, {10, 0}, u"one"_s);
            },
            {"+0..1"}},
        {"same day",
            [&] {
                sendAt(day1, {11, 0}, u"two"_s);
            },
            {"+2..2"}},
        {"incoming, same day",
            [&] {
                receiveAt(day1, {11, 30}, u"three"_s);
            },
            {"+3..3"}},
        {"next day",
            [&] {
                sendAt(day2, {9, 0}, u"four"_s);
            },
            {"+4..5"}},
    };
    for (const auto &step : steps) {
        step.add();
        EXPECT_EQ(seen.take(), step.expected) << step.what;
        expectSameAsFresh(thread.model);
    }
    // Day rows are not counted: six rows, four messages.
    EXPECT_EQ(thread.model.messageCount(), 4);
}

TEST_F(ThreadModelTest, DaysSplitAtLocalMidnight)
{
    // The first two messages are two minutes apart yet belong to different days, while the last
    // two share one. That gives the rows day1, late, day2, early, later.
    create(u"Notes"_s);
    sendAt(day1, {23, 59}, u"late"_s);
    sendAt(day2, {0, 1}, u"early"_s);
    sendAt(day2, {0, 30}, u"later"_s);
    const ThreadModel thread(view, devices);

    std::vector<std::pair<bool, QString>> rows;
    // Message rows carry the key of their day as well, so the key alone does not tell a day row
    // from a message; isDay does.
    for (int row = 0; row < thread.rowCount(); ++row)
        rows.emplace_back(value(thread, row, "isDay").toBool(), value(thread, row, "dayKey").toString());
    const QString key1 = kivo::ui::dayKeyString(day1);
    const QString key2 = kivo::ui::dayKeyString(day2);
    const std::vector<std::pair<bool, QString>> expected {
        {true, key1}, {false, key1}, {true, key2}, {false, key2}, {false, key2}};
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(thread.messageCount(), 3);

    // The row returned is that of the day's own heading, and a day without messages yields -1. The
    // entries run the other way from the rows, where the oldest day comes first.
    EXPECT_EQ(thread.rowOfDay(key2), 2);
    EXPECT_EQ(thread.rowOfDay(u"1999-1-1"_s), -1);
    const QVariantList days = thread.dayEntries();
    ASSERT_EQ(days.size(), 2);
    EXPECT_EQ(days[0].toMap()[u"key"_s], key2) << "newest first";
    EXPECT_EQ(days[1].toMap()[u"key"_s], key1);
}

// Sets the process's local time zone for one test.
class LocalZone {
public:
    // qgetenv() returns an empty array both for an unset and for an empty variable, so m_had keeps
    // the two apart for the destructor.
    explicit LocalZone(const char *zone) : m_saved(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        // Makes the C library take up the new TZ at once; localtime_r, for one, is not required to
        // look at the variable by itself.
        tzset();
    }
    ~LocalZone()
    {
        if (m_had)
            qputenv("TZ", m_saved);
        else
            qunsetenv("TZ");
        // Must follow the restored variable, or later tests in this process would go on in the
        // test's zone.
        tzset();
    }

private:
    QByteArray m_saved;
    bool m_had;
};

TEST_F(ThreadModelTest, DaysFollowTheLocalCalendarAcrossClockChanges)
{
    // Set before any date is turned into milliseconds, since localMs() and the model must agree on
    // the zone.
    const LocalZone berlin("Europe/Berlin");
    const QDate shortDay(2027, 3, 28);
    // The day the clocks go forward has 23 hours. Without zone data for Berlin the day would have
    // 24 and the test would prove nothing, so it is skipped.
    if (shortDay.startOfDay().secsTo(shortDay.addDays(1).startOfDay()) != 23 * 3600)
        GTEST_SKIP() << "this machine knows no clock change for Berlin";
    const QDate longDay(2027, 10, 31);
    create(u"Notes"_s);
    // These times show up a model that counts days as blocks of 24 hours. After the short day's
    // start, 00:30 of the next day comes only 23.5 hours later and would fall into the day before;
    // on the long day 23:30 comes 24.5 hours after the start and would fall into the day after.
    for (const QDate day : {shortDay, shortDay.addDays(1), longDay, longDay.addDays(1)}) {
        sendAt(day, {0, 30}, u"just after midnight"_s);
        sendAt(day, {23, 30}, u"just before midnight"_s);
    }
    const ThreadModel thread(view, devices);

    EXPECT_EQ(thread.messageCount(), 8);
    EXPECT_EQ(thread.rowCount(), 12) << "four days, each with its own day row";
    // Every day fills three rows, its heading and two messages, so the four days begin at rows 0,
    // 3, 6 and 9.
    EXPECT_EQ(thread.rowOfDay(kivo::ui::dayKeyString(shortDay.addDays(1))), 3);
    EXPECT_EQ(thread.rowOfDay(kivo::ui::dayKeyString(longDay.addDays(1))), 9);
}

TEST_F(ThreadModelTest, DeletingAMessageRemovesItsRowAndItsDayWhenItWasAlone)
{
    create(u"Notes"_s);
    const auto alone = sendAt(day1, {10, 0}, u"alone"_s);
    const auto first = sendAt(day2, {10, 0}, u"first"_s);
    sendAt(day2, {11, 0}, u"second"_s);
    Watched<ThreadModel> thread(view, devices);
    RowSignals seen(thread.model);

    // The rows are day1, alone, day2, first, second. Removing "first" takes row 3 only, as
    // "second" still needs the heading of day2; removing "alone" takes its heading along, as one
    // range.
    store->deleteMessage(first);
    EXPECT_EQ(seen.take(), Events {"-3..3"});
    store->deleteMessage(alone);
    EXPECT_EQ(seen.take(), Events {"-0..1"});
    expectSameAsFresh(thread.model);
    EXPECT_EQ(thread.model.messageCount(), 1);
}

TEST_F(ThreadModelTest, FavouriteAndNoteChangeOnlyTheirRowAndRoles)
{
    create(u"Notes"_s);
    const auto a = sendAt(day1, {10, 0}, u"a"_s);
    const auto b = sendAt(day1, {11, 0}, u"b"_s);
    Watched<ThreadModel> thread(view, devices);
    RowSignals seen(thread.model);

    // The roles listed are the ones the change signal names. They have to stay this narrow,
    // because a view refreshes what it binds to every role named.
    store->toggleFavorite(b);
    EXPECT_EQ(seen.take(), Events {"~2..2 isFavorite"});
    store->setNote(a, u"remember"_s);
    EXPECT_EQ(seen.take(), Events {"~1..1 hasNote,note"});
    EXPECT_EQ(value(thread.model, 1, "note"), u"remember"_s);
    store->markMessageRead(a);
    EXPECT_EQ(seen.take(), Events {}) << "a reload that changes nothing shown says nothing";
    expectSameAsFresh(thread.model);
}

TEST_F(ThreadModelTest, SwitchingChannelsReplacesTheRowsWithoutAReset)
{
    const auto trip = create(u"Trip"_s);
    sendAt(day1, {10, 0}, u"tickets"_s);
    sendAt(day2, {10, 0}, u"hotel"_s);
    create(u"Home"_s);
    sendAt(day2, {12, 0}, u"milk"_s);
    Watched<ThreadModel> thread(view, devices);
    RowSignals seen(thread.model);

    view.selectChannel(trip);
    // The old channel's two rows go before the new channel's four come: "Home" had one day with
    // one message, "Trip" has two such days. A reset would show up as a different event.
    EXPECT_EQ(seen.take(), (Events {"-0..1", "+0..3"}));
    expectSameAsFresh(thread.model);
}

TEST_F(ThreadModelTest, SearchAndFiltersReduceTheRows)
{
    create(u"Notes"_s);
    sendAt(day1, {10, 0}, u"hello world"_s);
    sendAt(day1, {11, 0}, u"https://kivo.app"_s);
    sendAt(day2, {10, 0}, u"hello again"_s);
    Watched<ThreadModel> thread(view, devices);
    EXPECT_EQ(thread.model.rowCount(), 5);

    // The five rows are two headings and three messages, and a heading stays only while its day
    // has a match. "HELLO" matches one message on each day, which makes four rows; "again" and the
    // link filter leave one message and its heading. Each narrowing is undone before the next
    // kind, so they do not add up.
    const struct {
        const char *what;
        std::function<void()> change;
        int rows;
    } steps[] = {
        {"search", [&] { view.setSearch(u"HELLO"_s); }, 4},
        {"search that splits no day", [&] { view.setSearch(u"again"_s); }, 2},
        {"search cleared", [&] { view.setSearch({}); }, 5},
        {"links only", [&] { view.toggleFilter(MessageKind::link); }, 2},
        {"filters cleared", [&] { view.clearFilters(); }, 5},
    };
    for (const auto &step : steps) {
        step.change();
        EXPECT_EQ(thread.model.rowCount(), step.rows) << step.what;
        expectSameAsFresh(thread.model);
    }
}

TEST_F(ThreadModelTest, FollowsEveryKindOfStoreChange)
{
    const auto other = create(u"Other"_s);
    sendAt(day1, {9, 0}, u"elsewhere"_s);
    const auto notes = create(u"Notes"_s);
    const auto a = sendAt(day1, {10, 0}, u"a"_s);
    const auto b = sendAt(day2, {10, 0}, u"b"_s);
    const QString doc = folder.write(u"plan.pdf"_s, "x");
    Watched<ThreadModel> thread(view, devices);

    // The steps run on one model and build on each other: the searches come after "a" is deleted,
    // and the messages sent next depend on the search still being set. Moving a step changes what
    // the later ones test.
    const struct {
        const char *what;
        std::function<void()> change;
    } steps[] = {
        {"incoming",
            [&] {
                receiveAt(day2, {11, 0}, u"hi"_s);
            }},
        {"incoming elsewhere", [&] { store->recordIncomingText(u"Other"_s, u"Phone"_s, u"fp"_s, u"psst"_s); }},
        {"files",
            [&] {
                // One file twice in a single call gives two messages of the same moment, so their
                // order cannot rest on time alone.
                sendFiles({doc, doc}, false);
            }},
        {"clock went back",
            [&] {
                // Stamped before every message already in the channel, on a day with no heading
                // yet. Wherever a fresh model puts such a message, the running one has to put it
                // too.
                sendAt(day1.addDays(-1), {8, 0}, u"older"_s);
            }},
        {"clock went back into a day",
            [&] {
                sendAt(day1, {10, 30}, u"between"_s);
            }},
        {"note", [&] { store->setNote(b, u"n"_s); }},
        {"note removed", [&] { store->setNote(b, u" "_s); }},
        {"favourite", [&] { store->toggleFavorite(a); }},
        {"delete", [&] { store->deleteMessage(a); }},
        {"search", [&] { view.setSearch(u"b"_s); }},
        {"sent while searching",
            [&] {
                sendAt(day2, {13, 0}, u"b again"_s);
            }},
        {"sent that the search hides",
            [&] {
                // The store gains a message but the shown list does not, so the model must add
                // neither a row nor to its count.
                sendAt(day2, {13, 5}, u"zzz"_s);
            }},
        {"filter", [&] { view.toggleFilter(MessageKind::file); }},
        {"filter and search cleared",
            [&] {
                // Two changes in a row with no check between them; the model must also be right
                // after the second.
                view.clearFilters();
                view.setSearch({});
            }},
        {"other channel", [&] { view.selectChannel(other); }},
        {"back", [&] { view.selectChannel(notes); }},
        {"selected channel deleted", [&] { store->deleteChannel(notes); }},
        {"empty channel", [&] { create(u"Empty"_s); }},
        {"first message",
            [&] {
                sendAt(day2, {12, 0}, u"first"_s);
            }},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        // Compared after every step, so a failure names the first change the model got wrong
        // rather than its later effects.
        expectSameAsFresh(thread.model);
        EXPECT_EQ(thread.model.messageCount(), view.messages().size());
    }
}

TEST_F(ThreadModelTest, DayTextsRelabelOnlyTheDayRows)
{
    // "Today" is the store clock's day, which the last message below sets.
    const QDate today = day1.addDays(30);
    create(u"Notes"_s);
    sendAt(today.addDays(-5), {12, 0}, u"old"_s);
    sendAt(today.addDays(-1), {12, 0}, u"yesterday"_s);
    sendAt(today, {12, 0}, u"today"_s);
    Watched<ThreadModel> thread(view, devices);
    RowSignals seen(thread.model);
    // The rows alternate between heading and message, so the three headings cannot be joined into
    // one range. All of them are announced whichever text changed, although only row 4 or row 2
    // reads differently.
    const Events dayRowsRelabelled {"~0..0 dayLabel", "~2..2 dayLabel", "~4..4 dayLabel"};

    thread.model.setTodayText(u"Heute"_s);
    EXPECT_EQ(seen.take(), dayRowsRelabelled);
    thread.model.setYesterdayText(u"Gestern"_s);
    EXPECT_EQ(seen.take(), dayRowsRelabelled);
    // Setting the text it already has is silent.
    thread.model.setTodayText(u"Heute"_s);
    EXPECT_EQ(seen.take(), Events {});

    const QDate old = today.addDays(-5);
    // Labels pad month and day, here "2027-04-03", while the day keys do not.
    const QString padded = QString::asprintf("%04d-%02d-%02d", old.year(), old.month(), old.day());
    EXPECT_EQ(value(thread.model, 0, "dayLabel"), padded);
    EXPECT_EQ(value(thread.model, 2, "dayLabel"), u"Gestern"_s);
    EXPECT_EQ(value(thread.model, 4, "dayLabel"), u"Heute"_s);
    EXPECT_EQ(value(thread.model, 5, "dayLabel"), QString()) << "message rows have no label";
    const QVariantList days = thread.model.dayEntries();
    ASSERT_EQ(days.size(), 3);
    EXPECT_EQ(days[0].toMap()[u"label"_s], u"Heute"_s);
}

TEST_F(ThreadModelTest, AvatarsFollowTheOwnProfileAndThePeersPictures)
{
    create(u"Notes"_s);
    // Only this fingerprint is made known; "fp-laptop" below stays unknown to the device list.
    devices.upsert(u"fp-phone"_s, u"Phone"_s);
    sendAt(day1, {10, 0}, u"mine 1"_s);
    sendAt(day1, {10, 1}, u"mine 2"_s);
    receiveAt(day1, {10, 2}, u"theirs"_s, u"fp-phone"_s);
    receiveAt(day1, {10, 3}, u"laptop"_s, u"fp-laptop"_s);
    sendAt(day1, {10, 4}, u"mine 3"_s);
    Watched<ThreadModel> thread(view, devices);
    RowSignals seen(thread.model);
    EXPECT_EQ(value(thread.model, 1, "avatarInitial"), u"M"_s) << "no profile yet";

    // The initial is trimmed and upper-cased, so " zoe" gives "Z". Own messages are rows 1, 2 and
    // 5, with the two peer messages between them, hence two ranges.
    thread.model.setOwnProfile(u" zoe"_s, u"/pics/me.png"_s);
    EXPECT_EQ(seen.take(), (Events {"~1..2 avatarInitial,avatarPath", "~5..5 avatarInitial,avatarPath"}));
    thread.model.setOwnProfile(u"Zed"_s, u"/pics/me.png"_s);
    EXPECT_EQ(seen.take(), Events {}) << "same initial, same picture";
    thread.model.setOwnProfile(u"Zed"_s, u"/pics/new.png"_s);
    EXPECT_EQ(seen.take(), (Events {"~1..2 avatarPath", "~5..5 avatarPath"}));

    EXPECT_EQ(value(thread.model, 1, "avatarInitial"), u"Z"_s);
    EXPECT_EQ(value(thread.model, 1, "avatarPath"), u"/pics/new.png"_s);
    EXPECT_EQ(value(thread.model, 1, "sender"), QString());
    EXPECT_EQ(value(thread.model, 3, "avatarInitial"), u"P"_s);
    EXPECT_EQ(value(thread.model, 3, "avatarPath"), QString());
    EXPECT_EQ(value(thread.model, 3, "sender"), u"Phone"_s);

    // Row 4 has the same sender name but another fingerprint and stays untouched, so pictures are
    // matched by fingerprint and not by name.
    devices.recordProfile(u"Phone"_s, u"/pics/phone.png"_s, u"fp-phone"_s);
    EXPECT_EQ(seen.take(), Events {"~3..3 avatarPath"}) << "only the rows of that peer";
    EXPECT_EQ(value(thread.model, 3, "avatarPath"), u"/pics/phone.png"_s);
}

TEST_F(ThreadModelTest, ThumbnailsAreExistingImagesAndFoundOnesAreKept)
{
    create(u"Notes"_s);
    const QString png = folder.write(u"shot.png"_s, "png");
    const QString pdf = folder.write(u"plan.pdf"_s, "pdf");
    // Only the path is made here; no file exists until later in the test.
    const QString vanished = folder.file(u"gone.png"_s);
    sendFiles({png}, false);
    // Each message gets its own second, which fixes the row order the lists below rely on.
    now += 1000;
    sendFiles({pdf}, false);
    now += 1000;
    const IncomingFile from {.channelName = u"Notes"_s, .peer = u"Phone"_s, .senderFingerprint = u"fp"_s};
    store->recordIncomingFile(u"gone.png"_s, vanished, 3, from);
    now += 1000;
    // A text that merely reads like a picture's name must get no thumbnail.
    sendText(u"shot.png"_s);

    // Starts at row 1 because all messages share one day, whose heading is row 0.
    auto thumbs = [](const QAbstractItemModel &model) {
        QStringList out;
        for (int row = 1; row < model.rowCount(); ++row)
            out.append(value(model, row, "thumbPath").toString());
        return out;
    };
    {
        // This model is gone before the files change. The next one still knows the deleted
        // picture, so a found path is remembered outside the model.
        Watched<ThreadModel> thread(view, devices);
        EXPECT_EQ(thumbs(thread.model), (QStringList {png, {}, {}, {}}));
    }

    QFile::remove(png);
    folder.write(u"gone.png"_s, "png");
    const ThreadModel later(view, devices);
    EXPECT_EQ(thumbs(later), (QStringList {png, {}, vanished, {}}))
        << "a found picture stays found; a missing one is looked for again";
    // A voice clip on this disk plays in place.
    const QString clip = folder.write(u"kivo-voice-1700000000000.m4a"_s, "m4a");
    now += 1000;
    sendFiles({clip}, false);
    const ThreadModel withClip(view, devices);
    EXPECT_EQ(value(withClip, withClip.rowCount() - 1, "voicePath"), clip);
    EXPECT_EQ(value(withClip, withClip.rowCount() - 1, "thumbPath"), QString());
}

TEST_F(ThreadModelTest, ADownloadedOfferGetsItsThumbnail)
{
    create(u"Notes"_s);
    const auto offer = store->recordIncomingOffer({.channelName = u"Notes"_s,
        .fileName = u"photo.jpg"_s,
        .offerId = u"o1"_s,
        .offerToken = u"t1"_s,
        .senderFingerprint = u"fp"_s,
        .size = 3});
    Watched<ThreadModel> thread(view, devices);
    RowSignals seen(thread.model);
    EXPECT_EQ(value(thread.model, 1, "thumbPath"), QString());

    // The file is written while the arguments are evaluated, so it is on disk before the store
    // announces the download and the model looks for it.
    store->markOfferDownloaded(offer, folder.write(u"photo.jpg"_s, "jpg"));
    // Both roles depend on where the file lies, so both are named although only the thumbnail
    // gains a value.
    EXPECT_EQ(seen.take(), Events {"~1..1 thumbPath,voicePath"});
    EXPECT_EQ(value(thread.model, 1, "thumbPath"), folder.file(u"photo.jpg"_s));
}

TEST_F(ThreadModelTest, RowsShowTheirMessage)
{
    create(u"Notes"_s);
    const QString card
        = uR"({"type":"kivo_card","card":"todo","title":"Trip","items":[{"text":"tickets","done":true}]})"_s;
    // Checked first, so that a card text the parser refuses fails here and not as a puzzling row.
    ASSERT_TRUE(kivo::ui::KivoCardData::tryParse(card).has_value());
    const auto id = sendAt(day1, {9, 5}, card);
    sendAt(day1, {9, 6}, u"plain"_s);
    now += 1000;
    // A blank peer name falls back to "LAN device", and the initial is taken from that fallback.
    store->recordIncomingText(u"Notes"_s, u"  "_s, u"fp"_s, u"from somewhere"_s);
    const ThreadModel thread(view, devices);

    EXPECT_EQ(value(thread, 1, "messageId").toLongLong(), id);
    EXPECT_EQ(value(thread, 1, "kind"), u"text"_s);
    EXPECT_EQ(value(thread, 1, "time"), u"09:05"_s);
    EXPECT_EQ(value(thread, 1, "createdAtMs").toDouble(), double(localMs(day1, {9, 5})));
    const QVariantMap expectedCard {{u"isTodo"_s, true}, {u"title"_s, u"Trip"_s},
        {u"items"_s, QVariantList {QVariantMap {{u"text"_s, u"tickets"_s}, {u"done"_s, true}}}}};
    EXPECT_EQ(value(thread, 1, "card").toMap(), expectedCard);
    EXPECT_FALSE(value(thread, 2, "card").isValid()) << "a plain text is no card";
    EXPECT_EQ(value(thread, 3, "sender"), u"LAN device"_s);
    EXPECT_EQ(value(thread, 3, "avatarInitial"), u"L"_s);
    // An invalid QVariant converts to 0 too, so this holds whether the role gives 0 or nothing.
    EXPECT_EQ(value(thread, 0, "messageId").toLongLong(), 0) << "a day row has no message";
}

using FavoritesModelTest = MessageModelTest;

TEST_F(FavoritesModelTest, FollowsTheFavouritesOfEveryChannelNewestFirst)
{
    create(u"Trip"_s);
    const auto older = sendAt(day1, {10, 0}, u"tickets"_s);
    create(u"Home"_s);
    const auto newer = sendAt(day2, {8, 30}, u"milk"_s);
    // Takes the store and not the view, so favourites from both channels show although only "Home"
    // is selected.
    Watched<FavoritesModel> favorites(*store);
    RowSignals seen(favorites.model);

    store->toggleFavorite(older);
    EXPECT_EQ(seen.take(), Events {"+0..0"});
    store->toggleFavorite(newer);
    EXPECT_EQ(seen.take(), Events {"+0..0"}) << "the newest goes on top";
    EXPECT_EQ(value(favorites.model, 0, "body"), u"milk"_s);
    EXPECT_EQ(value(favorites.model, 0, "time"), u"08:30"_s);
    EXPECT_EQ(value(favorites.model, 1, "messageId").toLongLong(), older);
    EXPECT_EQ(value(favorites.model, 1, "isFavorite"), true);
    EXPECT_EQ(favorites.model.property("count"), 2);

    favorites.model.setTodayText(u"Heute"_s);
    // There are no day rows in this list; each message carries its day's label itself, so one
    // range covers both.
    EXPECT_EQ(seen.take(), Events {"~0..1 dayLabel"});
    // The older favourite had moved down to row 1 when the newer one came in above it.
    store->toggleFavorite(older);
    EXPECT_EQ(seen.take(), Events {"-1..1"});
    store->deleteMessage(newer);
    EXPECT_EQ(seen.take(), Events {"-0..0"});
    expectSameAsFresh(favorites.model);
}

} // namespace
