#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kivo::platform {

// The IPv4 address this device tells a peer to answer at: the first private address (10/8,
// 172.16/12, 192.168/16) in listing order, else the first other non-loopback address.
std::optional<QString> chooseLocalIpv4(const QList<QStringList> &addressesPerInterface);
// The same choice over this machine's interfaces.
std::optional<QString> localIpv4();

} // namespace kivo::platform
