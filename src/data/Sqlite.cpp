#include "Sqlite.h"

#include <QFile>
#include <QLoggingCategory>

#include <sqlite3.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <utility>

Q_LOGGING_CATEGORY(lcDatabase, "kivo.data")

namespace kivo::data {

namespace {

const char *storageName(int type)
{
    switch (type) {
    case SQLITE_INTEGER:
        return "INTEGER";
    case SQLITE_FLOAT:
        return "REAL";
    case SQLITE_TEXT:
        return "TEXT";
    case SQLITE_BLOB:
        return "BLOB";
    default:
        return "NULL";
    }
}

// The database holds every message and offer token, and home folders are often open to every local user.
// SQLite gives its -wal, -shm and -journal files the rights of the database file, so the file is made here,
// private, before SQLite would create it under the umask; files left by earlier versions are tightened.
void keepDatabasePrivate(const QString &path)
{
    if (path.isEmpty() || path == QLatin1StringView(":memory:") || path.startsWith(QLatin1StringView("file:")))
        return;
    constexpr QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    QFile database(path);
    // A failure here is left to SQLite, which reports it with its reason.
    if (!database.exists())
        database.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnly);
    for (const char *suffix : {"", "-wal", "-shm", "-journal"}) {
        const QString file = path + QLatin1StringView(suffix);
        if (QFile::exists(file) && !QFile::setPermissions(file, ownerOnly))
            qCWarning(lcDatabase) << "cannot make" << file << "private";
    }
}

} // namespace

// --- Connection ---

Connection Connection::open(const QString &path)
{
    sqlite3 *db = nullptr;
    const QByteArray file = path.toUtf8();
    keepDatabasePrivate(path);
    // One connection used from one thread: SQLite's own per-call locking would only cost time.
    const int rc = sqlite3_open_v2(
        file.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close_v2(db);
        throw DatabaseError("cannot open " + file.toStdString() + ": " + message);
    }
    sqlite3_extended_result_codes(db, 1);
    // Another process may be reading the file for a moment (a backup, the sqlite3 shell); a write waits
    // for it instead of failing at once, which would lose what a peer just sent.
    sqlite3_busy_timeout(db, 5000);
    // SQLite quietly falls back to read-only when the file is write-protected; the application
    // would then fail on its first write instead of at start-up, where the user can see why.
    if (sqlite3_db_readonly(db, "main") == 1) {
        sqlite3_close_v2(db);
        throw DatabaseError("the database file is read-only: " + file.toStdString());
    }
    // With a rollback journal, a reader in another process blocks every commit for as long as it
    // reads; with a write-ahead log, readers and the one writer go on side by side.
    Connection connection(db);
    Statement mode = connection.prepare("PRAGMA journal_mode=WAL");
    const QString journal = mode.step() ? mode.row().text("journal_mode") : QString();
    // Memory databases have no log; a file that cannot have one would silently keep the old journal.
    const char *fileName = sqlite3_db_filename(db, "main");
    if (fileName && *fileName && journal.compare(u"wal", Qt::CaseInsensitive) != 0)
        throw DatabaseError(
            "cannot use a write-ahead log for " + file.toStdString() + " (journal mode " + journal.toStdString() + ")");
    return connection;
}

Connection::~Connection()
{
    if (m_db)
        sqlite3_close_v2(m_db);
}

Connection::Connection(Connection &&other) noexcept : m_db(std::exchange(other.m_db, nullptr)) { }

Connection &Connection::operator=(Connection &&other) noexcept
{
    if (this != &other) {
        if (m_db)
            sqlite3_close_v2(m_db);
        m_db = std::exchange(other.m_db, nullptr);
    }
    return *this;
}

std::int64_t Connection::lastInsertRowId() const { return sqlite3_last_insert_rowid(m_db); }

int Connection::changes() const { return sqlite3_changes(m_db); }

bool Connection::inTransaction() const { return m_db && sqlite3_get_autocommit(m_db) == 0; }

// --- Transaction ---

