// Finding devices: announcements on a multicast group with a unicast answer to each, and subnet scans.
#include <algorithm>
#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <map>
#include <set>

#include "LinkCore.h"
#include "Probe.h"
#include "Util.h"
#include "os/Net.h"

namespace kivo::native {

namespace {

using udp = asio::ip::udp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

constexpr auto kAnswerInterval = std::chrono::seconds(1);
constexpr std::size_t kMaxRememberedAnswers = 1024;
constexpr std::size_t kMaxConcurrentProbes = 64;
// Short: most addresses of a scan hold no device, and a device on the LAN answers in milliseconds.
constexpr ProbeLimits kScanProbe {std::chrono::milliseconds(800), std::chrono::milliseconds(2000)};

// A datagram counts only when its source lies in the subnet of an interface in scope; anything routed
// in from elsewhere is ignored.
const util::InterfaceAddress *interfaceFor(const std::vector<util::InterfaceAddress> &ifaces, std::uint32_t source)
{
    for (auto &i : ifaces)
        if ((i.address & i.netmask) == (source & i.netmask))
            return &i;
    return nullptr;
}

std::string announcementFor(const LinkCore &core, const LanIdentity &identity, const char *type)
{
    return deviceJson(
        type, identity.alias, "2.1", identity.fingerprint, identity.deviceModel, core.config.deviceType, identity.port);
}

// A socket that sends on one interface only, with a TTL of 1 so nothing leaves the local network.
error_code openSender(udp::socket &socket, const util::InterfaceAddress &iface)
{
    error_code ec;
    auto address = asio::ip::address_v4(iface.address);
    socket.open(udp::v4(), ec);
    if (!ec)
        socket.bind(udp::endpoint(address, 0), ec);
    if (!ec)
        socket.set_option(asio::ip::multicast::outbound_interface(address), ec);
    if (!ec)
        socket.set_option(asio::ip::multicast::hops(1), ec);
    if (!ec)
        socket.set_option(asio::ip::multicast::enable_loopback(true), ec);
    return ec;
}

} // namespace

class DiscoverySession : public std::enable_shared_from_this<DiscoverySession> {
public:
    DiscoverySession(
        LinkCore &core, LanIdentity identity, std::function<void(const LanDevice &)> onDevice, EndCallback onEnd)
        : core_(core),
          identity_(std::move(identity)),
          onDevice_(std::move(onDevice)),
          onEnd_(std::move(onEnd)),
          listener_(core.io),
          watch_(core.io)
    { }

    std::shared_ptr<detail::StreamControl> control;

    void start()
    {
        if (control->isClosed())
            return;
        // A scope that names nothing usable right at the start is the caller's to hear about; interfaces
        // lost later are waited for instead (see refresh).
        if (util::interfacesInScope(core_.scope).empty())
            return fail("no IPv4 interface in scope");
        error_code ec;
        listener_.open(udp::v4(), ec);
        if (!ec)
            listener_.set_option(udp::socket::reuse_address(true), ec);
        // Without this Linux hands us the group's traffic from every interface that any socket joined on.
        if (!ec)
            os::receiveJoinedGroupsOnly(listener_.native_handle());
        // Bound to the group address where the system allows it: unicast datagrams to the port never
        // reach this socket.
        if (!ec)
            listener_.bind(
                udp::endpoint(asio::ip::address_v4(os::groupListenAddress(core_.group.to_uint())), core_.discoveryPort),
                ec);
        if (ec)
            return fail(
                "cannot listen for announcements on port " + std::to_string(core_.discoveryPort) + ": " + ec.message());
        // An interface that cannot do multicast (some tunnels) is skipped; discovery fails only when none can.
        std::string lastError = refresh();
        if (links_.empty())
            return fail("cannot use any interface for announcements (" + lastError + ")");
        receiveAnnouncement();
        sendAnnouncements();
        watchInterfaces();
    }

    void stop()
    {
        error_code ignored;
        listener_.close(ignored);
        watch_.cancel();
        for (auto &link : links_)
            link->socket.close(ignored);
    }

