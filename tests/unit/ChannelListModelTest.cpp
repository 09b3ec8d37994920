/*
 * Checks that list models announce changes with small row signals. ListDiff is tried first on a
 * list of words, then ChannelListModel on a store and chat view. The pattern repeats: build a
 * model, attach a recorder, change the store, selection or filter, and compare the signals. In the
 * recorded text + is an insertion, - a removal and ~ a change, followed by the first and last row
 * and, for changes, the role names. Several tests end by comparing the updated rows with a newly
 * built model.
 */
#include "models/ChannelListModel.h"
#include "logic/ViewFormat.h"
#include "models/ChatView.h"
#include "models/ListDiff.h"
#include "state/store/ChatStore.h"
#include "support/ModelTesting.h"
#include "support/TestFolder.h"
#include "support/TestStore.h"

#include <QAbstractItemModelTester>
#include <QDebug>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using kivo::test::Events;
using kivo::test::RowSignals;
using kivo::test::shownRows;
using kivo::test::Watched;

using kivo::data::RetentionKind;
using kivo::state::ChannelOptions;
using kivo::state::ChatStore;
using kivo::ui::ChannelListModel;
using kivo::ui::ListDiff;

namespace {

// --- The reconciliation itself, on the smallest model that uses it ---

// Rows are words: the letter is the key, a digit after it the content ("b2" is row b shown differently).
class WordsModel : public QAbstractListModel {
public:
    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        // A flat list has no children, so a valid parent gives 0.
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid) || role != Qt::DisplayRole)
            return {};
        return m_rows[std::size_t(index.row())];
    }
    QHash<int, QByteArray> roleNames() const override { return {{Qt::DisplayRole, "word"}}; }

    void show(const QString &words)
    {
        const QStringList list = words.split(u' ', Qt::SkipEmptyParts);
        // The first function gives the key that tells whether two rows are the same one, the
        // second the roles to announce, empty for no change. w.at(0) needs a letter, which
        // SkipEmptyParts guarantees.
        ListDiff::apply(
            *this, m_rows, std::vector<QString>(list.cbegin(), list.cend()), [](const QString &w) { return w.at(0); },
            [](const QString &a, const QString &b) { return a == b ? QList<int>() : QList<int> {Qt::DisplayRole}; });
    }
    QString shown() const { return QStringList(m_rows.cbegin(), m_rows.cend()).join(u' '); }

private:
    // beginInsertRows and its siblings are protected in QAbstractItemModel, so ListDiff can call
    // them only as a friend.
    friend struct kivo::ui::ListDiff;
    std::vector<QString> m_rows;
};

