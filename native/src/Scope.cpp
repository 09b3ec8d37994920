// Which interfaces the link may use. Nothing outside this list is ever listened on, announced to or probed.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstdlib>
#include <set>
#include <sstream>

#include "Util.h"

namespace kivo::native::util {

std::optional<std::string> scopeFromEnvironment()
{
    if (const char *v = std::getenv("KIVO_LAN_INTERFACES"))
        return std::string(v);
    return std::nullopt;
}

std::vector<InterfaceAddress> interfacesInScope(const std::optional<std::string> &names)
{
    std::set<std::string> wanted;
    if (names) {
        std::string list = *names;
        for (auto &c : list)
            if (c == ',')
                c = ' ';
        std::istringstream in(list);
        for (std::string n; in >> n;)
            wanted.insert(n);
    }
    std::vector<InterfaceAddress> out;
    ifaddrs *all = nullptr;
    if (::getifaddrs(&all) != 0)
        return out;
    for (ifaddrs *i = all; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP))
            continue;
        bool loopback = (i->ifa_flags & IFF_LOOPBACK) != 0;
        if (names ? !wanted.count(i->ifa_name) : loopback)
            continue;
        InterfaceAddress a;
        a.name = i->ifa_name;
        a.address = ntohl(reinterpret_cast<sockaddr_in *>(i->ifa_addr)->sin_addr.s_addr);
        a.netmask
            = i->ifa_netmask ? ntohl(reinterpret_cast<sockaddr_in *>(i->ifa_netmask)->sin_addr.s_addr) : 0xffffff00u;
        a.loopback = loopback;
        out.push_back(a);
    }
    ::freeifaddrs(all);
    return out;
}

std::string ipv4ToString(std::uint32_t address)
{
    in_addr a {htonl(address)};
    char buf[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

std::vector<std::uint32_t> probeTargets(const InterfaceAddress &iface)
{
    // Never wider than the /24 around our own address, whatever the netmask says.
    std::uint32_t mask = iface.netmask | 0xffffff00u;
    std::uint32_t network = iface.address & mask;
    std::uint32_t broadcast = network | ~mask;
    std::vector<std::uint32_t> out;
    if (broadcast - network < 2) { // /31 and /32: every address is a host
        for (std::uint32_t a = network;; ++a) {
            out.push_back(a);
            if (a == broadcast)
                break;
        }
        return out;
    }
    for (std::uint32_t a = network + 1; a < broadcast; ++a)
        out.push_back(a);
    return out;
}

} // namespace kivo::native::util
