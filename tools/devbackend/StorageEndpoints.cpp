/*
 * Stores each upload as a record in the store plus a file in the folder, and serves it back
 * without asking who is calling. upload() finishes its checks of token, key, owner, clashes and
 * cache header before it writes anything, and download() needs both the record and the file. Both
 * read the key alike: the first segment is the bucket, and the others joined with "/" are the
 * path.
 */
#include "StorageEndpoints.h"

#include "AuthEndpoints.h"
#include "Store.h"

using namespace Qt::StringLiterals;

namespace kivo::devbackend {

namespace {

constexpr qint64 defaultCacheSeconds = 3600;

Reply storageError(int status, const QString &error, const QString &message)
{
    return Reply::json(
        status, {{u"statusCode"_s, QString::number(status)}, {u"error"_s, error}, {u"message"_s, message}});
}

Reply invalidKey(const QString &message) { return storageError(400, u"InvalidKey"_s, message); }

// Clients send either the seconds alone or "max-age=<seconds>".
std::optional<qint64> cacheSeconds(const QByteArray &header)
{
    // No header means the default. "60" and "max-age=60" both give 60, while "no-cache" and "-1"
    // give nothing, which upload() answers with a 400.
    if (header.isEmpty())
        return defaultCacheSeconds;
    QByteArray value = header.trimmed();
    if (value.startsWith("max-age="))
        value = value.sliced(8);
    bool ok = false;
    const qint64 seconds = value.toLongLong(&ok);
    if (!ok || seconds < 0)
        return std::nullopt;
    return seconds;
}

} // namespace

StorageEndpoints::StorageEndpoints(Store &store, ObjectFolder folder) : m_store(store), m_folder(std::move(folder)) { }

Reply StorageEndpoints::upload(const Request &request, const QStringList &key)
{
    const auto userId = m_store.userOfAccessToken(request.bearerToken(), nowMs());
    if (!userId)
        return AuthEndpoints::invalidToken();
    // Two segments are enough at this point, because the owner check needs only key.at(1). The
    // object's name is asked for after it, so a key in someone else's folder gets 403 even when it
    // has no name.
    if (!isSafeObjectKey(key) || key.size() < 2)
        return invalidKey(u"Invalid key: segments must not be empty, \".\" or \"..\", nor hold \"\\\" or control "
                          u"characters"_s);
    if (key.at(1) != *userId)
        return storageError(403, u"Unauthorized"_s, u"new row violates row-level security policy"_s);
    if (key.size() < 3)
        return invalidKey(u"Invalid key: an object needs a name inside the user's folder"_s);
    const QString bucket = key.first();
    const QString path = key.sliced(1).join(u'/');
    const bool upsert = request.header("x-upsert").trimmed().toLower() == "true";
    // Replacing an existing object takes an explicit "x-upsert: true"; without it the old record
    // and file stay untouched.
    if (m_store.object(bucket, path) && !upsert)
        return storageError(409, u"Duplicate"_s, u"The resource already exists"_s);
    // With u1/a stored, u1/a/b is refused, since "a" would have to be a file and a folder at once.
    // Checking here gives a 400 instead of a failed write later.
    if (m_store.clashesWithAnotherObject(bucket, path))
        return invalidKey(u"Invalid key: it names a folder of another object, or an object names one of its folders"_s);
    const auto cache = cacheSeconds(request.header("cache-control"));
    if (!cache)
        return storageError(400, u"InvalidRequest"_s, u"cache-control wants seconds or max-age=<seconds>"_s);
    const QByteArray contentType = request.header("content-type");
    const StoredObject object {
        .owner = *userId,
        .contentType = contentType.isEmpty() ? u"application/octet-stream"_s : QString::fromLatin1(contentType),
        .cacheSeconds = *cache,
    };

    // The record is kept only once the file is complete; a failed write leaves neither.
    data::Transaction transaction(m_store.connection());
    m_store.putObject(bucket, path, object, nowMs());
    // Returning from here skips commit() below, which is why the file is written while the
    // transaction is still open.
    if (const auto failure = m_folder.write(bucket, path, request.body))
        return storageError(500, u"InternalError"_s, *failure);
    transaction.commit();
    return Reply::json(200, {{u"Key"_s, bucket + u'/' + path}});
}

Reply StorageEndpoints::download(const QStringList &key)
{
    const Reply notFound = storageError(404, u"not_found"_s, u"Object not found"_s);
    if (!isSafeObjectKey(key) || key.size() < 2)
        return notFound;
    const QString bucket = key.first();
    const QString path = key.sliced(1).join(u'/');
    const auto object = m_store.object(bucket, path);
    // The folder is read only when a record exists, so a stray file is not served, and a record
    // whose file is gone counts as not found.
    const auto bytes = object ? m_folder.read(bucket, path) : std::nullopt;
    if (!bytes)
        return notFound;
    // Latin-1 in both directions gives back the content type's bytes as upload() received them.
    Reply reply = Reply::raw(200, object->contentType.toLatin1(), *bytes);
    reply.headers.append({"cache-control", "max-age=" + QByteArray::number(object->cacheSeconds)});
    return reply;
}

} // namespace kivo::devbackend
