/*
 * Checks that opening a database file through AppDatabase brings an older schema up to the current
 * one without losing rows, and that an upgraded file ends up matching a fresh one. The helpers
 * read a schema or a query result through a Connection into standard containers and strings, so
 * whole files can be compared at once. The upgrade tests first write an old schema through a plain
 * Connection, then open the same path through AppDatabase, which migrates it. The interruption
 * test makes that migration fail or its process die partway, then checks that the old schema is
 * intact and that the next open finishes the work.
 */
#include "data/AppDatabase.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace kivo::data;

namespace {

// The defaulted comparison covers all four fields, so a differing type, NOT NULL or default fails
// a test just as a missing column does. Position is not part of it; columnNames covers order.
struct Column {
    std::string name;
    std::string type;
    bool notNull;
    std::string defaultValue;
    bool operator==(const Column &) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Column's namespace. A
// mismatch then reads like "sort_order INTEGER NOT NULL DEFAULT 0" instead of raw bytes.
void PrintTo(const Column &c, std::ostream *os)
{
    *os << c.name << ' ' << c.type << (c.notNull ? " NOT NULL" : "") << " DEFAULT " << c.defaultValue;
}

using Schema = std::map<std::string, std::vector<Column>>;

// The vectors keep the order table_info reports, which is the order of declaration with added
// columns last. The map sorts tables by name, so two schemas compare equal whatever order their
// tables were created in.
Schema schemaOf(Connection &db)
{
    Schema schema;
    std::vector<std::string> tables;
    // Leaves out SQLite's internal tables, such as the sqlite_sequence that AUTOINCREMENT brings;
    // they would otherwise upset the table counts below.
    Statement list = db.prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
    while (list.step())
        tables.push_back(list.row().text("name").toStdString());
    for (const std::string &table : tables) {
        Statement info = db.prepare("PRAGMA table_info(" + table + ")");
        while (info.step()) {
            const Row row = info.row();
            schema[table].push_back({row.text("name").toStdString(), row.text("type").toStdString(),
                row.integer("notnull") != 0, row.optionalText("dflt_value").value_or(u"<none>"_s).toStdString()});
        }
    }
    return schema;
}

// at() throws for an absent table, so a missing table ends the test there instead of being
// compared as an empty list.
std::vector<std::string> columnNames(const Schema &schema, const std::string &table)
{
    std::vector<std::string> names;
    for (const Column &c : schema.at(table))
        names.push_back(c.name);
    return names;
}

// Reads the result column called "sql", so a query over anything else has to alias its output AS
// sql. Rows are joined in the order they arrive, so two dumps are equal only if their row order is
// too.
std::string dump(Connection &db, const char *sql)
{
    std::string out;
    Statement s = db.prepare(sql);
    while (s.step())
        out += s.row().text("sql").toStdString() + "\n";
    return out;
}

// The schema an early release wrote: none of the later columns, and only the first tables.
void writeOldSchema(const QString &path)
{
    Connection db = Connection::open(path);
    // created_at is the last column here, while a fresh file has further columns in front of it.
    // Columns added by the upgrade can only go after it, which is why the two orders differ.
    db.execute("CREATE TABLE channels(id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, avatar_path TEXT, "
               "retention_kind INTEGER NOT NULL DEFAULT 0, retention_value INTEGER, "
               "sort_order INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL)");
    db.execute("CREATE TABLE messages(id INTEGER PRIMARY KEY AUTOINCREMENT, channel_id INTEGER NOT NULL "
               "REFERENCES channels(id) ON DELETE CASCADE, kind INTEGER NOT NULL, body TEXT NOT NULL, note TEXT, "
               "outgoing INTEGER NOT NULL DEFAULT 1, peer TEXT, created_at INTEGER NOT NULL)");
    db.execute("CREATE TABLE attachments(id INTEGER PRIMARY KEY AUTOINCREMENT, message_id INTEGER NOT NULL "
               "REFERENCES messages(id) ON DELETE CASCADE, file_name TEXT NOT NULL, size_bytes INTEGER NOT NULL "
               "DEFAULT 0, mime TEXT, local_path TEXT, sha256 TEXT)");
    db.execute("CREATE TABLE paired_devices(id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, fingerprint "
               "TEXT NOT NULL UNIQUE, trusted INTEGER NOT NULL DEFAULT 0, sync_enabled INTEGER NOT NULL DEFAULT 0, "
               "created_at INTEGER NOT NULL, last_seen_at INTEGER)");
    // The tables are empty, so each of these rows gets id 1, and the literal 1 in the next inserts
    // refers to the channel and the message just written.
    db.execute("INSERT INTO channels(name, created_at) VALUES('Old', 1000)");
    db.execute("INSERT INTO messages(channel_id, kind, body, created_at) VALUES(1, 0, 'kept', 2000)");
    db.execute("INSERT INTO attachments(message_id, file_name, local_path) VALUES(1, 'a.pdf', '/x/a.pdf')");
    db.execute("INSERT INTO paired_devices(name, fingerprint, created_at) VALUES('Phone', 'fp1', 3000)");
}

TEST(Migration, FreshFileHoldsTheColumnsInOrder)
{
    kivo::test::TestFolder folder;
    auto db = AppDatabase::open(folder.file(u"kivo.sqlite"_s));
    const Schema schema = schemaOf(db.connection());
    using Names = std::vector<std::string>;
    EXPECT_EQ(columnNames(schema, "channels"),
        (Names {"id", "name", "avatar_path", "retention_kind", "retention_value", "sort_order", "kind", "public_api",
            "sync_enabled", "created_at", "sync_targets"}));
    EXPECT_EQ(columnNames(schema, "messages"),
        (Names {"id", "channel_id", "kind", "body", "note", "outgoing", "peer", "burn_after_read", "read_at",
            "hidden_at", "created_at", "is_favorite", "peer_fingerprint"}));
    EXPECT_EQ(columnNames(schema, "attachments"),
        (Names {"id", "message_id", "file_name", "size_bytes", "mime", "local_path", "sha256", "remote_id",
            "remote_token", "download_path"}));
    EXPECT_EQ(columnNames(schema, "paired_devices"),
        (Names {"id", "name", "fingerprint", "trusted", "sync_enabled", "created_at", "last_seen_at", "avatar_path",
            "holder_name", "cert_sha256"}));
    EXPECT_EQ(
        columnNames(schema, "automation_authorizations"), (Names {"source", "channel_id", "authorized", "created_at"}));
    EXPECT_EQ(columnNames(schema, "deliveries"),
        (Names {"id", "message_id", "channel_id", "device", "item_id", "kind", "method", "channel_name", "state",
            "attempts", "last_error", "created_at", "updated_at", "delivered_at"}));
    EXPECT_EQ(columnNames(schema, "received_items"), (Names {"sender", "item_id", "message_id", "received_at"}));
    // Seven tables are checked by name above; the count also catches one that is gained or lost
    // among the rest.
    EXPECT_EQ(schema.size(), 11u);
}

TEST(Migration, OldFileGainsExactlyTheMissingColumnsAndKeepsItsRows)
{
    kivo::test::TestFolder folder;
    const QString oldPath = folder.file(u"old.sqlite"_s);
    writeOldSchema(oldPath);
    auto fresh = AppDatabase::open(folder.file(u"fresh.sqlite"_s));
    auto migrated = AppDatabase::open(oldPath);

    // Column sets and declarations match a fresh file; added columns come after the old ones.
    const Schema freshSchema = schemaOf(fresh.connection());
    // Not const, because the loop below uses operator[]: a table the migration failed to create
    // yields an empty list and shows up as a size mismatch.
    Schema migratedSchema = schemaOf(migrated.connection());
    EXPECT_EQ(columnNames(migratedSchema, "channels"),
        (std::vector<std::string> {"id", "name", "avatar_path", "retention_kind", "retention_value", "sort_order",
            "created_at", "kind", "public_api", "sync_enabled", "sync_targets"}));
    // Columns are matched by name, since their positions differ between the two files.
    for (const auto &[table, columns] : freshSchema) {
        std::map<std::string, Column> byName;
        for (const Column &c : migratedSchema[table])
            byName[c.name] = c;
        // With equal sizes and every fresh column matched below, the migrated table can have no
        // extra column. A missing name would make byName insert an empty Column, which then fails
        // the comparison.
        ASSERT_EQ(byName.size(), columns.size()) << table;
        for (const Column &c : columns)
            EXPECT_EQ(byName[c.name], c) << table << "." << c.name;
    }

    // Reading through AppDatabase's own methods shows that the added columns hold usable values
    // for rows written before they existed: flags are false, sync targets are empty and the holder
    // name has no value.
    const Channel channel = migrated.channels().front();
    EXPECT_EQ(channel.name, u"Old"_s);
    EXPECT_TRUE(channel.syncTargets.isEmpty());
    EXPECT_FALSE(channel.syncEnabled);
    const Message message = migrated.messages(channel.id).front();
    EXPECT_EQ(message.body, u"kept"_s);
    EXPECT_FALSE(message.isFavorite);
    EXPECT_FALSE(message.burnAfterRead);
    EXPECT_EQ(migrated.attachmentForMessage(message.id)->localPath, u"/x/a.pdf"_s);
    EXPECT_FALSE(migrated.pairedDevices().front().holderName.has_value());
}

// Lookups that every start makes (burnt files, a message's attachment) have indexes; an old file gets the same
// ones as a fresh file, and its rows stay as they were and read back in full, although its added columns sit
// in another order than a fresh file's.
TEST(Migration, OldFileGainsTheIndexesOfAFreshFileAndKeepsItsRows)
{
    kivo::test::TestFolder folder;
    const QString oldPath = folder.file(u"old.sqlite"_s);
    writeOldSchema(oldPath);
    // Names only columns the old schema has, so the same query runs before and after the upgrade.
    // quote() turns NULL into the text NULL; without it, one NULL would make the whole
    // concatenated line NULL. The first message reads "message 1 1 0 kept NULL 1 NULL 2000".
    const char *rows = "SELECT 'message ' || id || ' ' || channel_id || ' ' || kind || ' ' || body || ' ' || "
                       "quote(note) || ' ' || outgoing || ' ' || quote(peer) || ' ' || created_at AS sql "
                       "FROM messages UNION ALL "
                       "SELECT 'attachment ' || id || ' ' || message_id || ' ' || file_name || ' ' || size_bytes "
                       "|| ' ' || quote(mime) || ' ' || quote(local_path) || ' ' || quote(sha256) FROM attachments";
    std::string before;
    {
        // The inner scope ends this plain connection before AppDatabase opens the same file. The
        // second message fills note and peer and sets outgoing to 0, so values landing in the
        // wrong column would show.
        Connection old = Connection::open(oldPath);
        old.execute("INSERT INTO messages(channel_id, kind, body, note, outgoing, peer, created_at) "
                    "VALUES(1, 2, 'b.pdf', 'a note', 0, 'Phone', 3000)");
        before = dump(old, rows);
    }
    auto fresh = AppDatabase::open(folder.file(u"fresh.sqlite"_s));
    auto migrated = AppDatabase::open(oldPath);

    // Indexes SQLite makes itself, such as the one behind UNIQUE on fingerprint, have no sql text
    // and are skipped. Sorting by name keeps creation order out of the comparison.
    const char *indexes = "SELECT name || ' ' || sql AS sql FROM sqlite_master "
                          "WHERE type = 'index' AND sql IS NOT NULL ORDER BY name";
    const std::string freshIndexes = dump(fresh.connection(), indexes);
    EXPECT_EQ(dump(migrated.connection(), indexes), freshIndexes);
    // Two files that both lack an index would also compare equal, so these are looked for by name.
    // The trailing space matches the end of the name in a "name sql" line, so a longer name with
    // the same beginning does not count.
    for (const char *name : {"idx_attachments_message ", "idx_messages_burned "})
        EXPECT_NE(freshIndexes.find(name), std::string::npos) << name << "in\n" << freshIndexes;

    EXPECT_EQ(dump(migrated.connection(), rows), before);
    // Fields not named here keep Message's own defaults, so the columns added by the upgrade must
    // read back as those. The raw kinds 0 and 2 come back as text and file.
    const QList<Message> expected {
        {.id = 1, .channelId = 1, .kind = MessageKind::text, .body = u"kept"_s, .createdAtMs = 2000},
        {.id = 2,
            .channelId = 1,
            .kind = MessageKind::file,
            .body = u"b.pdf"_s,
            .note = u"a note"_s,
            .outgoing = false,
            .peer = u"Phone"_s,
            .createdAtMs = 3000}};
    EXPECT_EQ(migrated.messages(1), expected);
}

// SQLite rewrites a table's stored sql when a column is added, so comparing that text reveals a
// second open that alters anything. The first connection goes out of scope before the second
// opens.
TEST(Migration, SecondOpenChangesNothing)
{
    kivo::test::TestFolder folder;
    const QString path = folder.file(u"kivo.sqlite"_s);
    writeOldSchema(path);
    std::string first;
    {
        auto db = AppDatabase::open(path);
        first = dump(db.connection(), "SELECT sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY name");
    }
    auto again = AppDatabase::open(path);
    EXPECT_EQ(dump(again.connection(), "SELECT sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY name"), first);
}

// SQLite enforces foreign keys only on connections that have them switched on, so this exercises
// the live connection and not just the table declarations.
TEST(Migration, ForeignKeysCascadeFromChannelToEverythingBelow)
{
    kivo::test::TestFolder folder;
    auto db = AppDatabase::open(folder.file(u"kivo.sqlite"_s));
    const auto channel = db.createChannel(u"c"_s, std::nullopt, false, RetentionKind::none, std::nullopt, {});
    const auto message = db.addMessage(u"f.pdf"_s, channel, MessageKind::file, true);
    db.addAttachment(u"f.pdf"_s, message, 3, u"/f.pdf"_s);
    db.createAutomationRule(channel, u"*"_s, u"/watched"_s);
    db.setAutomationAuthorization(u"client"_s, channel, true);
    db.addAutomationAudit(u"post"_s, u"client"_s, channel, u""_s);
    // One delivery hangs on the message and the other directly on the channel, so both routes down
    // from the channel are covered.
    db.deliveries().add({{message, std::nullopt, u"fp"_s, u"item-1"_s, kivo::data::DeliveryKind::file},
        {std::nullopt, channel, u"fp"_s, u"item-2"_s, kivo::data::DeliveryKind::channel}});
    // Both must be pending first; otherwise the zero after the deletion would prove nothing.
    ASSERT_EQ(db.deliveries().pendingCount(), 2);

    db.deleteChannel(channel);
    EXPECT_EQ(db.deliveries().pendingCount(), 0) << "nothing is delivered of a channel that is gone";
    EXPECT_FALSE(db.attachmentForMessage(message).has_value());
    EXPECT_TRUE(db.automationRules().isEmpty());
    EXPECT_FALSE(db.automationAuthorization(u"client"_s, channel).has_value());
    Statement audit = db.connection().prepare("SELECT count(*) AS n FROM automation_audit");
    ASSERT_TRUE(audit.step());
    EXPECT_EQ(audit.row().integer("n"), 1) << "audit rows outlive their channel";
}

// Cuts the next migration short at its first change to paired_devices, well after it has
// added columns and tables elsewhere: the step fails there, or the process dies there as it would
// on a crash or power loss. SQLite offers no hook into AppDatabase's own connection, so every
// connection opened while this lives gets an authorizer that watches for that step.
class MigrationInterruption {
public:
    enum class Kind { stepFails, processDies };