    // Looks at the interfaces first, so that the announcement leaves through those there are now.
    std::optional<std::string> announce(const LanIdentity &identity)
    {
        identity_ = identity;
        refresh();
        if (links_.empty())
            return ifaces_.empty() ? "no IPv4 interface in scope" : "no interface in scope can announce";
        sendAnnouncements();
        return std::nullopt;
    }

private:
    // The sending socket of one address in scope; answers to our announcements come back to it.
    struct Link {
        Link(asio::io_context &io, util::InterfaceAddress i, unsigned idx) : iface(std::move(i)), index(idx), socket(io)
        { }
        util::InterfaceAddress iface;
        unsigned index; // interface index: a removed and re-created interface gets a new one
        udp::socket socket;
        std::array<char, kMaxDatagramBytes + 1> buf {};
        udp::endpoint from;
    };

    void fail(const std::string &error)
    {
        control->finish([&] {
            if (onEnd_)
                onEnd_(error);
        });
        stop();
    }

    // Brings group memberships and senders in line with the interfaces in scope now: a Wi-Fi change or a
    // new lease must not leave discovery deaf and mute. With nothing in scope the stream stays open and
    // waits, since a laptop between networks comes back. Returns why the last unusable interface failed.
    std::string refresh()
    {
        ifaces_ = util::interfacesInScope(core_.scope);
        std::vector<std::pair<const util::InterfaceAddress *, unsigned>> now;
        for (auto &iface : ifaces_)
            if (iface.index)
                now.emplace_back(&iface, iface.index);
        auto inScope = [&](unsigned index) {
            return std::any_of(now.begin(), now.end(), [&](auto &n) { return n.second == index; });
        };
        std::string lastError;
        std::erase_if(joined_, [&](unsigned index) {
            if (inScope(index))
                return false;
            membership(false, index); // fails harmlessly when the interface is gone
            return true;
        });
        for (auto &[iface, index] : now) {
            if (joined_.count(index))
                continue;
            if (auto e = membership(true, index))
                lastError = iface->name + ": " + e.message();
            else
                joined_.insert(index);
        }
        std::erase_if(links_, [&](const std::shared_ptr<Link> &link) {
            bool current = joined_.count(link->index) && std::any_of(now.begin(), now.end(), [&](auto &n) {
                return n.second == link->index && n.first->address == link->iface.address;
            });
            if (current)
                return false;
            error_code ignored;
            link->socket.close(ignored);
            return true;
        });
        for (auto &[iface, index] : now) {
            if (!joined_.count(index) || std::any_of(links_.begin(), links_.end(), [&](auto &l) {
                    return l->index == index && l->iface.address == iface->address;
                }))
                continue;
            auto link = std::make_shared<Link>(core_.io, *iface, index);
            if (auto e = openSender(link->socket, *iface)) {
                lastError = iface->name + ": " + e.message();
                continue;
            }
            links_.push_back(link);
            receiveAnswer(link);
        }
        return lastError;
    }

    // By interface index rather than address: an interface with two addresses is one membership.
    error_code membership(bool join, unsigned index)
    {
        if (int err = os::setGroupMembership(listener_.native_handle(), join, core_.group.to_uint(), index))
            return error_code(err, boost::system::system_category());
        return {};
    }

    void watchInterfaces()
    {
        if (core_.config.interfaceCheckInterval.count() <= 0)
            return;
        watch_.expires_after(core_.config.interfaceCheckInterval);
        watch_.async_wait([self = shared_from_this()](error_code ec) {
            if (ec || self->control->isClosed())
                return;
            self->refresh();
            self->watchInterfaces();
        });
    }

    void sendAnnouncements()
    {
        auto text = std::make_shared<std::string>(announcementFor(core_, identity_, "announce"));
        for (auto &link : links_)
            link->socket.async_send_to(asio::buffer(*text), udp::endpoint(core_.group, core_.discoveryPort),
                [text](error_code, std::size_t) {});
    }

