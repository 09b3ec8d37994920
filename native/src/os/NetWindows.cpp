#include "Net.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, which it needs.
#include <iphlpapi.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace kivo::native::os {

namespace {

std::string utf8(const wchar_t *wide)
{
    if (!wide || !*wide)
        return {};
    int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), length, nullptr, nullptr);
    text.resize(static_cast<std::size_t>(length > 0 ? length - 1 : 0)); // without the terminator
    return text;
}

// Callers test errno as on Linux: "not ready yet", "interrupted", or a failure.
std::int64_t failedSocketCall()
{
    switch (WSAGetLastError()) {
    case WSAEWOULDBLOCK:
        errno = EWOULDBLOCK;
        break;
    case WSAEINTR:
        errno = EINTR;
        break;
    case WSAECONNRESET:
        errno = ECONNRESET;
        break;
    case WSAECONNABORTED:
        errno = ECONNABORTED;
        break;
    case WSAENOTCONN:
        errno = ENOTCONN;
        break;
    case WSAESHUTDOWN:
        errno = EPIPE;
        break;
    default:
        errno = EIO;
    }
    return -1;
}

std::uint32_t maskOf(unsigned prefixLength)
{
    return prefixLength == 0 ? 0 : prefixLength >= 32 ? 0xffffffffu : ~((1u << (32 - prefixLength)) - 1);
}

} // namespace

std::vector<NetInterface> listInterfaces()
{
    std::vector<NetInterface> out;
    constexpr ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    ULONG size = 16 * 1024;
    std::unique_ptr<unsigned char[]> buffer;
    ULONG result = ERROR_BUFFER_OVERFLOW;
    // The list can grow between the call that sizes it and the one that fills it.
    for (int attempt = 0; attempt < 4 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer = std::make_unique<unsigned char[]>(size);
        result = GetAdaptersAddresses(
            AF_INET, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES *>(buffer.get()), &size);
    }
    if (result != NO_ERROR)
        return out;
    for (auto *a = reinterpret_cast<IP_ADAPTER_ADDRESSES *>(buffer.get()); a; a = a->Next) {
        for (auto *u = a->FirstUnicastAddress; u; u = u->Next) {
            if (!u->Address.lpSockaddr || u->Address.lpSockaddr->sa_family != AF_INET)
                continue;
            NetInterface n;
            n.name = utf8(a->FriendlyName);
            n.index = a->IfIndex;
            n.address = ntohl(reinterpret_cast<sockaddr_in *>(u->Address.lpSockaddr)->sin_addr.s_addr);
            n.netmask = maskOf(u->OnLinkPrefixLength);
            n.up = a->OperStatus == IfOperStatusUp;
            n.loopback = a->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
            n.multicast = !(a->Flags & IP_ADAPTER_NO_MULTICAST);
            out.push_back(std::move(n));
        }
    }
    return out;
}

int setGroupMembership(SocketHandle socket, bool join, std::uint32_t group, unsigned index)
{
    // Named by one of the interface's addresses, which every Windows stack (and Wine) understands: the index
    // written as an address in 0.0.0.0/8 is Windows' own, and MCAST_JOIN_GROUP is missing from Wine. One
    // address for each index still makes one membership per interface.
    auto all = listInterfaces();
    auto it = std::find_if(all.begin(), all.end(), [&](const NetInterface &i) { return i.index == index; });
    if (it == all.end())
        return WSAEADDRNOTAVAIL;
    ip_mreq request {};
    request.imr_multiaddr.s_addr = htonl(group);
    request.imr_interface.s_addr = htonl(it->address);
    int option = join ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP;
    if (::setsockopt(
            static_cast<SOCKET>(socket), IPPROTO_IP, option, reinterpret_cast<const char *>(&request), sizeof request)
        != 0)
        return WSAGetLastError();
    return 0;
}

void receiveJoinedGroupsOnly(SocketHandle) { } // what Windows does anyway

std::uint32_t groupListenAddress(std::uint32_t) { return INADDR_ANY; }

std::int64_t sendSome(SocketHandle socket, const void *data, std::size_t size)
{
    // Windows has no SIGPIPE to suppress.
    int n = ::send(static_cast<SOCKET>(socket), static_cast<const char *>(data),
        static_cast<int>(std::min<std::size_t>(size, 1u << 30)), 0);
    return n == SOCKET_ERROR ? failedSocketCall() : n;
}

std::int64_t receiveSome(SocketHandle socket, void *data, std::size_t size)
{
    int n = ::recv(static_cast<SOCKET>(socket), static_cast<char *>(data),
        static_cast<int>(std::min<std::size_t>(size, 1u << 30)), 0);
    return n == SOCKET_ERROR ? failedSocketCall() : n;
}

} // namespace kivo::native::os