    // The kind is set before registering, because authorize reads it from then on. SQLite declares
    // the entry point as a function without parameters but calls it with the three that install
    // takes, hence the cast.
    explicit MigrationInterruption(Kind kind)
    {
        s_kind = kind;
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&install));
    }
    // Stops installation on connections opened later; one that is already open keeps its
    // authorizer. The pointer must be the one that was registered.
    ~MigrationInterruption() { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&install)); }
    // A copy's destructor would cancel the registration while the first object still counts on it.
    MigrationInterruption(const MigrationInterruption &) = delete;
    MigrationInterruption &operator=(const MigrationInterruption &) = delete;

private:
    // SQLite calls this for each new connection as it opens; a result other than SQLITE_OK would
    // make the open itself fail.
    static int install(sqlite3 *db, char **, const sqlite3_api_routines *)
    {
        sqlite3_set_authorizer(db, &authorize, nullptr);
        return SQLITE_OK;
    }
    // SQLite asks this while it compiles a statement, before the statement runs. For
    // SQLITE_ALTER_TABLE the first string is the database name and the second is the table name.
    static int authorize(void *, int action, const char *, const char *table, const char *, const char *)
    {
        // The action is tested first because the strings mean other things for other actions. They
        // may also be null, which std::string cannot be built from.
        if (action != SQLITE_ALTER_TABLE || table == nullptr || std::string(table) != "paired_devices")
            return SQLITE_OK;
        // _exit runs no destructors or exit handlers, so nothing rolls back or closes the
        // database. Status 0 tells the parent that this step was reached.
        if (s_kind == Kind::processDies)
            ::_exit(0);
        // Denying makes the ALTER TABLE fail to compile, which the test expects to surface as a
        // DatabaseError.
        return SQLITE_DENY;
    }
    // Static because the callbacks get no pointer to the object; two instances alive together
    // would share it.
    static inline Kind s_kind = Kind::stepFails;
};