    // Parses a datagram; nothing for oversized, foreign, malformed or our own.
    std::optional<LanDevice> accept(const char *data, std::size_t n, const udp::endpoint &from, const char *wantType,
        const util::InterfaceAddress **iface)
    {
        if (n > kMaxDatagramBytes || !from.address().is_v4())
            return std::nullopt;
        *iface = interfaceFor(ifaces_, from.address().to_v4().to_uint());
        if (!*iface)
            return std::nullopt;
        std::string type;
        auto device = parseDeviceJson(std::string_view(data, n), from.address().to_string(), &type);
        if (!device || type != wantType)
            return std::nullopt;
        if (device->fingerprint == identity_.fingerprint && device->port == identity_.port)
            return std::nullopt;
        return device;
    }

    void deliver(const LanDevice &device)
    {
        control->deliver([&] {
            if (onDevice_)
                onDevice_(device);
        });
    }

    void receiveAnnouncement()
    {
        listener_.async_receive_from(
            asio::buffer(buf_), from_, [self = shared_from_this()](error_code ec, std::size_t n) {
                if (ec == asio::error::operation_aborted || self->control->isClosed())
                    return;
                const util::InterfaceAddress *iface = nullptr;
                if (!ec) {
                    if (auto device = self->accept(self->buf_.data(), n, self->from_, "announce", &iface)) {
                        self->deliver(*device);
                        self->answer(*iface, self->from_);
                    }
                }
                self->receiveAnnouncement();
            });
    }

    // Answers go only to the address and port the announcement came from, at most once a second each,
    // so a forged flood cannot turn us into an amplifier.
    void answer(const util::InterfaceAddress &iface, const udp::endpoint &to)
    {
        auto now = Clock::now();
        auto &last = lastAnswer_[to];
        if (last != Clock::time_point {} && now - last < kAnswerInterval)
            return;
        if (lastAnswer_.size() > kMaxRememberedAnswers)
            lastAnswer_.clear();
        lastAnswer_[to] = now;
        for (auto &link : links_) {
            if (link->iface.address != iface.address)
                continue;
            auto text = std::make_shared<std::string>(announcementFor(core_, identity_, "answer"));
            link->socket.async_send_to(asio::buffer(*text), to, [text](error_code, std::size_t) {});
            return;
        }
    }

    void receiveAnswer(const std::shared_ptr<Link> &link)
    {
        link->socket.async_receive_from(
            asio::buffer(link->buf), link->from, [self = shared_from_this(), link](error_code ec, std::size_t n) {
                // A link dropped by refresh is closed, and must not be read again.
                if (ec == asio::error::operation_aborted || self->control->isClosed() || !link->socket.is_open())
                    return;
                const util::InterfaceAddress *iface = nullptr;
                if (!ec)
                    if (auto device = self->accept(link->buf.data(), n, link->from, "answer", &iface))
                        self->deliver(*device);
                self->receiveAnswer(link);
            });
    }

    LinkCore &core_;
    LanIdentity identity_;
    std::function<void(const LanDevice &)> onDevice_;
    EndCallback onEnd_;
    std::vector<util::InterfaceAddress> ifaces_;
    udp::socket listener_;
    asio::steady_timer watch_;
    std::array<char, kMaxDatagramBytes + 1> buf_ {};
    udp::endpoint from_;
    std::set<unsigned> joined_; // interface indexes the listener is a member of the group on
    std::vector<std::shared_ptr<Link>> links_;
    std::map<udp::endpoint, Clock::time_point> lastAnswer_;
};

namespace {

class ScanOp : public std::enable_shared_from_this<ScanOp> {
public:
    ScanOp(LinkCore &core, LanIdentity identity, std::function<void(const LanDevice &)> onDevice, EndCallback onEnd)
        : core_(core), identity_(std::move(identity)), onDevice_(std::move(onDevice)), onEnd_(std::move(onEnd))
    { }

    std::shared_ptr<detail::StreamControl> control;

