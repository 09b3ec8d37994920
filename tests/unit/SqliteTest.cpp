/*
 * Exercises the SQLite layer against real files, from AppDatabase down to Connection, Statement
 * and Transaction. The first tests store text and damaged values through AppDatabase and read them
 * back, or open files that must be refused. The transaction table runs each case on a fresh
 * database and compares the surviving rows, read by values(), with the expected list. The last
 * test puts two connections on one file to show that a reader does not hold up a writer.
 */
#include "data/Sqlite.h"
#include "data/AppDatabase.h"
#include "support/TestFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace kivo::data;

namespace {

TEST(Sqlite, TextRoundTripsUnchangedWithoutEverBecomingSql)
{
    kivo::test::TestFolder folder;
    auto db = AppDatabase::open(folder.file(u"kivo.sqlite"_s));
    const QString tricky = u"Robert'); DROP TABLE messages;-- \"quoted\" ?1 %s"_s;
    // The text is 6 + 1 + 5 = 12 characters. Code that took it for a C string would stop at the
    // NUL and keep only "before".
    const QString withNul = QString(u"before"_s) + QChar(u'\0') + u"after"_s;
    const QString huge = QString(1024 * 1024, u'é');

    const auto channel = db.createChannel(tricky, std::nullopt, false, RetentionKind::none, std::nullopt, {});
    for (const QString &body : {tricky, withNul, huge})
        db.addMessage(body, channel, MessageKind::text, true);

    EXPECT_EQ(db.channels().front().name, tricky);
    const auto stored = db.messages(channel);
    ASSERT_EQ(stored.size(), 3);
    EXPECT_EQ(stored[0].body, tricky);
    EXPECT_EQ(stored[1].body, withNul);
    EXPECT_EQ(stored[1].body.size(), 12);
    EXPECT_EQ(stored[2].body, huge);
}

TEST(Sqlite, WrongStorageTypeFailsTheRead)
{
    kivo::test::TestFolder folder;
    auto db = AppDatabase::open(folder.file(u"kivo.sqlite"_s));
    const auto channel = db.createChannel(u"c"_s, std::nullopt, false, RetentionKind::none, std::nullopt, {});
    db.addMessage(u"fine"_s, channel, MessageKind::text, true);
    struct Corruption {
        const char *sql;
        const char *expected;
    };
    // The updates build on one row, so each resets the column damaged before it; otherwise the
    // older fault could be reported instead of the new one. SQLite lets a column hold a value of
    // another type, which is why the read has to check. Kind 9 has the right type and fails on its
    // value.
    for (const Corruption c : {Corruption {"UPDATE messages SET body = X'00ff'", "column body holds BLOB"},
             Corruption {"UPDATE messages SET body = 'ok', kind = 'seven'", "column kind holds TEXT"},
             Corruption {"UPDATE messages SET kind = 9", "not a known value"},
             Corruption {"UPDATE messages SET kind = 0, read_at = 1.5", "column read_at holds REAL"},
             // Texts that repeat from row to row are read their own way. (A TEXT column stores a number as text.)
             Corruption {"UPDATE messages SET read_at = NULL, peer = X'07'", "column peer holds BLOB"},
             Corruption {
                 "UPDATE messages SET peer = NULL, peer_fingerprint = X'01'", "column peer_fingerprint holds BLOB"}}) {
        db.connection().execute(c.sql);
        try {
            db.messages(channel);
            ADD_FAILURE() << c.sql << " was read without an error";
        } catch (const DatabaseError &error) {
            EXPECT_THAT(error.what(), testing::HasSubstr(c.expected));
        }
    }
}

TEST(Sqlite, FileThatIsNotADatabaseFailsToOpen)
{
    kivo::test::TestFolder folder;
    const QString path
        = folder.write(u"kivo.sqlite"_s, QByteArray("this is a text file, not a database\n").repeated(200));
    EXPECT_THROW(AppDatabase::open(path), DatabaseError);
    // A refused open must also leave the bytes alone, since the file may be something the user
    // still needs.
    EXPECT_EQ(folder.read(u"kivo.sqlite"_s), QByteArray("this is a text file, not a database\n").repeated(200));
}

// Root ignores file permissions, so the read-only case runs in a child that drops to nobody.
TEST(Sqlite, ReadOnlyFileFailsToOpen)
{
    kivo::test::TestFolder folder;
    const QString path = folder.file(u"kivo.sqlite"_s);
    // Creates the database first, so that the later failure comes from the permissions and not
    // from a missing file.
    AppDatabase::open(path);
    ASSERT_EQ(::chmod(path.toLocal8Bit().constData(), 0444), 0);
    // After dropping its privileges the child is another user and still has to enter the folder to
    // reach the file.
    ASSERT_EQ(::chmod(folder.path().toLocal8Bit().constData(), 0755), 0);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first: once the user ID is dropped, the process may no longer change its
        // group.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        try {
            // Each way out of the child uses _exit, which skips destructors and exit handlers. A
            // normal return would run the rest of the tests twice and destroy the child's copy of
            // the folder object while the parent still uses it.
            AppDatabase::open(path);
            ::_exit(1);
        } catch (const DatabaseError &error) {
            ::_exit(std::string(error.what()).find("read-only") != std::string::npos ? 0 : 2);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit code means something only if the child ended by itself and not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: opened read-only file; 2: wrong error; 3: cannot drop privileges";
}

// The values of t in the order they were written, as "1,2,3".
std::string values(Connection &db)
{
    std::string out;
    // Rowids grow with each insert here, so they give the writing order. An empty table yields an
    // empty string, which is what the cases that keep nothing expect.
    Statement select = db.prepare("SELECT v FROM t ORDER BY rowid");
    while (select.step())
        out += (out.empty() ? "" : ",") + std::to_string(select.row().integer("v"));
    return out;
}

TEST(Sqlite, TransactionKeepsOnlyCommittedWorkAtEveryLevel)
{
    struct Case {
        const char *name;
        std::function<void(Connection &)> run;
        const char *kept;
    };
    const auto put = [](Connection &db, int v) { db.execute("INSERT INTO t(v) VALUES(?)", v); };
    const std::vector<Case> cases {
        {"committed",
            [&](Connection &db) {
                Transaction tx(db);
                put(db, 1);
                put(db, 2);
                tx.commit();
                EXPECT_THROW(tx.commit(), DatabaseError) << "a second commit";
            },
            "1,2"},
        {"destroyed without commit",
            [&](Connection &db) {
                Transaction tx(db);
                put(db, 1);
            },
            ""},
        {"an exception leaves the scope",
            [&](Connection &db) {
                try {
                    Transaction tx(db);
                    put(db, 1);
                    // Unwinding destroys tx before the handler runs, so the rollback is done by
                    // the time the exception is caught.
                    throw std::runtime_error("caller gave up");
                } catch (const std::runtime_error &) { }
            },
            ""},
        {"inner dropped, outer committed",
            [&](Connection &db) {
                Transaction outer(db);
                put(db, 1);
                {
                    // The inner scope ends before 3 is written, so dropping it undoes 2 alone and
                    // the outer transaction carries on.
                    Transaction inner(db);
                    EXPECT_TRUE(inner.isNested());
                    put(db, 2);
                }
                put(db, 3);
                EXPECT_FALSE(outer.isNested());
                outer.commit();
            },
            "1,3"},
        {"inner committed, outer dropped",
            [&](Connection &db) {
                Transaction outer(db);
                put(db, 1);
                Transaction inner(db);
                put(db, 2);
                // An inner commit only hands its rows to the outer transaction; they reach the
                // database for good when that one commits, which it does not here.
                inner.commit();
            },
            ""},
        {"middle dropped takes its committed inner along",
            [&](Connection &db) {
                Transaction outer(db);
                put(db, 1);
                {
                    Transaction middle(db);
                    put(db, 2);
                    Transaction inner(db);
                    put(db, 3);
                    inner.commit();
                }
                put(db, 4);
                outer.commit();
            },
            "1,4"},
        {"moved, then committed by the new owner",
            [&](Connection &db) {
                Transaction first(db);
                put(db, 1);
                // first outlives second, as locals are destroyed in reverse order. Having given up
                // ownership, it must neither roll back 2 nor touch the connection after the
                // commit.
                Transaction second = std::move(first);
                put(db, 2);
                second.commit();
            },
            "1,2"},
        {"assigned a new one after committing",
            [&](Connection &db) {
                Transaction tx(db);
                put(db, 1);
                tx.commit();
                // The right side is built before the assignment. It is an outermost transaction
                // only because the old one has already committed, and without a commit of its own
                // it loses 2.
                tx = Transaction(db);
                EXPECT_FALSE(tx.isNested());
                put(db, 2);
            },
            "1"},
        {"inside a transaction the caller began by hand",
            [&](Connection &db) {
                db.execute("BEGIN");
                put(db, 1);
                {
                    // No Transaction object began the outer one, so nesting has to be judged by
                    // the state of the connection. A second BEGIN would fail in SQLite.
                    Transaction tx(db);
                    EXPECT_TRUE(tx.isNested());
                    put(db, 2);
                }
                db.execute("COMMIT");
            },
            "1"},
        {"commit refused by a deferred constraint",
            [&](Connection &db) {
                Transaction tx(db);
                put(db, 1);
                // parent is empty, so 42 refers to nothing. The deferred constraint lets the
                // insert pass and is checked at commit, which SQLite refuses while leaving the
                // transaction open.
                db.execute("INSERT INTO child(parent) VALUES(42)");
                EXPECT_THROW(tx.commit(), DatabaseError);
                EXPECT_TRUE(db.inTransaction()) << "still open for the destructor to undo";
            },
            ""},
    };

    kivo::test::TestFolder folder;
    int file = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Connection db = Connection::open(folder.file(QString::number(++file) + u".sqlite"_s));
        // SQLite ignores this setting inside a transaction, so it has to come before the case
        // runs. Without enforcement the refused commit would succeed.
        db.execute("PRAGMA foreign_keys = ON");
        db.execute("CREATE TABLE t(v INTEGER NOT NULL)");
        db.execute("CREATE TABLE parent(id INTEGER PRIMARY KEY)");
        db.execute("CREATE TABLE child(parent INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)");
        c.run(db);
        // By now the case's own Transaction objects are gone, so one still open here was not ended
        // by its destructor.
        EXPECT_FALSE(db.inTransaction());
        EXPECT_EQ(values(db), c.kept);
    }
}

// A backup tool or a script may read the file at any moment; the application's writes go on
// beside it instead of waiting for it to finish.
TEST(Sqlite, WritesCommitWhileAnotherConnectionReads)
{
    kivo::test::TestFolder folder;
    const QString path = folder.file(u"kivo.sqlite"_s);
    Connection writer = Connection::open(path);
    writer.execute("CREATE TABLE t(v INTEGER NOT NULL)");
    writer.execute("INSERT INTO t(v) VALUES(1)");
    Connection reader = Connection::open(path);
    reader.execute("BEGIN");
    // BEGIN alone takes no snapshot; the first read does. Without this read before the write, the
    // reader would already see 2 below.
    EXPECT_EQ(values(reader), "1");

    // Both connections share this thread, so a write that had to wait for the reader could not be
    // released by it and would fail.
    EXPECT_NO_THROW(writer.execute("INSERT INTO t(v) VALUES(2)"));
    EXPECT_EQ(values(reader), "1") << "the reader keeps its snapshot";
    reader.execute("COMMIT");
    EXPECT_EQ(values(reader), "1,2");
    EXPECT_NO_THROW(Connection::open(u":memory:"_s)) << "a database in memory has no log and needs none";
}

} // namespace
