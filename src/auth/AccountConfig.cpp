/*
 * Gathers the account service's settings, checks that they can be used and derives the service
 * addresses from the server URL. Environment variables win over the values built in. problem()
 * returns an empty string when the settings will do, otherwise one line naming the first obstacle.
 */
#include "AccountConfig.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace kivo::auth {

namespace {

QString setting(const char *name, const char *builtValue)
{
    // Trimmed before the test, so a variable holding only spaces counts as unset and the built-in
    // value applies.
    const QString fromEnvironment = qEnvironmentVariable(name).trimmed();
    return fromEnvironment.isEmpty() ? QString::fromUtf8(builtValue).trimmed() : fromEnvironment;
}

bool isLoopbackHost(const QString &host)
{
    // QHostAddress parses numeric addresses and resolves no names, so "localhost" needs its own
    // test.
    if (host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

AccountConfig AccountConfig::fromBuildAndEnvironment()
{
    return {
        .serverUrl = setting("KIVO_SERVER_URL", KIVO_BUILD_SERVER_URL),
        .anonKey = setting("KIVO_ANON_KEY", KIVO_BUILD_ANON_KEY),
        .appKey = setting("KIVO_APP_KEY", KIVO_BUILD_APP_KEY),
        .downloadPageUrl = setting("KIVO_DOWNLOAD_PAGE_URL", KIVO_BUILD_DOWNLOAD_PAGE_URL),
    };
}

QString AccountConfig::problem() const
{
    if (serverUrl.isEmpty() || anonKey.isEmpty())
        return u"KIVO_SERVER_URL and KIVO_ANON_KEY are not both set"_s;
    const QUrl url(serverUrl, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return u"KIVO_SERVER_URL is not an absolute URL"_s;
    if (url.scheme() == u"https")
        return {};
    if (url.scheme() == u"http" && isLoopbackHost(url.host()))
        return {};
    return u"KIVO_SERVER_URL must use https (plain http only for a loopback host)"_s;
}

QString withoutTrailingSlashes(QString url)
{
    static const QRegularExpression trailing(u"/+$"_s);
    return url.remove(trailing);
}

QString AccountConfig::accountServiceUrl() const { return withoutTrailingSlashes(serverUrl) + u"/supabase"_s; }

QString AccountConfig::smsAuthBase() const { return withoutTrailingSlashes(accountServiceUrl() + u"/auth/v1"_s); }

QString AccountConfig::restBase() const { return withoutTrailingSlashes(withoutTrailingSlashes(serverUrl) + u"/mc"_s); }

} // namespace kivo::auth