    void start()
    {
        if (control->isClosed())
            return;
        auto ifaces = util::interfacesInScope(core_.scope);
        if (ifaces.empty())
            return finish("no IPv4 interface in scope");
        if (identity_.port == 0)
            return finish("no port to probe");
        std::set<std::uint32_t> seen;
        for (auto &iface : ifaces)
            for (auto a : util::probeTargets(iface))
                if (seen.insert(a).second)
                    targets_.push_back(util::ipv4ToString(a));
        next();
    }

    void stop()
    {
        stopped_ = true;
        for (auto &[i, probe] : probes_)
            probe.cancel();
        probes_.clear();
    }

private:
    void next()
    {
        while (!stopped_ && probes_.size() < kMaxConcurrentProbes && index_ < targets_.size()) {
            std::size_t i = index_++;
            probes_[i] = probeRecord(core_, targets_[i], identity_.port, "", kScanProbe,
                [self = shared_from_this(), i](std::optional<LanDevice> d, std::optional<std::string>) {
                    if (self->stopped_)
                        return;
                    self->probes_.erase(i);
                    if (d && d->fingerprint != self->identity_.fingerprint)
                        self->control->deliver([&] {
                            if (self->onDevice_)
                                self->onDevice_(*d);
                        });
                    self->next();
                });
        }
        if (!stopped_ && probes_.empty() && index_ >= targets_.size())
            finish(std::nullopt);
    }

    void finish(std::optional<std::string> error)
    {
        stopped_ = true;
        control->finish([&] {
            if (onEnd_)
                onEnd_(error);
        });
    }

    LinkCore &core_;
    LanIdentity identity_;
    std::function<void(const LanDevice &)> onDevice_;
    EndCallback onEnd_;
    std::vector<std::string> targets_;
    std::size_t index_ = 0;
    std::map<std::size_t, ProbeHandle> probes_;
    bool stopped_ = false;
};

} // namespace

StreamHandle startDiscoveryStream(
    LinkCore &core, LanIdentity identity, std::function<void(const LanDevice &)> onDevice, EndCallback onEnd)
{
    auto session = std::make_shared<DiscoverySession>(core, std::move(identity), std::move(onDevice), std::move(onEnd));
    StreamHandle handle = launchStream(core, session);
    // Registered once its control exists: announcements read it on the I/O thread.
    {
        std::lock_guard lock(core.discoveryMutex);
        std::erase_if(core.discoverySessions, [](auto &w) { return w.expired(); });
        core.discoverySessions.push_back(session);
    }
    return handle;
}

StreamHandle startScanStream(
    LinkCore &core, LanIdentity identity, std::function<void(const LanDevice &)> onDevice, EndCallback onEnd)
{
    return launchStream(
        core, std::make_shared<ScanOp>(core, std::move(identity), std::move(onDevice), std::move(onEnd)));
}

void sendAnnouncement(LinkCore &core, LanIdentity identity, Completion done)
{
    asio::post(core.io, [&core, identity = std::move(identity), done = std::move(done)] {
        std::vector<std::shared_ptr<DiscoverySession>> sessions;
        {
            std::lock_guard lock(core.discoveryMutex);
            for (auto &w : core.discoverySessions)
                if (auto s = w.lock(); s && !s->control->isClosed())
                    sessions.push_back(s);
        }
        std::optional<std::string> error;
        if (!sessions.empty()) {
            // Through the listening sessions, so that the answers reach their streams.
            for (auto &s : sessions)
                if (auto e = s->announce(identity))
                    error = e;
        } else {
            auto ifaces = util::interfacesInScope(core.scope);
            if (ifaces.empty())
                error = "no IPv4 interface in scope";
            std::string text = announcementFor(core, identity, "announce");
            for (auto &iface : ifaces) {
                udp::socket socket(core.io);
                error_code ec = openSender(socket, iface);
                if (!ec)
                    socket.send_to(asio::buffer(text), udp::endpoint(core.group, core.discoveryPort), 0, ec);
                if (ec)
                    error = "cannot announce on " + iface.name + ": " + ec.message();
            }
        }
        if (done)
            done(error);
    });
}

} // namespace kivo::native
