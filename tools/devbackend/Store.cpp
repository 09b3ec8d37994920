/*
 * Keeps users, sign-in codes, tokens and object records in one SQL database and hands them out as
 * plain values. open() creates the tables before it returns a store, so the other methods can
 * count on them. Methods that read and then write, or that write several rows, do it in one
 * transaction with commit() as the last step. Where a method needs the time, the caller passes it
 * in as Unix milliseconds. The bytes of objects are not kept here, only their records.
 */
#include "Store.h"

#include "Secrets.h"

#include <QDateTime>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace kivo::devbackend {

namespace {

// Expects a row with all columns of users. Metadata that does not parse becomes an empty object,
// because a null document's object() is empty.
User userOf(const data::Row &row)
{
    return User {
        .id = row.text("id"),
        .phone = row.text("phone"),
        .email = row.text("email"),
        .metadata = QJsonDocument::fromJson(row.text("metadata").toUtf8()).object(),
        .createdAtMs = row.integer("created_at"),
        .updatedAtMs = row.integer("updated_at"),
    };
}

} // namespace

std::int64_t nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

Store Store::open(const QString &file)
{
    Store store(data::Connection::open(file));
    store.createTables();
    return store;
}

// IF NOT EXISTS lets this run on each start without touching stored data. It also means that a
// column added here does not reach a table that already exists.
void Store::createTables()
{
    // Times are Unix milliseconds.
    m_db.execute(R"(CREATE TABLE IF NOT EXISTS users (
        id TEXT PRIMARY KEY,
        phone TEXT NOT NULL UNIQUE,
        email TEXT NOT NULL DEFAULT '',
        metadata TEXT NOT NULL DEFAULT '{}',
        created_at INTEGER NOT NULL,
        updated_at INTEGER NOT NULL))");
    // With the phone as the primary key there is at most one pending code per phone, so a code
    // stored by putCode() makes the earlier one useless.
    m_db.execute(R"(CREATE TABLE IF NOT EXISTS codes (
        phone TEXT PRIMARY KEY,
        code TEXT NOT NULL,
        expires_at INTEGER NOT NULL))");
    // Both kinds of token share this table. expires_at may be null because refresh tokens get no
    // expiry; they last until they are revoked or their user is deleted.
    m_db.execute(R"(CREATE TABLE IF NOT EXISTS tokens (
        token TEXT PRIMARY KEY,
        kind TEXT NOT NULL CHECK (kind IN ('access', 'refresh')),
        user_id TEXT NOT NULL,
        expires_at INTEGER,
        revoked INTEGER NOT NULL DEFAULT 0))");
    m_db.execute("CREATE INDEX IF NOT EXISTS tokens_by_user ON tokens (user_id)");
    m_db.execute(R"(CREATE TABLE IF NOT EXISTS objects (
        bucket TEXT NOT NULL,
        path TEXT NOT NULL,
        owner TEXT NOT NULL,
        content_type TEXT NOT NULL,
        cache_seconds INTEGER NOT NULL,
        updated_at INTEGER NOT NULL,
        PRIMARY KEY (bucket, path)))");
}

void Store::putCode(const QString &phone, const QString &code, std::int64_t expiresAtMs)
{
    m_db.execute("INSERT OR REPLACE INTO codes (phone, code, expires_at) VALUES (?, ?, ?)", phone, code, expiresAtMs);
}

bool Store::takeCode(const QString &phone, const QString &code, std::int64_t nowMs)
{
    // Looking up and deleting in one transaction is what makes a code good for a single sign-in.
    data::Transaction transaction(m_db);
    auto select = m_db.prepare("SELECT code, expires_at FROM codes WHERE phone = ?");
    select.bindAll(phone);
    if (!select.step())
        return false;
    // The last valid moment is one millisecond before the expiry: with expires_at 5000, a code
    // passes at 4999 and is refused and removed at 5000.
    const bool expired = select.row().integer("expires_at") <= nowMs;
    const bool matches = !expired && select.row().text("code") == code;
    // A wrong guess leaves the code in place: the user may still type the right one.
    if (expired || matches)
        m_db.execute("DELETE FROM codes WHERE phone = ?", phone);
    transaction.commit();
    return matches;
}

User Store::userWithPhone(const QString &phone, std::int64_t nowMs)
{
    // The search and the insert belong together, so that a phone seen for the first time gets one
    // user; the UNIQUE column would reject a second.
    data::Transaction transaction(m_db);
    auto select = m_db.prepare("SELECT * FROM users WHERE phone = ?");
    select.bindAll(phone);
    if (select.step())
        return userOf(select.row());
    const User created {.id = newUserId(), .phone = phone, .createdAtMs = nowMs, .updatedAtMs = nowMs};
    // Email and metadata are left to the table's defaults, an empty text and an empty JSON object.
    m_db.execute(
        "INSERT INTO users (id, phone, created_at, updated_at) VALUES (?, ?, ?, ?)", created.id, phone, nowMs, nowMs);
    transaction.commit();
    return created;
}

std::optional<User> Store::user(const QString &id)
{
    auto select = m_db.prepare("SELECT * FROM users WHERE id = ?");
    select.bindAll(id);
    if (!select.step())
        return std::nullopt;
    return userOf(select.row());
}

