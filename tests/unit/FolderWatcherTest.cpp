/*
 * Runs FolderWatcher against real folders on disk and checks the events and failures it emits
 * through the Qt event loop. The usual test fills a Tree, starts the watch, changes the disk and
 * then waits; the wait runs the event loop, which lets the signals fill the Tree's lists. That
 * nothing was reported is shown by waiting for a later change or giving the loop another turn
 * before looking. Two tests need another user or a user namespace of their own, so they start this
 * same program again through a wrapper, and an environment variable tells the child that it is
 * one.
 */
#include "platform/FolderWatcher.h"
#include "support/TestFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace kivo::platform;

namespace {

// An upper bound for one wait, not a delay: a wait ends as soon as its condition holds, so only a
// failing test takes this long.
constexpr int deadlineMs = 30'000;
constexpr auto childVariable = "KIVO_FOLDER_WATCHER_CHILD";

struct Expected {
    FolderEventKind kind;
    QString relative; // below the watched folder
};

// Names a kind for failure messages. The switch has no default, so "?" is reached only by a value
// that none of the cases lists.
std::string describe(FolderEventKind kind)
{
    switch (kind) {
    case FolderEventKind::created:
        return "created";
    case FolderEventKind::modified:
        return "modified";
    case FolderEventKind::deleted:
        return "deleted";
    case FolderEventKind::moved:
        return "moved";
    }
    return "?";
}

// Creates the file or empties an existing one, then writes `content`; the file is closed on
// return. With empty content nothing is written, so the file is just made and closed. A failed
// ASSERT leaves only this helper: the calling test is marked failed but goes on.
void write(const QString &path, const QByteArray &content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    EXPECT_EQ(file.write(content), content.size()) << path.toStdString();
}

// Makes missing parents too and succeeds when the folder already exists.
void makeFolder(const QString &path) { ASSERT_TRUE(QDir().mkpath(path)) << path.toStdString(); }

void rename(const QString &from, const QString &to)
{
    // The `::` picks the C function; the plain name would find this helper itself. One system call
    // either renames the entry or fails, whereas QFile::rename may fall back to copying and
    // deleting, which would produce other events.
    ASSERT_EQ(::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()), 0)
        << from.toStdString() << " -> " << to.toStdString();
}

// A watched folder beside an outside one in a temporary folder of their own, and all that the watcher reported.
class Tree {
public:
    // Makes both sides but starts no watch, so a test can put files and folders in place before
    // calling start().
    Tree()
    {
        makeFolder(in());
        makeFolder(out());
    }

    // Without an argument this is the watched folder itself, with no trailing slash. Event paths
    // are compared with these strings character by character, so both must spell a path the same
    // way.
    QString in(const QString &relative = {}) const { return joined(u"watched"_s, relative); }
    QString out(const QString &relative = {}) const { return joined(u"outside"_s, relative); }

    void start(bool recursive = true)
    {
        // watch() throws when it cannot watch the folder, and the signals are connected only once
        // it has returned.
        watcher = FolderWatcher::watch(in(), recursive);
        QObject::connect(watcher.get(), &FolderWatcher::eventOccurred, &receiver, [this](const FolderEvent &event) {
            // The event is recorded before onEvent runs because onEvent may destroy the watcher
            // that is emitting it. Nothing here touches the event or the watcher afterwards.
            events.push_back(event);
            seen.insert(event.path);
            if (onEvent)
                onEvent(event);
        });
        QObject::connect(watcher.get(), &FolderWatcher::failed, &receiver,
            [this](const QString &reason) { failures.append(reason); });
    }

