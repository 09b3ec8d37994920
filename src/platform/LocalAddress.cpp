/*
 * Picks the IPv4 address to give to peers. localIpv4() gathers the addresses of the interfaces in
 * scope, one list per interface, and chooseLocalIpv4() ranks them without touching the system.
 * Loopback is kept apart and used only when the scope names it and nothing else was found.
 */
#include "LocalAddress.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace kivo::platform {

namespace {

bool isPrivate(const QString &address)
{
    // The trailing dot matters: without it "10" would also match 100.x addresses.
    if (address.startsWith(u"192.168."_s) || address.startsWith(u"10."_s))
        return true;
    if (!address.startsWith(u"172."_s))
        return false;
    bool ok = false;
    const int second = address.section(u'.', 1, 1).toInt(&ok);
    return ok && second >= 16 && second <= 31;
}

} // namespace

std::optional<QString> chooseLocalIpv4(const QList<QStringList> &addressesPerInterface)
{
    std::optional<QString> fallback;
    for (const QStringList &addresses : addressesPerInterface) {
        for (const QString &address : addresses) {
            if (address.startsWith(u"127."_s))
                continue;
            if (isPrivate(address))
                return address;
            // Remembered but not returned yet, as a later interface may still have a private
            // address.
            if (!fallback)
                fallback = address;
        }
    }
    return fallback;
}

std::optional<QString> localIpv4()
{
    // The link may be scoped to some interfaces (always to loopback or test namespaces on
    // development machines); the address we give peers must lie inside that scope.
    const QStringList scope
        = qEnvironmentVariable("KIVO_LAN_INTERFACES").split(QRegularExpression(u"[,\\s]+"_s), Qt::SkipEmptyParts);
    // An unset or blank variable gives an empty scope, which admits every interface.
    QList<QStringList> perInterface;
    QString loopback;
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        if (!scope.isEmpty() && !scope.contains(interface.name()))
            continue;
        if (interface.flags().testFlag(QNetworkInterface::IsLoopBack)) {
            if (!scope.isEmpty() && loopback.isEmpty())
                loopback = u"127.0.0.1"_s;
            continue;
        }
        QStringList addresses;
        for (const QNetworkAddressEntry &entry : interface.addressEntries()) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                addresses.append(entry.ip().toString());
        }
        perInterface.append(addresses);
    }
    const auto chosen = chooseLocalIpv4(perInterface);
    if (!chosen && !loopback.isEmpty())
        return loopback;
    return chosen;
}

} // namespace kivo::platform