namespace {

// Room for the longest statement below with a 20-digit number; built on the stack so that
// rolling back allocates nothing and so cannot fail before it reaches SQLite.
using SqlBuffer = std::array<char, 64>;

const char *savepointSql(SqlBuffer &buffer, const char *verb, std::uint64_t savepoint)
{
    std::snprintf(
        buffer.data(), buffer.size(), "%s kivo_savepoint_%llu", verb, static_cast<unsigned long long>(savepoint));
    return buffer.data();
}

int exec(sqlite3 *db, const char *sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

[[noreturn]] void transactionFailed(sqlite3 *db, const char *what)
{
    throw DatabaseError(std::string("SQLite ") + what + " failed: " + sqlite3_errmsg(db));
}

// Names stay unique even when transactions are moved and end out of order, so a rollback can
// never land on someone else's savepoint.
std::atomic<std::uint64_t> savepointCounter {0};

} // namespace

Transaction::Transaction(Connection &connection) : m_db(connection.m_db)
{
    if (!m_db)
        throw DatabaseError("cannot begin a transaction on a closed connection");
    if (sqlite3_get_autocommit(m_db) != 0) {
        if (exec(m_db, "BEGIN IMMEDIATE") != SQLITE_OK)
            transactionFailed(m_db, "begin");
        return;
    }
    m_savepoint = ++savepointCounter;
    SqlBuffer sql;
    if (exec(m_db, savepointSql(sql, "SAVEPOINT", m_savepoint)) != SQLITE_OK)
        transactionFailed(m_db, "savepoint");
}

Transaction::~Transaction()
{
    if (m_db)
        rollback();
}

Transaction::Transaction(Transaction &&other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)), m_savepoint(other.m_savepoint)
{ }

Transaction &Transaction::operator=(Transaction &&other) noexcept
{
    if (this != &other) {
        if (m_db)
            rollback();
        m_db = std::exchange(other.m_db, nullptr);
        m_savepoint = other.m_savepoint;
    }
    return *this;
}

void Transaction::commit()
{
    if (!m_db)
        throw DatabaseError("the transaction has already ended");
    SqlBuffer sql;
    if (exec(m_db, m_savepoint == 0 ? "COMMIT" : savepointSql(sql, "RELEASE", m_savepoint)) != SQLITE_OK)
        transactionFailed(m_db, "commit");
    m_db = nullptr;
}

void Transaction::rollback() noexcept
{
    sqlite3 *db = std::exchange(m_db, nullptr);
    int rc = SQLITE_OK;
    if (m_savepoint == 0) {
        // Some errors (a full disk, a failed write) make SQLite end the transaction itself.
        if (sqlite3_get_autocommit(db) == 0)
            rc = exec(db, "ROLLBACK");
    } else {
        // ROLLBACK TO undoes the work but leaves the savepoint open; RELEASE then closes it.
        SqlBuffer sql;
        rc = exec(db, savepointSql(sql, "ROLLBACK TO", m_savepoint));
        if (rc == SQLITE_OK)
            rc = exec(db, savepointSql(sql, "RELEASE", m_savepoint));
    }
    if (rc != SQLITE_OK)
        qCWarning(lcDatabase) << "rolling back failed:" << sqlite3_errmsg(db);
}

// --- Statement ---

Statement::Statement(sqlite3 *db, std::string_view sql) : m_db(db)
{
    const int rc = sqlite3_prepare_v2(db, sql.data(), int(sql.size()), &m_stmt, nullptr);
    if (rc != SQLITE_OK)
        fail("prepare");
    const int count = sqlite3_column_count(m_stmt);
    m_columns.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i)
        m_columns.emplace_back(sqlite3_column_name(m_stmt, i));
}

Statement::~Statement() { sqlite3_finalize(m_stmt); }

Statement::Statement(Statement &&other) noexcept
    : m_db(other.m_db),
      m_stmt(std::exchange(other.m_stmt, nullptr)),
      m_columns(std::move(other.m_columns)),
      m_lastColumn(other.m_lastColumn)
{ }