    // Waits until the expected events have all arrived, in this order, among any others.
    testing::AssertionResult waitFor(const std::vector<Expected> &expected)
    {
        // Looks for `expected` as a subsequence. With events created a, modified a, created b and
        // expected created a, created b, the first event matches, the second is passed over and
        // the third brings `matched` to 2. Both counters outlive a single check, so an event is
        // examined once per call. Each new call starts again at the first recorded event, so a
        // test that wants only fresh ones must clear `events` first.
        size_t matched = 0;
        size_t scanned = 0;
        const bool done = QTest::qWaitFor(
            [&] {
                // Indexes rather than iterators, because `events` grows between two checks and may
                // be reallocated.
                for (; scanned < events.size() && matched < expected.size(); ++scanned) {
                    if (events[scanned].kind == expected[matched].kind
                        && events[scanned].path == in(expected[matched].relative))
                        ++matched;
                }
                return matched == expected.size();
            },
            deadlineMs);
        if (done)
            return testing::AssertionSuccess();
        // Here `matched` is below expected.size(), so expected[matched] exists and is the first
        // event still missing.
        auto failure = testing::AssertionFailure() << "never got " << describe(expected[matched].kind) << " "
                                                   << expected[matched].relative.toStdString() << "; the last events:";
        // The last ones tell the most, and a burst would drown the message.
        for (size_t i = events.size() > 40 ? events.size() - 40 : 0; i < events.size(); ++i)
            failure << "\n  " << describe(events[i].kind) << " " << events[i].path.toStdString();
        return failure;
    }

    bool waitForFailure()
    {
        // Returns at once when a failure is already recorded, and says nothing about a second one;
        // tests that allow just one count the list afterwards.
        return QTest::qWaitFor([this] { return !failures.isEmpty(); }, deadlineMs);
    }

    // Declared first and so destroyed last, after the watcher that works on the folders in it.
    kivo::test::TestFolder base;
    // The context object of both connections: they end with it.
    QObject receiver;
    std::vector<FolderEvent> events;
    // Every reported path whatever its kind, kept when a test clears `events`. It gives the burst
    // test a quick lookup among thousands of files.
    QSet<QString> seen;
    QStringList failures;
    // Optional hook, looked up anew for each event, so a test may set it after start().
    std::function<void(const FolderEvent &)> onEvent;
    // Declared last and so destroyed first, while the lists and the receiver its signals lead to
    // still exist.
    std::unique_ptr<FolderWatcher> watcher;

private:
    QString joined(const QString &side, const QString &relative) const
    {
        const QString folder = base.file(side);
        return relative.isEmpty() ? folder : folder + u'/' + relative;
    }
};

// Only the presence of the variable counts, not its value.
bool inChild() { return qEnvironmentVariableIsSet(childVariable); }

// Runs the current test again in a child process started through `wrapper`, which changes who runs it or in which
// user namespace. Skips when the wrapper cannot do that here.
void rerunThrough(const QStringList &wrapper)
{
    const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childVariable), u"1"_s);
    child.setProcessEnvironment(environment);
    // The wrapper's own error text arrives in the same output as the test's, so a skip or failure
    // message can show why.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Selects just the running test, for example
    // --gtest_filter=FolderWatcher.SkipsSubFoldersItMayNotRead.
    const QString filter = u"--gtest_filter=%1.%2"_s.arg(
        QString::fromLatin1(test->test_suite_name()), QString::fromLatin1(test->name()));
    // The first word of the wrapper is the program; its options, this test program and the filter
    // become the arguments. mid(1) makes a copy, so `wrapper` stays whole for the messages below.
    child.start(wrapper.first(), wrapper.mid(1) << QCoreApplication::applicationFilePath() << filter);
    if (!child.waitForStarted())
        GTEST_SKIP() << wrapper.first().toStdString() << " is not available";
    // Twice the deadline, since the child may itself go through two full waits before it reports a
    // failure.
    ASSERT_TRUE(child.waitForFinished(deadlineMs * 2));
    const QString output = QString::fromLocal8Bit(child.readAll());
    // GoogleTest prints this mark when a test begins. Without it the wrapper refused or the
    // program did not get that far, which says nothing about the watcher, so the test is skipped.
    // Once the mark is there, the exit code decides.
    if (!output.contains(u"[ RUN      ]"_s))
        GTEST_SKIP() << "the test cannot run through " << wrapper.join(u' ').toStdString() << ":\n"
                     << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
}

