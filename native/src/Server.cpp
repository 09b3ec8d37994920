// The receiving server: listens on every address in scope, admits connections within its limits, and
// passes each one to a ServerConnection.
#include "ReceivingServer.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <set>

#include "ServerConnection.h"
#include "Util.h"

namespace kivo::native {

namespace {

using tcp = asio::ip::tcp;
using boost::system::error_code;

} // namespace

void ReceivingServer::fail(const std::string &error)
{
    control->finish([&] {
        if (onEnd_)
            onEnd_(error);
    });
    stop();
}

bool ReceivingServer::deliver(const ReceivedFile &file, FileReceipt receipt)
{
    return control->deliver([&] {
        if (onFile_)
            onFile_(file, std::move(receipt));
        else
            receipt(std::nullopt);
    });
}

bool ReceivingServer::admits(std::uint32_t address) const
{
    auto &limits = core.config.limits;
    auto from = strangers.find(address);
    return total < limits.maxConnections && counts[int(Slot::pending)] < limits.maxPendingConnections
        && (from == strangers.end() || from->second < limits.maxConnectionsPerAddress);
}

bool ReceivingServer::roomForStranger() const
{
    auto &limits = core.config.limits;
    return counts[int(Slot::untrusted)]
        < limits.maxConnections - limits.maxPendingConnections - limits.reservedForTrusted;
}

void ReceivingServer::enter(Slot slot, std::uint32_t address)
{
    ++counts[int(slot)];
    if (slot != Slot::trusted)
        ++strangers[address];
}

void ReceivingServer::leave(Slot slot, std::uint32_t address)
{
    --counts[int(slot)];
    if (slot == Slot::trusted)
        return;
    if (auto it = strangers.find(address); it != strangers.end() && --it->second == 0)
        strangers.erase(it);
}

void ReceivingServer::start()
{
    if (control->isClosed())
        return;
    if (auto err = util::checkWritableFolder(params.saveDir))
        return fail(*err);
    removeStaleTemporaries();

    std::vector<asio::ip::address_v4> addresses;
    if (core.scope) {
        for (auto &iface : util::interfacesInScope(core.scope))
            addresses.push_back(asio::ip::address_v4(iface.address));
        if (addresses.empty())
            return fail("no IPv4 interface in scope (" + *core.scope + ")");
    } else {
        addresses.push_back(asio::ip::address_v4::any());
    }
    for (auto &address : addresses) {
        auto acceptor = std::make_unique<tcp::acceptor>(core.io);
        error_code ec;
        tcp::endpoint endpoint(address, params.port);
        acceptor->open(endpoint.protocol(), ec);
        if (!ec)
            acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
        if (!ec)
            acceptor->bind(endpoint, ec);
        if (!ec)
            acceptor->listen(asio::socket_base::max_listen_connections, ec);
        // Port 0: the first address gets a port from the system, and every other address the same one, so
        // that the device is reached at one port whichever address a peer uses.
        if (!ec && params.port == 0)
            params.port = acceptor->local_endpoint(ec).port();
        if (ec)
            return fail(
                "cannot listen on " + address.to_string() + ":" + std::to_string(params.port) + ": " + ec.message());
        acceptors_.push_back(std::move(acceptor));
    }
    std::erase_if(core.servers, [](auto &w) { return w.expired(); });
    core.servers.push_back(weak_from_this());
    control->deliver([&] {
        if (onListening_)
            onListening_(params.port);
    });
    for (auto &a : acceptors_)
        accept(*a);
}

void ReceivingServer::accept(tcp::acceptor &acceptor)
{
    acceptor.async_accept([self = shared_from_this(), &acceptor](error_code ec, tcp::socket socket) {
        if (self->stopped)
            return;
        if (!ec) {
            error_code e;
            auto peer = socket.remote_endpoint(e);
            std::uint32_t address = !e && peer.address().is_v4() ? peer.address().to_v4().to_uint() : 0;
            // Before a request header arrives nobody is known: beyond the limits new connections are shut at
            // once rather than queued, so a flood cannot grow memory or starve the I/O thread. A reset, not a
            // close: the refused socket leaves nothing behind in FIN_WAIT or TIME_WAIT here either.
            if (e || !self->admits(address)) {
                socket.set_option(asio::socket_base::linger(true, 0), e);
                socket.close(e);
            } else {
                auto c = std::make_shared<ServerConnection>(self, std::move(socket), address);
                std::erase_if(self->connections, [](auto &w) { return w.expired(); });
                self->connections.push_back(c);
                c->start();
            }
        } else {
            // Out of descriptors, say: accepting again at once would only spin; give it a moment.
            auto pause = std::make_shared<asio::steady_timer>(self->core.io, std::chrono::milliseconds(100));
            return pause->async_wait([self, pause, &acceptor](error_code) {
                if (!self->stopped)
                    self->accept(acceptor);
            });
        }
        self->accept(acceptor);
    });
}

void ReceivingServer::stop()
{
    if (stopped)
        return;
    stopped = true;
    for (auto &a : acceptors_) {
        error_code ignored;
        a->close(ignored);
    }
    for (auto &w : connections)
        if (auto c = w.lock())
            c->close();
}

// Leftovers of a previous run that was killed mid-push. Recent ones may belong to another server on
// the same folder, so only old ones go.
void ReceivingServer::removeStaleTemporaries()
{
    std::error_code ec;
    auto cutoff = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(10);
    for (auto &entry : std::filesystem::directory_iterator(params.saveDir, ec)) {
        auto name = os::pathToUtf8(entry.path().filename());
        if (!name.starts_with(kTempPrefix) || !name.ends_with(kTempSuffix))
            continue;
        std::error_code e2;
        if (entry.last_write_time(e2) < cutoff && !e2)
            std::filesystem::remove(entry.path(), e2);
    }
}

StreamHandle startServerStream(LinkCore &core, ServerParams params, std::function<void(std::uint16_t)> onListening,
    FileCallback onFile, EndCallback onEnd)
{
    return launchStream(core,
        std::make_shared<ReceivingServer>(
            core, std::move(params), std::move(onListening), std::move(onFile), std::move(onEnd)));
}

void setPairedIdentities(LinkCore &core, std::vector<std::pair<std::string, std::string>> fingerprintAndCert)
{
    std::map<std::string, std::string> paired;
    for (auto &[fingerprint, digest] : fingerprintAndCert)
        paired[fingerprint] = util::toLower(digest);
    asio::post(core.io, [&core, paired = std::move(paired)]() mutable { core.pairedIdentities = std::move(paired); });
}

void setTrustedPeers(LinkCore &core, std::vector<std::string> certSha256)
{
    std::set<std::string> trusted;
    for (auto &digest : certSha256)
        trusted.insert(util::toLower(digest));
    asio::post(core.io, [&core, trusted = std::move(trusted)]() mutable { core.trustedPeers = std::move(trusted); });
}

void setServerAlias(LinkCore &core, std::string alias)
{
    asio::post(core.io, [&core, alias = std::move(alias)] {
        std::erase_if(core.servers, [](auto &w) { return w.expired(); });
        for (auto &w : core.servers)
            if (auto server = w.lock())
                server->params.alias = alias;
    });
}

} // namespace kivo::native
