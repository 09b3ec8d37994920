// Network interfaces and the few socket calls Asio does not wrap, for Linux and Windows alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kivo::native::os {

#ifdef _WIN32
using SocketHandle = std::uintptr_t; // SOCKET
#else
using SocketHandle = int;
#endif

// One IPv4 address of one interface; an interface with two addresses appears twice, with one index.
struct NetInterface {
    std::string name; // what KIVO_LAN_INTERFACES names: "eth0" on Linux, the adapter's friendly name on Windows
    unsigned index = 0; // a removed and re-created interface gets a new one
    std::uint32_t address = 0; // host byte order
    std::uint32_t netmask = 0;
    bool up = false;
    bool loopback = false;
    bool multicast = false;
};

std::vector<NetInterface> listInterfaces();

// Joins or leaves an IPv4 group (host byte order) on the interface with `index`: 0, or the system's error.
int setGroupMembership(SocketHandle socket, bool join, std::uint32_t group, unsigned index);
// Group traffic only from the interfaces this socket joined on (Linux delivers every joined interface's).
void receiveJoinedGroupsOnly(SocketHandle socket);
// The address a group's listener binds to: the group itself where that keeps unicast datagrams out (Linux),
// any address where the system refuses a multicast bind (Windows).
std::uint32_t groupListenAddress(std::uint32_t group);

// One send or receive on a non-blocking socket that never raises SIGPIPE: the count, or -1 with a POSIX
// code in errno (EAGAIN/EWOULDBLOCK when the socket is not ready).
std::int64_t sendSome(SocketHandle socket, const void *data, std::size_t size);
std::int64_t receiveSome(SocketHandle socket, void *data, std::size_t size);

} // namespace kivo::native::os