TEST(ListDiffTest, TurnsEachReloadIntoTheFewestRowSignals)
{
    // Removals come first, from the bottom up, so one does not shift the next; then insertions
    // from the top, then changes, each numbered as the list stands at that moment. From a b c d e
    // to a x c e f, d goes at 3 and b at 1, leaving a c e; x enters at 1 and f at 4. Where shared
    // keys change order, the stretch between the unchanged ends is replaced; repeated keys replace
    // the whole list.
    const struct {
        const char *what;
        QString before;
        QString after;
        Events expected;
    } cases[] = {
        {"append", u"a b"_s, u"a b c"_s, {"+2..2"}},
        {"prepend", u"b c"_s, u"a b c"_s, {"+0..0"}},
        {"first rows", u""_s, u"a b"_s, {"+0..1"}},
        {"one removed", u"a b c"_s, u"a c"_s, {"-1..1"}},
        {"all removed", u"a b"_s, u""_s, {"-0..1"}},
        {"one changed", u"a b c"_s, u"a b2 c"_s, {"~1..1 word"}},
        {"neighbours changed alike", u"a b c d"_s, u"a b2 c2 d"_s, {"~1..2 word"}},
        {"nothing changed", u"a b"_s, u"a b"_s, {}},
        {"replaced", u"a b"_s, u"x y z"_s, {"-0..1", "+0..2"}},
        {"removed and inserted around survivors", u"a b c d e"_s, u"a x c e f"_s, {"-3..3", "-1..1", "+1..1", "+4..4"}},
        {"inserted and changed", u"a b c"_s, u"a2 b x c"_s, {"+2..2", "~0..0 word"}},
        {"reordered", u"a b c"_s, u"c b a"_s, {"-0..2", "+0..2"}},
        {"reordered in the middle", u"a b c d"_s, u"a c2 b d"_s, {"-1..2", "+1..2"}},
        {"duplicate keys", u"x a a y"_s, u"z a w"_s, {"-0..3", "+0..2"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        WordsModel model;
        // The starting rows go in before the tester and the recorder are attached, so only the
        // second show is recorded.
        model.show(c.before);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        RowSignals seen(model);
        model.show(c.after);
        EXPECT_EQ(seen.take(), c.expected);
        EXPECT_EQ(model.shown(), c.after);
    }
}

// --- The channel list ---

using WatchedChannels = Watched<ChannelListModel>;

class ChannelListModelTest : public testing::Test {
protected:
    // Declaration order matters here: the store needs the folder and reads the clock, the view
    // refers to the store, and destruction runs in reverse. The clock function reads now at each
    // call, so raising now moves the store's time.
    std::int64_t now = 1'800'000'000'000;
    kivo::test::TestFolder folder;
    kivo::test::TestStore opened {folder.path(), [this] { return now; }};
    ChatStore *store = opened.store.get();
    kivo::ui::ChatView view {*store};

    // Channels keep their creation order, so each is created a second after the last; as the channel dialog does,
    // a new channel is the one the window shows.
    std::int64_t create(const QString &name, const ChannelOptions &options = {})
    {
        now += 1000;
        const std::int64_t id = store->createChannel(name, options);
        view.selectChannel(id);
        return id;
    }
    QStringList names(const ChannelListModel &model)
    {
        QStringList out;
        for (int row = 0; row < model.rowCount(); ++row)
            out.append(model.data(model.index(row), ChannelListModel::NameRole).toString());
        return out;
    }
    void expectSameAsFresh(const ChannelListModel &model)
    {
        // A model that followed the changes step by step must show the same rows as one built now
        // with the same filter.
        ChannelListModel fresh(view);
        fresh.setFilterQuery(model.filterQuery());
        EXPECT_EQ(shownRows(model), shownRows(fresh));
    }
};

TEST_F(ChannelListModelTest, FilterKeepsTheMatchingChannels)
{
    for (const QString &name : {u"Cabin"_s, u"Home"_s, u"Lab notes"_s, u"ABBA"_s})
        create(name);
    WatchedChannels list(view);
    RowSignals seen(list.model);
    QSignalSpy countChanged(&list.model, &ChannelListModel::countChanged);
    QSignalSpy filterChanged(&list.model, &ChannelListModel::filterQueryChanged);

    list.model.setFilterQuery(u"ab"_s);
    EXPECT_EQ(names(list.model), (QStringList {u"Cabin"_s, u"Lab notes"_s, u"ABBA"_s}));
    EXPECT_EQ(seen.take(), Events {"-1..1"});
    EXPECT_EQ(list.model.property("count"), 3);
    EXPECT_EQ(list.model.totalCount(), 4);
    EXPECT_EQ(countChanged.count(), 1);

    // Blanks around the query and its letter case do not change the matches, yet the text itself
    // differs, so filterQueryChanged fires again without row signals.
    list.model.setFilterQuery(u" AB "_s);
    EXPECT_EQ(seen.take(), Events {}) << "the same channels match";
    EXPECT_EQ(filterChanged.count(), 2);

    create(u"Kebab"_s);
    EXPECT_EQ(names(list.model).last(), u"Kebab"_s);
    EXPECT_EQ(list.model.totalCount(), 5);
    expectSameAsFresh(list.model);

    list.model.setFilterQuery({});
    EXPECT_EQ(list.model.rowCount(), 5);
    expectSameAsFresh(list.model);
}

TEST_F(ChannelListModelTest, SelectedFlagMovesWithTheSelection)
{
    const auto a = create(u"A"_s);
    create(u"B"_s);
    create(u"C"_s);
    WatchedChannels list(view);
    RowSignals seen(list.model);

    // create selects what it makes, so C in row 2 held the selection. Rows 0 and 2 are not
    // neighbours and need two signals.
    view.selectChannel(a);
    EXPECT_EQ(seen.take(), (Events {"~0..0 selected", "~2..2 selected"}));
    EXPECT_EQ(list.model.data(list.model.index(0), ChannelListModel::SelectedRole), true);
    EXPECT_EQ(list.model.data(list.model.index(2), ChannelListModel::SelectedRole), false);
}

TEST_F(ChannelListModelTest, CreatingAndDeletingChannelsInsertAndRemoveRows)
{
    const auto a = create(u"A"_s);
    create(u"B"_s);
    WatchedChannels list(view);
    RowSignals seen(list.model);

    // The row arrives unselected, then the selection moves from B to C; the two are adjacent, so
    // one signal covers both.
    const auto c = create(u"C"_s);
    EXPECT_EQ(seen.take(), (Events {"+2..2", "~1..2 selected"}))
        << "the new channel is listed, then takes the selection";
    store->deleteChannel(a);
    EXPECT_EQ(seen.take(), Events {"-0..0"});
    // C is now row 1 and selected, so after its removal the selection falls to B in row 0.
    store->deleteChannel(c);
    EXPECT_EQ(seen.take(), (Events {"-1..1", "~0..0 selected"}));
    expectSameAsFresh(list.model);
    EXPECT_EQ(list.model.totalCount(), 1);
}

TEST_F(ChannelListModelTest, RowsShowTheChannelAndChangeOnlyWhatChanged)
{
    // The leading blanks check that the initial skips them and is a capital Z.
    const auto zed = create(u"  zed"_s,
        {.avatarPath = u"/pics/zed.png"_s,
            .publicApi = true,
            .retention = RetentionKind::byCount,
            .retentionValue = 50});
    create(u"Plain"_s);
    WatchedChannels list(view);
    RowSignals seen(list.model);
    auto role = [&](int row, int r) { return list.model.data(list.model.index(row), r); };

    EXPECT_EQ(role(0, ChannelListModel::ChannelIdRole).toLongLong(), zed);
    EXPECT_EQ(role(0, ChannelListModel::InitialRole), u"Z"_s);
    EXPECT_EQ(role(0, ChannelListModel::AvatarPathRole), u"/pics/zed.png"_s);
    EXPECT_EQ(role(0, ChannelListModel::PublicApiRole), true);
    EXPECT_EQ(role(0, ChannelListModel::RetentionLabelRole), kivo::ui::retentionLabel(RetentionKind::byCount, 50));
    EXPECT_EQ(role(1, ChannelListModel::AvatarPathRole), QString());
    EXPECT_EQ(role(1, ChannelListModel::RetentionLabelRole), QString()) << "no retention, no label";

    store->setChannelSyncEnabled(zed, true);
    EXPECT_EQ(seen.take(), Events {"~0..0 syncEnabled"});
    // Only the name differs from what the channel holds, and the initial follows from it; the
    // avatar, public access and retention repeat their values and stay out of the signal.
    store->updateChannel(zed, u"/pics/zed.png"_s, u"Ada"_s, true, RetentionKind::byCount, 50, {});
    EXPECT_EQ(seen.take(), Events {"~0..0 initial,name"});
    EXPECT_EQ(role(0, ChannelListModel::InitialRole), u"A"_s);
    expectSameAsFresh(list.model);
}

} // namespace
