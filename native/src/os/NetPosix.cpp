/*
 * Lists the machine's IPv4 interface addresses, and joins groups, sends and receives through plain
 * socket calls. The index in a listed entry is what setGroupMembership takes, and no state is kept
 * between calls. Addresses are in host byte order for callers and converted at each system call. A
 * failed listing gives an empty list, a failed membership call returns errno, and a failed send or
 * receive gives -1 with errno left as the system set it.
 */
#include "Net.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

namespace kivo::native::os {

std::vector<NetInterface> listInterfaces()
{
    std::vector<NetInterface> out;
    ifaddrs *all = nullptr;
    if (::getifaddrs(&all) != 0)
        return out;
    for (ifaddrs *i = all; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET)
            continue;
        NetInterface n;
        n.name = i->ifa_name;
        n.index = ::if_nametoindex(i->ifa_name);
        n.address = ntohl(reinterpret_cast<sockaddr_in *>(i->ifa_addr)->sin_addr.s_addr);
        n.netmask
            = i->ifa_netmask ? ntohl(reinterpret_cast<sockaddr_in *>(i->ifa_netmask)->sin_addr.s_addr) : 0xffffff00u;
        n.up = (i->ifa_flags & IFF_UP) != 0;
        n.loopback = (i->ifa_flags & IFF_LOOPBACK) != 0;
        n.multicast = (i->ifa_flags & IFF_MULTICAST) != 0;
        out.push_back(std::move(n));
    }
    ::freeifaddrs(all);
    return out;
}

int setGroupMembership(SocketHandle socket, bool join, std::uint32_t group, unsigned index)
{
    // By index rather than address: an interface with two addresses is one membership.
    ip_mreqn request {};
    request.imr_multiaddr.s_addr = htonl(group);
    request.imr_ifindex = static_cast<int>(index);
    int option = join ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP;
    return ::setsockopt(socket, IPPROTO_IP, option, &request, sizeof request) == 0 ? 0 : errno;
}

void receiveJoinedGroupsOnly(SocketHandle socket)
{
#ifdef IP_MULTICAST_ALL
    int off = 0;
    ::setsockopt(socket, IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof off);
#else
    (void)socket;
#endif
}

std::uint32_t groupListenAddress(std::uint32_t group) { return group; }

std::int64_t sendSome(SocketHandle socket, const void *data, std::size_t size)
{
    // Sending on a closed stream then fails with EPIPE instead of ending the process with SIGPIPE.
    return ::send(socket, data, size, MSG_NOSIGNAL);
}

std::int64_t receiveSome(SocketHandle socket, void *data, std::size_t size) { return ::recv(socket, data, size, 0); }

} // namespace kivo::native::os