// The phone and the creation time are not written, so changes to them in the given user are lost.
// The caller must set updatedAtMs itself, and an unknown id updates no row.
void Store::saveUser(const User &user)
{
    const QString metadata = QString::fromUtf8(QJsonDocument(user.metadata).toJson(QJsonDocument::Compact));
    m_db.execute("UPDATE users SET email = ?, metadata = ?, updated_at = ? WHERE id = ?", user.email, metadata,
        user.updatedAtMs, user.id);
}

void Store::deleteUser(const QString &id)
{
    data::Transaction transaction(m_db);
    // This has to precede the deletion of the user, since the subquery finds the phone through
    // that row. The tables declare no foreign keys, so rows belonging to the user must be deleted
    // one table at a time.
    m_db.execute("DELETE FROM codes WHERE phone = (SELECT phone FROM users WHERE id = ?)", id);
    m_db.execute("DELETE FROM tokens WHERE user_id = ?", id);
    m_db.execute("DELETE FROM objects WHERE owner = ?", id);
    m_db.execute("DELETE FROM users WHERE id = ?", id);
    transaction.commit();
}

IssuedTokens Store::issueTokens(const QString &userId, std::int64_t accessExpiresAtMs)
{
    IssuedTokens tokens {newToken(), newToken()};
    // Either both tokens are stored or neither is, so a session cannot begin with only half of its
    // pair.
    data::Transaction transaction(m_db);
    m_db.execute("INSERT INTO tokens (token, kind, user_id, expires_at) VALUES (?, 'access', ?, ?)", tokens.accessToken,
        userId, accessExpiresAtMs);
    m_db.execute("INSERT INTO tokens (token, kind, user_id, expires_at) VALUES (?, 'refresh', ?, NULL)",
        tokens.refreshToken, userId);
    transaction.commit();
    return tokens;
}

std::optional<QString> Store::userOfAccessToken(const QString &token, std::int64_t nowMs)
{
    // An empty token is what Request::bearerToken() returns for a request without one.
    if (token.isEmpty())
        return std::nullopt;
    // The condition on kind keeps a refresh token from passing as an access token. As with codes,
    // a token is no longer valid at the exact millisecond of its expiry.
    auto select = m_db.prepare(
        "SELECT user_id FROM tokens WHERE token = ? AND kind = 'access' AND revoked = 0 AND expires_at > ?");
    select.bindAll(token, nowMs);
    if (!select.step())
        return std::nullopt;
    return select.row().text("user_id");
}

std::optional<QString> Store::takeRefreshToken(const QString &token)
{
    data::Transaction transaction(m_db);
    auto select = m_db.prepare("SELECT user_id FROM tokens WHERE token = ? AND kind = 'refresh' AND revoked = 0");
    select.bindAll(token);
    if (!select.step())
        return std::nullopt;
    const QString userId = select.row().text("user_id");
    // Revoked in the same transaction as the lookup, so a refresh token can be exchanged once. The
    // row remains with its mark, and access tokens issued earlier are not affected.
    m_db.execute("UPDATE tokens SET revoked = 1 WHERE token = ?", token);
    transaction.commit();
    return userId;
}

void Store::revokeSessions(const QString &userId, const QString &accessToken)
{
    // Takes back all of the user's refresh tokens but only the one access token given. Other
    // sessions of the user keep working until their access tokens expire and cannot be renewed
    // after that.
    m_db.execute(
        "UPDATE tokens SET revoked = 1 WHERE user_id = ? AND (kind = 'refresh' OR token = ?)", userId, accessToken);
}

std::optional<StoredObject> Store::object(const QString &bucket, const QString &path)
{
    auto select = m_db.prepare("SELECT * FROM objects WHERE bucket = ? AND path = ?");
    select.bindAll(bucket, path);
    if (!select.step())
        return std::nullopt;
    const auto row = select.row();
    // Filled by position, so these values must keep the order of StoredObject's fields.
    return StoredObject {row.text("owner"), row.text("content_type"), row.integer("cache_seconds")};
}

void Store::putObject(const QString &bucket, const QString &path, const StoredObject &object, std::int64_t nowMs)
{
    // A record with the same bucket and path is overwritten whole, owner included. Whether that is
    // allowed is decided before the call, in StorageEndpoints::upload().
    m_db.execute("INSERT OR REPLACE INTO objects (bucket, path, owner, content_type, cache_seconds, updated_at) "
                 "VALUES (?, ?, ?, ?, ?, ?)",
        bucket, path, object.owner, object.contentType, object.cacheSeconds, nowMs);
}

bool Store::clashesWithAnotherObject(const QString &bucket, const QString &path)
{
    // The first comparison finds an object that the new path would need as a folder: for stored
    // "u1/a" and new "u1/a/b", the first 4 + 1 characters are "u1/a/", a match. The second finds
    // objects below the new path. An equal path matches neither, as it lacks the slash, so
    // replacing an object is no clash. Unlike LIKE, substr() gives "%" and "_" in names no special
    // meaning.
    auto select = m_db.prepare("SELECT 1 FROM objects WHERE bucket = ?1 AND ("
                               "substr(?2, 1, length(path) + 1) = path || '/' OR "
                               "substr(path, 1, length(?2) + 1) = ?2 || '/') LIMIT 1");
    select.bindAll(bucket, path);
    return select.step();
}

} // namespace kivo::devbackend