void Statement::fail(const char *what) const
{
    throw DatabaseError(std::string("SQLite ") + what + " failed: " + sqlite3_errmsg(m_db));
}

void Statement::bind(int index, std::int64_t value)
{
    if (sqlite3_bind_int64(m_stmt, index, value) != SQLITE_OK)
        fail("bind");
}

void Statement::bind(int index, const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    // The explicit byte length keeps embedded NUL characters.
    if (sqlite3_bind_text64(m_stmt, index, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT, SQLITE_UTF8)
        != SQLITE_OK)
        fail("bind");
}

void Statement::bind(int index, std::nullopt_t)
{
    if (sqlite3_bind_null(m_stmt, index) != SQLITE_OK)
        fail("bind");
}

bool Statement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    fail("step");
}

void Statement::run()
{
    while (step()) { }
}

int Statement::columnIndex(std::string_view name)
{
    const int count = int(m_columns.size());
    for (int offset = 1; offset <= count; ++offset) {
        const int i = (m_lastColumn + offset) % count;
        if (m_columns[std::size_t(i)] == name) {
            m_lastColumn = i;
            return i;
        }
    }
    throw DatabaseError("no column named " + std::string(name) + " in the result");
}

// --- Row ---

namespace {

[[noreturn]] void wrongType(sqlite3_stmt *statement, int column, int type, const char *expected)
{
    const char *name = sqlite3_column_name(statement, column);
    throw DatabaseError("column " + std::string(name ? name : "?") + " holds " + storageName(type) + " where "
        + expected + " was expected");
}

} // namespace

std::optional<std::int64_t> Row::optionalInteger(int column) const
{
    sqlite3_stmt *statement = m_statement.m_stmt;
    const int type = sqlite3_column_type(statement, column);
    if (type == SQLITE_NULL)
        return std::nullopt;
    if (type != SQLITE_INTEGER)
        wrongType(statement, column, type, "INTEGER");
    return sqlite3_column_int64(statement, column);
}

std::int64_t Row::integer(int column) const
{
    const auto value = optionalInteger(column);
    if (!value)
        wrongType(m_statement.m_stmt, column, SQLITE_NULL, "INTEGER");
    return *value;
}

std::optional<QByteArrayView> Row::utf8(int column) const
{
    sqlite3_stmt *statement = m_statement.m_stmt;
    const int type = sqlite3_column_type(statement, column);
    if (type == SQLITE_NULL)
        return std::nullopt;
    if (type != SQLITE_TEXT)
        wrongType(statement, column, type, "TEXT");
    // Text first, then its length: the order in which SQLite converts nothing.
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    return QByteArrayView(bytes, sqlite3_column_bytes(statement, column));
}

std::optional<QString> Row::optionalText(int column) const
{
    const auto bytes = utf8(column);
    if (!bytes)
        return std::nullopt;
    return QString::fromUtf8(*bytes);
}

std::optional<QString> Row::optionalText(int column, RepeatedText &last) const
{
    const auto bytes = utf8(column);
    if (!bytes)
        return std::nullopt;
    if (!last.m_text || *bytes != QByteArrayView(last.m_utf8)) {
        last.m_utf8 = bytes->toByteArray();
        last.m_text = QString::fromUtf8(*bytes);
    }
    return *last.m_text;
}

QString Row::text(int column) const
{
    auto value = optionalText(column);
    if (!value)
        wrongType(m_statement.m_stmt, column, SQLITE_NULL, "TEXT");
    return *std::move(value);
}

std::optional<std::int64_t> Row::optionalInteger(std::string_view column) const
{
    return optionalInteger(m_statement.columnIndex(column));
}

std::int64_t Row::integer(std::string_view column) const { return integer(m_statement.columnIndex(column)); }

std::optional<QString> Row::optionalText(std::string_view column) const
{
    return optionalText(m_statement.columnIndex(column));
}

QString Row::text(std::string_view column) const { return text(m_statement.columnIndex(column)); }

} // namespace kivo::data
