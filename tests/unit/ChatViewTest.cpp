/*
 * Tests the view of one selected channel, with its kind filters and its search, on top of a real
 * store. The store's own signals bring changes to the view, so no test refreshes it by hand. The
 * tests act on either side and then compare the selection, the visible messages and the view's
 * signals. Much of this is about what must not happen: content for other channels may not move the
 * selection or make the thread read again.
 */
#include "models/ChatView.h"
#include "support/TestFolder.h"
#include "support/TestStore.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;
using namespace kivo::state;
using kivo::data::MessageKind;
using kivo::ui::ChatView;

namespace {

// The view is declared last because it works on the store: it is made after it and destroyed
// before it. The clock and the folder come first since opening the store needs both.
class ChatViewTest : public testing::Test {
protected:
    std::int64_t now = 1'800'000'000'000;
    kivo::test::TestFolder folder;
    kivo::test::TestStore opened {folder.path(), [this] { return now; }};
    // A plain reference is enough here, since this fixture never replaces the opened store.
    ChatStore &store = *opened;
    std::unique_ptr<ChatView> view = std::make_unique<ChatView>(store);

    QStringList visibleBodies()
    {
        QStringList out;
        for (const Message &m : view->messages())
            out.append(m.body);
        return out;
    }
    // A channel must be selected first: the optional is read without a check, and reading an empty
    // one is undefined behaviour.
    std::int64_t send(const QString &text) { return store.addOutgoingText(*view->selectedChannelId(), text); }
};

TEST_F(ChatViewTest, OpensOnTheFirstChannelAndFollowsTheChannelsThatComeAndGo)
{
    // The store has no channels yet, so there is nothing to select.
    EXPECT_FALSE(view->selectedChannelId().has_value());
    store.recordIncomingText(std::nullopt, u"Phone"_s, u"fp"_s, u"hi"_s);
    ASSERT_TRUE(view->selectedChannel().has_value()) << "nothing was selected: the channel with the new content is";
    EXPECT_EQ(view->selectedChannel()->name, u"Received"_s);
    EXPECT_EQ(visibleBodies(), QStringList {u"hi"_s});

    const auto second = store.createChannel(u"Second"_s);
    view->selectChannel(second);
    store.deleteChannel(second);
    // The selection must leave a deleted channel at once, or the view would go on showing an id
    // that no longer exists.
    EXPECT_EQ(view->selectedChannel()->name, u"Received"_s) << "the first remaining channel";
    store.deleteChannel(*view->selectedChannelId());
    EXPECT_FALSE(view->selectedChannelId().has_value());
    EXPECT_TRUE(view->messages().isEmpty());

    // With nothing selected, a channel that appears is taken as the selection, even though it has
    // no messages yet.
    store.ensureSharedChannel(u"Plans"_s, u"fp"_s, /*explicitShare=*/true);
    EXPECT_EQ(view->selectedChannel()->name, u"Plans"_s);

    // Constructed in place from the temporary, so the view need not be copyable.
    const auto later = ChatView(store);
    EXPECT_EQ(later.selectedChannelId(), store.channels().front().id) << "a new view opens on the first channel";
}

// Content arriving for other channels, or sent to them, never moves the user's view.
TEST_F(ChatViewTest, ContentElsewhereLeavesTheSelectionAndTheThreadAlone)
{
    const auto mine = store.createChannel(u"Mine"_s);
    const auto other = store.createChannel(u"Other"_s);
    view->selectChannel(mine);
    // The spies start after the selection is made, because selecting a channel resets the thread
    // itself.
    QSignalSpy resets(view.get(), &ChatView::messagesReset);
    QSignalSpy appended(view.get(), &ChatView::messagesAppended);
    // This text also makes the channel "Trip", so a new channel must not take the selection
    // either.
    store.recordIncomingText(u"Trip"_s, u"Phone"_s, u"fp"_s, u"tickets"_s);
    store.addOutgoingText(other, u"posted by a script"_s);
    store.addAutomationBriefing(other, u"briefing"_s);
    EXPECT_EQ(view->selectedChannelId(), mine);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(appended.count(), 0);
}

TEST_F(ChatViewTest, FiltersAndSearchCombine)
{
    view->selectChannel(store.createChannel(u"Mixed"_s));
    send(u"https://example.com/ABC"_s);
    send(u"https://example.com/xyz"_s);
    send(u"abc as plain text"_s);
    const auto noted = send(u"https://other.org"_s);
    // The address of this link does not contain the search word; only its note does, so it shows
    // that notes are searched.
    store.setNote(noted, u"  about Abc  "_s);

    view->toggleFilter(MessageKind::link);
    QSignalSpy changed(view.get(), &ChatView::changed);
    view->setSearch(u"aBc"_s);
    // Setting the same search again is no change, so the two calls give one notice.
    view->setSearch(u"aBc"_s);
    EXPECT_EQ(changed.count(), 1);
    // The search ignores case. The "xyz" link does not match, and the plain text matches but is
    // held back by the link filter.
    EXPECT_EQ(visibleBodies(), (QStringList {u"https://example.com/ABC"_s, u"https://other.org"_s}));

    view->clearFilters();
    // Clearing the filters leaves the search in place: the plain text joins the two links, while
    // the "xyz" link stays hidden.
    EXPECT_EQ(visibleBodies().size(), 3);
    view->clearFilters();
    EXPECT_EQ(changed.count(), 2) << "clearing no filters is not a change";
}

// The visible list is kept up to date without re-reading the whole channel after each new message; it must always
// equal what a fresh view of the same store shows.
TEST_F(ChatViewTest, VisibleMessagesAlwaysMatchAFreshRead)
{
    const auto notes = store.createChannel(u"Notes"_s);
    const auto other = store.createChannel(u"Other"_s);
    view->selectChannel(notes);
    // Builds a second view on the same store and gives it the channel, filters and search of the
    // first. It reads everything anew, so a difference means that the first view kept its list
    // wrongly. The step is named in the failure.
    auto expectFreshView = [&](const char *step) {
        ChatView fresh(store);
        fresh.selectChannel(view->selectedChannelId().value());
        for (MessageKind kind : view->activeFilters())
            fresh.toggleFilter(kind);
        fresh.setSearch(view->searchText());
        EXPECT_EQ(view->messages(), fresh.messages()) << step;
    };

    send(u"first note"_s);
    send(u"https://kivo.app/abc"_s);
    expectFreshView("plain sends");
    view->toggleFilter(MessageKind::link);
    send(u"a text, filtered out"_s);
    send(u"https://example.com"_s);
    expectFreshView("with a kind filter");
    view->setSearch(u"ABC"_s);
    send(u"https://abc.example"_s);
    send(u"https://nomatch.example"_s);
    expectFreshView("with a search");
    // One briefing goes to the other channel and one to the open channel. Both match the filter
    // and the search, so only the channel can keep the first one out.
    store.addAutomationBriefing(other, u"https://abc.other"_s);
    store.addAutomationBriefing(notes, u"https://abc.briefing"_s);
    store.recordIncomingText(u"Notes"_s, u"Phone"_s, u"fp"_s, u"https://abc.incoming"_s);
    expectFreshView("briefings and incoming");
    // Both names match the search, but neither message is a link, so the filter must keep them
    // out.
    store.addOutgoingFiles(notes, {folder.write(u"abc.png"_s, "x"), folder.write(u"abc.pdf"_s, "x")}, false);
    expectFreshView("files");
    now -= 60'000; // the clock went back: the new message sorts before the last one
    send(u"https://abc.earlier"_s);
    expectFreshView("clock went back");
    // The late arrival has the earliest time and belongs at the front; simply appending each new
    // message would put it last.
    EXPECT_EQ(view->messages().front().body, u"https://abc.earlier"_s);
}

TEST_F(ChatViewTest, MessageDaysAreLocalCalendarDaysNewestFirst)
{
    view->selectChannel(store.createChannel(u"Days"_s));
    const QDate first(2027, 3, 9);
    // The date and time are taken as local time. The first two messages are only two minutes apart
    // but lie on either side of midnight, so they count as two days.
    now = QDateTime(first, QTime(23, 59)).toMSecsSinceEpoch();
    send(u"late"_s);
    now = QDateTime(first.addDays(1), QTime(0, 1)).toMSecsSinceEpoch();
    send(u"early"_s);
    send(u"same day"_s);
    // Three messages give two entries, because a day is listed once however many messages it has.
    EXPECT_EQ(view->messageDays(), (QList<QDate> {first.addDays(1), first}));
}

// Messages age past a channel's policy while it is not shown; opening the channel applies it before it is read.
TEST_F(ChatViewTest, OpeningAChannelAppliesItsRetention)
{
    const auto kept = store.createChannel(u"A day"_s, {.retention = RetentionKind::byAgeDays, .retentionValue = 1});
    const auto other = store.createChannel(u"Other"_s);
    view->selectChannel(other);
    store.addOutgoingText(kept, u"old"_s);
    now += 2 * 86'400'000;
    store.addOutgoingText(kept, u"new"_s);
    // Sending does not apply the age limit, so the two-day-old message is still stored next to the
    // new one until the channel is opened.
    EXPECT_EQ(store.messagesForChannel(kept).size(), 2);
    view->selectChannel(kept);
    EXPECT_EQ(visibleBodies(), QStringList {u"new"_s});
}

// Each change says exactly what it changed, so that the thread never re-reads what it does not show: a search
// keystroke re-reads the thread, an append is an append.
TEST_F(ChatViewTest, EachChangeSaysWhatItChanged)
{
    const std::int64_t notes = store.createChannel(u"Notes"_s);
    const std::int64_t other = store.createChannel(u"Other"_s);
    view->selectChannel(notes);
    // Sent before the handlers are connected, so it is not recorded, and its id serves the
    // favourite and deletion cases.
    const std::int64_t first = send(u"first"_s);

    QStringList seen;
    QObject context;
    const auto record = [&seen](const char *name) { return [&seen, name] { seen.append(QLatin1String(name)); }; };
    QObject::connect(view.get(), &ChatView::selectionChanged, &context, record("selection"));
    QObject::connect(view.get(), &ChatView::messagesReset, &context, record("reset"));
    QObject::connect(view.get(), &ChatView::messagesAppended, &context,
        [&seen](int count) { seen.append(u"appended "_s + QString::number(count)); });

    // Each case starts from the state the one before it left: clearing the search or the filters
    // gives a reset only because the case above had set them. An empty list means that the view
    // must stay silent, as for selecting the open channel again or for a favourite in a channel
    // that is not shown.
    const struct {
        const char *what;
        std::function<void()> operation;
        QStringList expected;
    } cases[] = {
        {"a text sent", [&] { send(u"second"_s); }, {u"appended 1"_s}},
        {"two files sent",
            [&] {
                store.addOutgoingFiles(notes, {folder.write(u"a.pdf"_s, "x"), folder.write(u"b.pdf"_s, "x")}, false);
            },
            {u"appended 2"_s}},
        {"a search keystroke", [&] { view->setSearch(u"s"_s); }, {u"reset"_s}},
        {"search cleared", [&] { view->setSearch({}); }, {u"reset"_s}},
        {"a filter", [&] { view->toggleFilter(MessageKind::text); }, {u"reset"_s}},
        {"filters cleared", [&] { view->clearFilters(); }, {u"reset"_s}},
        {"another channel", [&] { view->selectChannel(other); }, {u"selection"_s, u"reset"_s}},
        {"the same channel again", [&] { view->selectChannel(other); }, {}},
        {"back", [&] { view->selectChannel(notes); }, {u"selection"_s, u"reset"_s}},
        {"a favourite", [&] { store.toggleFavorite(first); }, {u"reset"_s}},
        {"a favourite elsewhere", [&] { store.toggleFavorite(store.addOutgoingText(other, u"x"_s)); }, {}},
        {"a text from a peer into the open channel",
            [&] { store.recordIncomingText(u"Notes"_s, u"Phone"_s, u"fp-phone"_s, u"hi"_s); }, {u"appended 1"_s}},
        {"a message deleted", [&] { store.deleteMessage(first); }, {u"reset"_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        seen.clear();
        c.operation();
        EXPECT_EQ(seen, c.expected);
    }
}

// The window's scope passes on the view's changes only when the store will not announce them itself: a new
// message reaches the view inside the store's announcement, a search does not.
TEST_F(ChatViewTest, ChangesFromTheStoreComeInsideItsAnnouncement)
{
    view->selectChannel(store.createChannel(u"Notes"_s));
    QList<bool> insideStore;
    QObject context;
    // The handler runs directly inside the signal, on the same thread, so it reads the flag as it
    // stands at the moment of the change.
    QObject::connect(view.get(), &ChatView::changed, &context, [&] { insideStore.append(store.publishing()); });
    send(u"hello"_s);
    view->setSearch(u"hel"_s);
    // The sent text arrives while the store is publishing, hence true; the search starts in the
    // view itself, hence false.
    EXPECT_EQ(insideStore, (QList<bool> {true, false}));
    EXPECT_FALSE(store.publishing());
}

} // namespace