TEST(Migration, InterruptedMigrationLeavesTheOldFileAndTheNextOpenCompletesIt)
{
    for (const auto kind : {MigrationInterruption::Kind::stepFails, MigrationInterruption::Kind::processDies}) {
        SCOPED_TRACE(kind == MigrationInterruption::Kind::stepFails ? "a step fails" : "the process dies");
        kivo::test::TestFolder folder;
        const QString path = folder.file(u"kivo.sqlite"_s);
        writeOldSchema(path);
        Schema oldSchema;
        {
            Connection old = Connection::open(path);
            oldSchema = schemaOf(old);
        }

        if (kind == MigrationInterruption::Kind::stepFails) {
            // Gone at the end of this block, so the later opens in this process run without the
            // authorizer.
            MigrationInterruption interruption(kind);
            EXPECT_THROW(AppDatabase::open(path), DatabaseError);
        } else {
            // The death needs a process of its own, or it would take the test runner with it. The
            // child registers the authorizer after the fork, so the parent's connections are
            // unaffected.
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                // Only authorize exits with 0. A migration that completes or throws falls through
                // to the exit with 1, which also keeps the child from running the rest of the
                // tests.
                MigrationInterruption interruption(kind);
                try {
                    AppDatabase::open(path);
                } catch (...) { }
                ::_exit(1);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            // The exit status means something only if the child exited by itself and was not ended
            // by a signal.
            ASSERT_TRUE(WIFEXITED(status));
            ASSERT_EQ(WEXITSTATUS(status), 0) << "the migration never reached the interrupted step";
        }

        {
            // A plain connection, so nothing migrates; SQLite first undoes what a dead process left.
            Connection reopened = Connection::open(path);
            // Equality with the whole old schema shows that the tables and columns added before
            // the cut were undone as well, not just the step that failed.
            EXPECT_EQ(schemaOf(reopened), oldSchema);
        }
        auto db = AppDatabase::open(path);
        const Schema migrated = schemaOf(db.connection());
        EXPECT_EQ(migrated.size(), 11u);
        // paired_devices is the table the interruption stopped at, so finding its last column
        // shows that this open got past that point.
        EXPECT_EQ(columnNames(migrated, "paired_devices").back(), "cert_sha256");
        EXPECT_EQ(db.channels().front().name, u"Old"_s);
        EXPECT_EQ(db.pairedDevices().front().fingerprint, u"fp1"_s);
    }
}

} // namespace
