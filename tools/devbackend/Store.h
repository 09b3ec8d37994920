#pragma once

// Everything the service remembers between runs, in one SQLite file: users, pending sign-in codes, tokens and the
// metadata of stored objects (their bytes live in files, see ObjectFolder).

#include "data/Sqlite.h"

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <optional>

namespace kivo::devbackend {

// The service's clock: Unix milliseconds, as every time in the store.
std::int64_t nowMs();

struct User {
    QString id;
    QString phone; // without a leading "+"
    QString email;
    QJsonObject metadata;
    std::int64_t createdAtMs = 0;
    std::int64_t updatedAtMs = 0;
};

struct IssuedTokens {
    QString accessToken;
    QString refreshToken;
};

struct StoredObject {
    QString owner;
    QString contentType;
    std::int64_t cacheSeconds = 0;
};

class Store {
public:
    static Store open(const QString &file);

    // Operations that must stand or fall together open a data::Transaction on this.
    data::Connection &connection() { return m_db; }

    // Replaces the phone's earlier code, if any.
    void putCode(const QString &phone, const QString &code, std::int64_t expiresAtMs);
    // True when `code` is the phone's code and still valid; it is used up then. An expired code is dropped.
    bool takeCode(const QString &phone, const QString &code, std::int64_t nowMs);

    // The user with this phone, created on first sign-in.
    User userWithPhone(const QString &phone, std::int64_t nowMs);
    std::optional<User> user(const QString &id);
    void saveUser(const User &user);
    // The user, its tokens, codes and object records.
    void deleteUser(const QString &id);

    IssuedTokens issueTokens(const QString &userId, std::int64_t accessExpiresAtMs);
    // The user of a live access token: known, not revoked, not expired.
    std::optional<QString> userOfAccessToken(const QString &token, std::int64_t nowMs);
    // The user of a refresh token that is known and not revoked; it is revoked by this, so it serves once.
    std::optional<QString> takeRefreshToken(const QString &token);
    // Every refresh token of the user and the one access token presented; other access tokens run out on their own.
    void revokeSessions(const QString &userId, const QString &accessToken);

    std::optional<StoredObject> object(const QString &bucket, const QString &path);
    void putObject(const QString &bucket, const QString &path, const StoredObject &object, std::int64_t nowMs);
    // True when another object's path is a folder of this one or this one is a folder of another's: both are files
    // on disk, so they cannot coexist.
    bool clashesWithAnotherObject(const QString &bucket, const QString &path);

private:
    explicit Store(data::Connection db) : m_db(std::move(db)) { }
    void createTables();

    data::Connection m_db;
};

} // namespace kivo::devbackend
