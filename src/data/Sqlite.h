#pragma once

// A small RAII layer over the SQLite C API. Values only ever travel as bound parameters, and
// column reads are typed: a value of the wrong storage type is an error, never a silent coercion.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace kivo::data {

class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Statement;

// The last text read from one column of a statement. A later row holding the same bytes gets the
// same string, shared, instead of a copy of its own: long listings repeat a few names row after row.
class RepeatedText {
private:
    friend class Row;
    QByteArray m_utf8;
    std::optional<QString> m_text; // none before the first text
};

// The current row of a statement, read by column name or, where the statement names its columns
// in a known order, by position (numbered from 0, as SQLite does); errors name the column either way.
class Row {
public:
    explicit Row(Statement &statement) : m_statement(statement) { }

    std::int64_t integer(std::string_view column) const;
    std::optional<std::int64_t> optionalInteger(std::string_view column) const;
    bool boolean(std::string_view column) const { return integer(column) != 0; }
    QString text(std::string_view column) const;
    std::optional<QString> optionalText(std::string_view column) const;

    std::int64_t integer(int column) const;
    std::optional<std::int64_t> optionalInteger(int column) const;
    bool boolean(int column) const { return integer(column) != 0; }
    QString text(int column) const;
    std::optional<QString> optionalText(int column) const;
    std::optional<QString> optionalText(int column, RepeatedText &last) const;

private:
    // The column's UTF-8 bytes, or nothing for NULL; any other storage type fails the read.
    std::optional<QByteArrayView> utf8(int column) const;
    Statement &m_statement;
};

class Statement {
public:
    Statement(sqlite3 *db, std::string_view sql);
    ~Statement();
    Statement(Statement &&other) noexcept;
    Statement &operator=(Statement &&) = delete;
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    // Parameters are numbered from 1, as in SQL.
    void bind(int index, std::int64_t value);
    void bind(int index, int value) { bind(index, std::int64_t {value}); }
    void bind(int index, bool value) { bind(index, std::int64_t {value ? 1 : 0}); }
    void bind(int index, const QString &value);
    void bind(int index, std::nullopt_t);
    template <typename T> void bind(int index, const std::optional<T> &value)
    {
        if (value)
            bind(index, *value);
        else
            bind(index, std::nullopt);
    }

    // Binds the arguments to parameters 1..n in order.
    template <typename... Args> Statement &bindAll(const Args &...args)
    {
        int index = 0;
        (bind(++index, args), ...);
        return *this;
    }

    // Advances to the next row; false when the statement is done.
    bool step();
    // Runs a statement that returns no rows to completion.
    void run();
    Row row() { return Row(*this); }

private:
    friend class Row;
    int columnIndex(std::string_view name);
    [[noreturn]] void fail(const char *what) const;

    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
    std::vector<std::string> m_columns;
    int m_lastColumn = -1; // rows are usually read in column order; this makes lookups O(1)
};

class Connection {
public:
    // Opens (creating when missing) a database file for reading and writing.
    static Connection open(const QString &path);
    ~Connection();
    Connection(Connection &&other) noexcept;
    Connection &operator=(Connection &&other) noexcept;
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    Statement prepare(std::string_view sql) { return Statement(m_db, sql); }
    // Executes a statement without parameters or rows.
    void execute(std::string_view sql) { prepare(sql).run(); }
    template <typename... Args> void execute(std::string_view sql, const Args &...args)
    {
        prepare(sql).bindAll(args...).run();
    }

    std::int64_t lastInsertRowId() const;
    int changes() const;
    // True while a transaction is open, whoever opened it.
    bool inTransaction() const;

private:
    friend class Transaction;
    explicit Connection(sqlite3 *db) : m_db(db) { }
    sqlite3 *m_db = nullptr;
};

// Makes a group of statements one unit: either all of their changes reach the file or none do.
// The outermost one holds the write lock from the start (BEGIN IMMEDIATE), so a write inside it
// never fails half-way for want of a lock; opened while another transaction is open on the same
// connection, it becomes a savepoint, so an operation that is atomic on its own stays atomic
// when a caller groups it with others. Ending without commit() undoes its work, and only its work.
class [[nodiscard]] Transaction {
public:
    [[nodiscard]] explicit Transaction(Connection &connection);
    ~Transaction();
    Transaction(Transaction &&other) noexcept;
    // Undoes the transaction this one held, if still open, then takes over the other's.
    Transaction &operator=(Transaction &&other) noexcept;
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    // Keeps the work. On failure the transaction stays open and the destructor undoes it.
    void commit();
    bool isNested() const { return m_savepoint != 0; }

private:
    void rollback() noexcept;

    sqlite3 *m_db = nullptr; // null once committed, rolled back or moved from
    std::uint64_t m_savepoint = 0; // the savepoint's number; 0 for the outermost transaction
};

} // namespace kivo::data
