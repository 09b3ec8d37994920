/*
 * Answers three calls in a JSON shape where "ok" tells success from failure. Announcements and the
 * version record are taken from m_policy.current() on each call, so an edited policy file takes
 * effect without a restart. Account deletion leaves the policy alone and works on the store and
 * the object folder.
 */
#include "MakerEndpoints.h"

#include "PolicyFile.h"
#include "Store.h"
#include "VersionOrder.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace kivo::devbackend {

namespace {

Reply makerError(int status, const QString &message)
{
    return Reply::json(status, {{u"ok"_s, false}, {u"error"_s, message}});
}

} // namespace

MakerEndpoints::MakerEndpoints(Store &store, PolicyFile &policy, ObjectFolder folder)
    : m_store(store), m_policy(policy), m_folder(std::move(folder))
{ }

Reply MakerEndpoints::announcements()
{
    const QJsonValue announcements = m_policy.current().value(u"announcements"_s);
    // A missing entry becomes an empty array, while a value of another type is passed on as it
    // stands.
    return Reply::json(
        200, {{u"ok"_s, true}, {u"announcements"_s, announcements.isUndefined() ? QJsonArray() : announcements}});
}

Reply MakerEndpoints::versionCheck(const Request &request)
{
    const QString current = request.query.queryItemValue(u"current"_s, QUrl::FullyDecoded);
    if (current.isEmpty())
        return makerError(400, u"The query parameter \"current\" is required."_s);
    QString channel = request.query.queryItemValue(u"channel"_s, QUrl::FullyDecoded);
    if (channel.isEmpty())
        channel = u"stable"_s;

    const QJsonObject version = m_policy.current().value(u"version"_s).toObject();
    const QString latest = version.value(u"latest_version"_s).toString();
    // A record that names no channel counts as stable, and one without a latest version offers no
    // update.
    const bool sameChannel = version.value(u"channel"_s).toString(u"stable"_s) == channel && !latest.isEmpty();
    if (sameChannel && compareVersions(current, latest) < 0) {
        const QString minimum = version.value(u"min_version"_s).toString();
        // A version below the minimum forces the update even when the record's own force_update is
        // false.
        const bool belowMinimum = !minimum.isEmpty() && compareVersions(current, minimum) < 0;
        const QJsonValue sha256 = version.value(u"sha256"_s);
        return Reply::json(200,
            {
                {u"ok"_s, true},
                {u"has_update"_s, true},
                {u"latest_version"_s, latest},
                {u"download_url"_s, version.value(u"download_url"_s).toString()},
                {u"sha256"_s, sha256.isString() ? sha256 : QJsonValue(QJsonValue::Null)},
                {u"notes"_s, version.value(u"notes"_s).toString()},
                {u"force_update"_s, version.value(u"force_update"_s).toBool() || belowMinimum},
            });
    }
    // On another channel the caller's own version is echoed as the latest, so the record's release
    // is not revealed there.
    return Reply::json(200,
        {{u"ok"_s, true}, {u"has_update"_s, false}, {u"latest_version"_s, sameChannel ? latest : current},
            {u"force_update"_s, false}});
}

Reply MakerEndpoints::deleteAccount(const Request &request)
{
    const auto userId = m_store.userOfAccessToken(request.bearerToken(), nowMs());
    if (!userId)
        return makerError(401, u"Invalid or expired session."_s);
    // The id was read first because deleteUser() also removes the token that leads to it. With the
    // records gone before the files, downloads stop finding the objects at once.
    m_store.deleteUser(*userId);
    m_folder.removeUserFolders(*userId);
    return Reply::json(200, {{u"ok"_s, true}});
}

} // namespace kivo::devbackend
