// kivo-link-node: one link driven by line commands on stdin, reporting on stdout. Integration tests run
// several of these, each inside its own network namespace.
#include <sys/mount.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <sched.h>
#include <sstream>
#include <vector>

#include "kivo/native/NativeLink.h"

using namespace kivo::native;

namespace {

std::mutex outMutex;

void say(const std::string &line)
{
    std::lock_guard lock(outMutex);
    std::cout << line << std::endl;
}

std::string orOk(const std::optional<std::string> &error) { return error ? "error " + *error : "ok"; }

} // namespace

int main(int argc, char **argv)
{
    // Never on a real network: the scope must be given explicitly.
    if (!std::getenv("KIVO_LAN_INTERFACES")) {
        std::cerr << "kivo-link-node: set KIVO_LAN_INTERFACES\n";
        return 2;
    }
    const char *usage = "usage: kivo-link-node --state DIR [--tmpfs DIR [ro:]SIZE] [--interface-check MS]\n";
    if (argc < 3 || std::string(argv[1]) != "--state") {
        std::cerr << usage;
        return 2;
    }
    LinkConfig config;
    config.identityDir = argv[2];
    for (int i = 3; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--tmpfs" && i + 2 < argc) {
            // A small file system of this process's own, to fill up: the mount lives in a private mount
            // namespace and is gone when the process ends.
            const std::string size = argv[i + 2];
            const bool readOnly = size.starts_with("ro:");
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
                || ::mount("tmpfs", argv[i + 1], "tmpfs", readOnly ? MS_RDONLY : 0,
                       ("size=" + size.substr(readOnly ? 3 : 0)).c_str())
                    != 0) {
                std::cerr << "kivo-link-node: cannot mount the tmpfs\n";
                return 1;
            }
            i += 2;
        } else if (option == "--interface-check" && i + 1 < argc) {
            // Tests change interfaces under a running node and want it to notice soon.
            config.interfaceCheckInterval = std::chrono::milliseconds(std::stoi(argv[++i]));
        } else {
            std::cerr << usage;
            return 2;
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::unique_ptr<NativeLink> link;
    try {
        link = initApp(config);
    } catch (const std::exception &e) {
        say(std::string("FAILED ") + e.what());
        return 1;
    }
    say("READY " + link->certificateSha256());

    std::vector<FileReceipt> held; // under outMutex
    std::map<std::string, StreamHandle> streams;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd;
        in >> cmd;
        if (cmd == "quit")
            break;
        if (cmd == "serve") {
            // With "hold" the node keeps each receipt until "confirm": an application that has not yet
            // recorded what it was handed.
            std::string port, dir, alias, fp, hold;
            in >> port >> dir >> alias >> fp >> hold;
            auto p = port == "default" ? defaultTransferPort() : static_cast<std::uint16_t>(std::stoi(port));
            // SERVING only once the server accepts connections: a test may push as soon as it reads it.
            streams["serve"] = link->startServerReportingPort(
                alias, "2.1", "linux", fp, p, dir, [](std::uint16_t bound) { say("SERVING " + std::to_string(bound)); },
                [hold = hold == "hold", &held](const ReceivedFile &f, FileReceipt receipt) {
                    auto text = "RECEIVED " + std::to_string(f.size) + " " + f.peerCertSha256 + " " + f.fileName + " "
                        + f.savedPath;
                    if (!hold) {
                        say(text);
                        return receipt(std::nullopt); // saying it is all the recording this node does
                    }
                    // Held before it is said: a "confirm" sent as soon as the line is read must find it.
                    {
                        std::lock_guard lock(outMutex);
                        held.push_back(std::move(receipt));
                    }
                    say(text);
                },
                [](std::optional<std::string> e) { say("SERVER_END " + orOk(e)); });
        } else if (cmd == "discover" || cmd == "announce" || cmd == "scan") {
            std::string alias, fp, port;
            in >> alias >> fp >> port;
            LanIdentity me {alias, fp, "Linux",
                port == "default" ? defaultTransferPort() : static_cast<std::uint16_t>(std::stoi(port)), false};
            auto report = [tag = cmd == "scan" ? "SCAN_DEVICE " : "DEVICE "](const LanDevice &d) {
                say(tag + d.ip + " " + std::to_string(d.port) + " " + d.fingerprint + " " + d.alias);
            };
            if (cmd == "discover")
                streams["discover"] = link->startDiscovery(me, report, [](auto e) { say("DISCOVERY_END " + orOk(e)); });
            else if (cmd == "scan")
                streams["scan"] = link->scanSubnet(me, report, [](auto e) { say("SCAN_END " + orOk(e)); });
            else
                link->announcePresence(me, [](auto e) { say("ANNOUNCED " + orOk(e)); });
        } else if (cmd == "offer") {
            std::string path;
            in >> path;
            link->prepareOffer(path, [](std::optional<OfferInfo> o, std::optional<std::string> e) {
                if (o)
                    say("OFFER " + o->id + " " + o->token + " " + std::to_string(o->size) + " " + o->sha256);
                else
                    say("OFFER_ERROR " + e.value_or("?"));
            });
        } else if (cmd == "send") {
            std::string host, port, path, pin;
            in >> host >> port >> path >> pin;
            streams["send"] = link->sendFile(
                host, static_cast<std::uint16_t>(std::stoi(port)), "node", "fp-node", path,
                [](const SendEvent &e) {
                    if (e.done)
                        say("SEND_DONE " + (e.error ? "error " + *e.error : "ok " + e.peerCertSha256));
                    else
                        say("SEND_PROGRESS " + std::to_string(e.sentBytes));
                },
                nullptr, PushOptions {PeerPin {pin}});
        } else if (cmd == "download") {
            std::string host, port, id, token, size, sha, path, pin;
            in >> host >> port >> id >> token >> size >> sha >> path >> pin;
            if (sha == "-")
                sha.clear();
            streams["download"] = link->downloadFile(
                host, static_cast<std::uint16_t>(std::stoi(port)), id, token, std::stoull(size), sha, path,
                [](const DownloadEvent &e) {
                    if (e.done)
                        say("DOWNLOAD_DONE " + (e.error ? "error " + *e.error : "ok " + e.peerCertSha256));
                    else
                        say("DOWNLOAD_PROGRESS " + std::to_string(e.receivedBytes));
                },
                nullptr, PeerPin {pin});
        } else if (cmd == "confirm") {
            std::vector<FileReceipt> receipts;
            {
                std::lock_guard lock(outMutex);
                receipts.swap(held);
            }
            for (auto &receipt : receipts)
                receipt(std::nullopt);
        } else if (cmd == "ls") {
            std::string dir, names;
            in >> dir;
            for (auto &e : std::filesystem::directory_iterator(dir))
                names += e.path().filename().string() + "/";
            say("LS " + names);
        } else if (!cmd.empty()) {
            say("UNKNOWN " + cmd);
        }
    }
    streams.clear();
    link.reset();
    return 0;
}
