// Asking one address for its device record over TLS: the subnet scan's probe, and the pinned probe that
// checks a device heard at a new address before anyone believes it moved there.
#pragma once

#include <chrono>
#include <string>

#include "LinkCore.h"

namespace kivo::native {

struct ProbeLimits {
    std::chrono::milliseconds connect; // TCP connect and TLS handshake
    std::chrono::milliseconds total; // everything, the answer included
};

// Connects to ip:port, checks the certificate against `pin` (any certificate when empty) and fetches the
// device record. `done` runs once on the I/O thread with the device or the reason there is none, also after
// a cancel; the caller decides whether it still wants the result.
ProbeHandle probeRecord(
    LinkCore &core, const std::string &ip, std::uint16_t port, std::string pin, ProbeLimits limits, ProbeCallback done);

// NativeLink::probePeer: one probe within the connect timeout, silenced and stopped when the link goes away.
void startPeerProbe(LinkCore &core, const std::string &host, std::uint16_t port, PeerPin pin, ProbeCallback done);

} // namespace kivo::native
