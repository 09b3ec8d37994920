// Which interfaces the link may use. Nothing outside this list is ever listened on, announced to or probed.
#include <cstdlib>
#include <set>
#include <sstream>

#include "Util.h"
#include "os/Net.h"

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
    for (auto &i : os::listInterfaces()) {
        if (!i.up || (names ? !wanted.count(i.name) : i.loopback))
            continue;
        out.push_back(InterfaceAddress {i.name, i.address, i.netmask, i.loopback, i.index});
    }
    return out;
}

std::string ipv4ToString(std::uint32_t address)
{
    return std::to_string(address >> 24) + '.' + std::to_string((address >> 16) & 0xff) + '.'
        + std::to_string((address >> 8) & 0xff) + '.' + std::to_string(address & 0xff);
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