TEST(FolderWatcher, ReportsEachChangeUnderItsPathInOrder)
{
    // The steps of a case run one after another on the same Tree. A second step usually writes
    // into a folder that the first one brought in, which shows that the folder is now watched and
    // not merely reported.
    struct Step {
        std::function<void(Tree &)> act;
        std::vector<Expected> expected;
    };
    using enum FolderEventKind;
    // A rename is expected as `moved` under the old path and `created` under the new one; a move
    // out of the tree gives only the first. For a folder the files inside are expected again under
    // the new path: a/b renamed to a/z gives moved a/b, created a/z, created a/z/c/old.txt.
    const struct {
        const char *name;
        std::vector<Step> steps;
    } cases[] = {
        {"a file written at depth 3",
            {{[](Tree &t) { write(t.in(u"a/b/c/new.txt"_s), "new"); },
                {{created, u"a/b/c/new.txt"_s}, {modified, u"a/b/c/new.txt"_s}}}}},
        {"a file deleted",
            {{[](Tree &t) { QFile::remove(t.in(u"a/b/c/old.txt"_s)); }, {{deleted, u"a/b/c/old.txt"_s}}}}},
        {"a file renamed into another folder",
            {{[](Tree &t) { rename(t.in(u"a/b/c/old.txt"_s), t.in(u"a/renamed.txt"_s)); },
                {{moved, u"a/b/c/old.txt"_s}, {created, u"a/renamed.txt"_s}}}}},
        {"a file moved out",
            {{[](Tree &t) { rename(t.in(u"a/b/c/old.txt"_s), t.out(u"old.txt"_s)); }, {{moved, u"a/b/c/old.txt"_s}}}}},
        {"a folder made after the start, its file written before its watch",
            {{[](Tree &t) {
                  makeFolder(t.in(u"a/new"_s));
                  // Written right after the folder is made, without a turn of the event loop in
                  // between. Only the creation of early.txt is required, not a modification,
                  // unlike for late.txt in the next step.
                  write(t.in(u"a/new/early.txt"_s), "early");
              },
                 {{created, u"a/new"_s}, {created, u"a/new/early.txt"_s}}},
                {[](Tree &t) { write(t.in(u"a/new/late.txt"_s), "late"); },
                    {{created, u"a/new/late.txt"_s}, {modified, u"a/new/late.txt"_s}}}}},
        {"a folder moved in with files inside",
            {{[](Tree &t) { rename(t.out(u"in"_s), t.in(u"a/in"_s)); },
                 {{created, u"a/in"_s}, {created, u"a/in/one.txt"_s}, {created, u"a/in/deep/two.txt"_s}}},
                {[](Tree &t) { write(t.in(u"a/in/deep/three.txt"_s), "3"); },
                    {{created, u"a/in/deep/three.txt"_s}, {modified, u"a/in/deep/three.txt"_s}}}}},
        {"a folder renamed inside the tree",
            {{[](Tree &t) { rename(t.in(u"a/b"_s), t.in(u"a/z"_s)); },
                 {{moved, u"a/b"_s}, {created, u"a/z"_s}, {created, u"a/z/c/old.txt"_s}}},
                {[](Tree &t) { write(t.in(u"a/z/c/new.txt"_s), "new"); },
                    {{created, u"a/z/c/new.txt"_s}, {modified, u"a/z/c/new.txt"_s}}}}},
        {"a folder deleted and made again",
            {{[](Tree &t) { QDir(t.in(u"a/b"_s)).removeRecursively(); },
                 {{deleted, u"a/b/c/old.txt"_s}, {deleted, u"a/b/c"_s}, {deleted, u"a/b"_s}}},
                {[](Tree &t) {
                     // The path is the same but the folders are new ones. An inotify watch belongs
                     // to the folder and not to its path, so again.txt is reported only if the new
                     // folders are picked up.
                     makeFolder(t.in(u"a/b/c"_s));
                     write(t.in(u"a/b/c/again.txt"_s), "again");
                 },
                    {{created, u"a/b"_s}, {created, u"a/b/c/again.txt"_s}}}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Tree tree;
        // Everything the cases start from must exist before start(), so that making it does not
        // mix with the events of the first step.
        makeFolder(tree.in(u"a/b/c"_s));
        write(tree.in(u"a/b/c/old.txt"_s), "old");
        makeFolder(tree.out(u"in/deep"_s));
        write(tree.out(u"in/one.txt"_s), "1");
        write(tree.out(u"in/deep/two.txt"_s), "2");
        tree.start();
        for (const Step &step : c.steps) {
            // waitFor() scans from the beginning of the list, so events left from an earlier step
            // could otherwise satisfy this one.
            tree.events.clear();
            step.act(tree);
            EXPECT_TRUE(tree.waitFor(step.expected));
        }
        EXPECT_TRUE(tree.failures.isEmpty()) << tree.failures.join(u'\n').toStdString();
    }
}

TEST(FolderWatcher, ReportsNothingFromWhatItDoesNotWatch)
{
    const struct {
        const char *name;
        bool recursive;
        std::function<void(Tree &)> act;
        QStringList unwatched; // no event may name an entry inside these
    } cases[] = {
        {"sub-folders of a watch that is not recursive", false,
            [](Tree &t) {
                write(t.in(u"a/b/c/x.txt"_s), "x");
                // An event for `new` itself is allowed, as it lies directly in the watched folder;
                // only what is inside it must stay unreported.
                makeFolder(t.in(u"new"_s));
                write(t.in(u"new/y.txt"_s), "y");
            },
            {u"a"_s, u"new"_s}},
        {"folders outside reached through links", true,
            [](Tree &t) {
                // This link appears while the watch runs, whereas early-link is there from the
                // start, so both ways of meeting a link are covered.
                ASSERT_TRUE(QFile::link(t.out(), t.in(u"a/late-link"_s)));
                write(t.out(u"f.txt"_s), "f");
                makeFolder(t.out(u"sub"_s));
                write(t.out(u"sub/g.txt"_s), "g");
            },
            {u"a/early-link"_s, u"a/late-link"_s}},
        {"a folder moved out", true,
            [](Tree &t) {
                // An inotify watch follows a folder that is moved. Unless the watches on b and b/c
                // are dropped, x.txt would still be reported.
                rename(t.in(u"a/b"_s), t.out(u"b"_s));
                write(t.out(u"b/c/x.txt"_s), "x");
            },
            {u"a/b"_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Tree tree;
        makeFolder(tree.in(u"a/b/c"_s));
        ASSERT_TRUE(QFile::link(tree.out(), tree.in(u"a/early-link"_s)));
        tree.start(c.recursive);
        c.act(tree);
        // Events come in the order of the changes: once the marker is in, anything reported from the action is too.
        write(tree.in(u"marker.txt"_s), "m");
        ASSERT_TRUE(tree.waitFor({{FolderEventKind::created, u"marker.txt"_s}}));
        for (const FolderEvent &event : tree.events) {
            EXPECT_FALSE(event.path.startsWith(tree.out())) << event.path.toStdString();
            // The added slash lets events for the folder itself pass, such as `moved` for a/b, and
            // keeps a sibling whose name merely begins the same from matching.
            for (const QString &folder : c.unwatched)
                EXPECT_FALSE(event.path.startsWith(tree.in(folder) + u'/')) << event.path.toStdString();
        }
    }
}

TEST(FolderWatcher, FailsOnceWhenTheFolderItselfGoes)
{
    const struct {
        const char *name;
        std::function<void(Tree &)> act;
    } cases[] = {
        {"removed", [](Tree &t) { ASSERT_TRUE(QDir(t.in()).removeRecursively()); }},
        {"moved away", [](Tree &t) { rename(t.in(), t.base.file(u"elsewhere"_s)); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Tree tree;
        // With content below it, the loss of the watched folder touches several folders, yet must
        // end in a single failure.
        makeFolder(tree.in(u"a/b"_s));
        write(tree.in(u"a/b/f.txt"_s), "f");
        tree.start();
        c.act(tree);
        ASSERT_TRUE(tree.waitForFailure());
        // One more turn of the loop, so that a second failure already queued would be counted.
        QCoreApplication::processEvents();
        EXPECT_EQ(tree.failures.size(), 1) << tree.failures.join(u'\n').toStdString();
    }
}

TEST(FolderWatcher, BurstIsReportedInFull)
{
    // Used when the system's own limit cannot be read.
    qsizetype queueLimit = 16384;
    QFile limitFile(u"/proc/sys/fs/inotify/max_queued_events"_s);
    if (limitFile.open(QIODevice::ReadOnly))
        queueLimit = limitFile.readAll().trimmed().toLongLong();
    const struct {
        const char *name;
        // With a limit of 16384 the second case makes 16384 / 2 + 1000 = 9192 files, hence 18384
        // events for 16384 places.
        qsizetype files;
        QByteArray content;
    } cases[] = {
        {"2,000 written files", 2'000, "content"},
        // Made and closed without a write, each costs two queued events: this many overflow the system's queue, and
        // only the rescan can report them.
        {"more empty files than the queue holds", queueLimit / 2 + 1'000, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Reached when the limit is about 118,000 or more. The skip ends the whole test, but the
        // smaller case has already run by then.
        if (c.files > 60'000)
            GTEST_SKIP() << "the system's queue is too long to overflow in a test: " << queueLimit;
        Tree tree;
        for (const QString &folder : {u"s0"_s, u"s1/deep"_s, u"s2"_s})
            makeFolder(tree.in(folder));
        tree.start();
        QStringList paths;
        // The event loop does not run during this loop, so the changes pile up until the wait
        // below.
        for (qsizetype i = 0; i < c.files; ++i) {
            // Spreads the files in turn: f0 goes to s0, f1 to s1/deep, f2 to s2, f3 to s0 again.
            const QString folder = i % 3 == 0 ? u"s0"_s : i % 3 == 1 ? u"s1/deep"_s : u"s2"_s;
            paths.append(tree.in(u"%1/f%2.txt"_s.arg(folder).arg(i)));
            write(paths.back(), c.content);
        }
        // A folder made at the end of the burst: after an overflow only the rescan can find it and watch it.
        makeFolder(tree.in(u"s3"_s));
        paths.append(tree.in(u"s3/first.txt"_s));
        write(paths.back(), c.content);
        const bool all = QTest::qWaitFor(
            [&] {
                // Drops paths from the back as far as they have been seen and stops at the first
                // one missing, so the order of arrival does not matter and a found path is not
                // looked up again.
                while (!paths.isEmpty() && tree.seen.contains(paths.back()))
                    paths.removeLast();
                return paths.isEmpty();
            },
            deadlineMs);
        // The message is built only on failure, and then `paths` still holds at least one entry
        // for back().
        EXPECT_TRUE(all) << paths.size() << " files never reported, such as " << paths.back().toStdString();
        // Reporting s3/first.txt could be the work of a scan alone; a file written now is reported
        // only if s3 is really watched.
        write(tree.in(u"s3/second.txt"_s), "2");
        EXPECT_TRUE(tree.waitFor({{FolderEventKind::created, u"s3/second.txt"_s}}));
        EXPECT_TRUE(tree.failures.isEmpty()) << tree.failures.join(u'\n').toStdString();
    }
}

TEST(FolderWatcher, DestroyingItWithChangesPendingIsSafe)
{
    const struct {
        const char *name;
        std::function<void(Tree &)> act;
    } cases[] = {
        {"before the loop delivers anything",
            [](Tree &t) {
                for (int i = 0; i < 200; ++i)
                    write(t.in(u"f%1.txt"_s.arg(i)), "x");
                t.watcher.reset();
            }},
        {"by a receiver, amid the changes of one read",
            [](Tree &t) {
                // Destroys the watcher from inside its own signal at the first event, while the
                // other changes are still to come.
                t.onEvent = [&t](const FolderEvent &) { t.watcher.reset(); };
                for (int i = 0; i < 200; ++i)
                    write(t.in(u"f%1.txt"_s.arg(i)), "x");
            }},
        {"by a receiver, amid the files of a folder moved in",
            [](Tree &t) {
                // The event for the folder `in` does not match because of the trailing slash. The
                // watcher therefore goes at the first file inside, in the middle of reporting the
                // folder's content.
                t.onEvent = [&t](const FolderEvent &event) {
                    if (event.path.startsWith(t.in(u"in/"_s)))
                        t.watcher.reset();
                };
                makeFolder(t.out(u"in"_s));
                for (int i = 0; i < 50; ++i)
                    write(t.out(u"in/f%1.txt"_s.arg(i)), "x");
                rename(t.out(u"in"_s), t.in(u"in"_s));
            }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Tree tree;
        tree.start();
        c.act(tree);
        // True at once in the first case; in the others the loop has to run until the receiver has
        // reset the pointer.
        EXPECT_TRUE(QTest::qWaitFor([&tree] { return !tree.watcher; }, deadlineMs));
        // Whatever the watcher left behind (its descriptor, its notifier, queued calls) meets more changes.
        write(tree.in(u"after.txt"_s), "after");
        // There is nothing to compare: the test passes if the process survives this turn of the
        // loop.
        QCoreApplication::processEvents();
    }
}

TEST(FolderWatcher, RefusesWhatItCannotWatch)
{
    Tree tree;
    write(tree.in(u"file.txt"_s), "x");
    // One path does not exist and the other is a plain file. Both must throw a runtime_error that
    // names the path, and ADD_FAILURE lets the second be tried even when the first did not throw.
    for (const QString &path : {tree.in(u"missing"_s), tree.in(u"file.txt"_s)}) {
        try {
            FolderWatcher::watch(path, true);
            ADD_FAILURE() << "watching " << path.toStdString() << " did not throw";
        } catch (const std::runtime_error &error) {
            EXPECT_TRUE(QString::fromUtf8(error.what()).contains(path)) << error.what();
        }
    }
}

TEST(FolderWatcher, SkipsSubFoldersItMayNotRead)
{
    if (::geteuid() == 0) {
        // Nothing is unreadable to the superuser: run as nobody.
        if (inChild())
            FAIL() << "still the superuser";
        // The child has another user id and so goes past this block. Should it still be the
        // superuser, the check above fails it instead of starting child after child.
        return rerunThrough({u"setpriv"_s, u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s});
    }
    Tree tree;
    makeFolder(tree.in(u"open"_s));
    makeFolder(tree.in(u"locked/inner"_s));
    // Locked before the start, so the first walk through the tree meets it; made-locked below
    // appears while the watch runs.
    ASSERT_EQ(::chmod(QFile::encodeName(tree.in(u"locked"_s)).constData(), 0), 0);
    tree.start();
    // Created without any permission in a single call. Making it first and locking it afterwards
    // would leave a moment in which it could still be read.
    ASSERT_EQ(::mkdir(QFile::encodeName(tree.in(u"made-locked"_s)).constData(), 0), 0);
    write(tree.in(u"open/f.txt"_s), "f");
    EXPECT_TRUE(
        tree.waitFor({{FolderEventKind::created, u"made-locked"_s}, {FolderEventKind::created, u"open/f.txt"_s}}));
    QCoreApplication::processEvents();
    EXPECT_TRUE(tree.failures.isEmpty()) << "a folder it may not read is skipped, not a failure";
    // An ordinary user can neither list nor empty `locked` without these permissions, so they are
    // given back before the Tree goes.
    for (const QString &folder : {u"locked"_s, u"made-locked"_s})
        ::chmod(QFile::encodeName(tree.in(folder)).constData(), 0700);
}

TEST(FolderWatcher, WatchLimitFailsOnceAndKeepsWhatIsWatched)
{
    // The watch limit is per user namespace: a namespace of its own lets the test lower it for itself alone.
    if (!inChild())
        return rerunThrough({u"unshare"_s, u"--user"_s, u"--map-root-user"_s});
    QFile limit(u"/proc/sys/user/max_inotify_watches"_s);
    ASSERT_TRUE(limit.open(QIODevice::WriteOnly)) << limit.errorString().toStdString();
    // Six folders want a watch, the watched one and s1 to s5, but only three can have one.
    ASSERT_GT(limit.write("3\n"), 0);
    // QFile buffers what is written, so closing it here makes sure the limit is in force before
    // the watch starts.
    limit.close();
    Tree tree;
    for (const QString &folder : {u"s1"_s, u"s2"_s, u"s3"_s, u"s4"_s, u"s5"_s})
        makeFolder(tree.in(folder));
    tree.start();
    ASSERT_TRUE(tree.waitForFailure());
    // A further folder that can get no watch. It must be reported by the watch on its parent
    // without adding a second failure.
    makeFolder(tree.in(u"s6"_s));
    write(tree.in(u"root.txt"_s), "r");
    EXPECT_TRUE(tree.waitFor({{FolderEventKind::created, u"s6"_s}, {FolderEventKind::created, u"root.txt"_s},
        {FolderEventKind::modified, u"root.txt"_s}}));
    EXPECT_EQ(tree.failures.size(), 1) << tree.failures.join(u'\n').toStdString();
}

} // namespace
