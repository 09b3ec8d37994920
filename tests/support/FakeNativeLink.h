#pragma once

// A link library that never touches a network: it records what the controllers ask of it and
// lets a test decide each outcome, including when a push completes.

#include <kivo/native/NativeLink.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QString>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kivo::test {

class FakeNativeLink : public native::NativeLink {
public:
    struct Push {
        std::string host;
        std::uint16_t port;
        std::string fingerprint;
        std::string path;
        QByteArray content; // read when the push starts: payload files are deleted afterwards
        std::string pin;
        std::string itemId;
        native::EndCallback finish; // set when the test holds pushes back
        std::function<void(const native::SendEvent &)> progress; // likewise: reports how far the push has got
    };
    struct Download {
        std::string host, id, token, sha256, pin;
        std::filesystem::path savePath;
        std::uint64_t size;
        std::function<void(const native::DownloadEvent &)> onEvent;
        native::EndCallback onEnd;
    };

    std::string cert = "cert-self";
    std::vector<native::LanIdentity> announced;
    std::function<void(const native::LanDevice &)> discoveryDevice;
    native::EndCallback discoveryEnd;
    int scans = 0;
    std::function<void(const native::LanDevice &)> scanDevice;
    native::FileCallback serverFile;
    // What the application answered for each received file, in order: nothing when it took the file.
    std::vector<std::optional<std::string>> receipts;
    int serversStarted = 0;
    std::string serverAlias;
    std::vector<std::string> trustedPeers;
    std::vector<Push> pushes;
    // Decides each push's error; nothing means success. Left empty, every push succeeds.
    std::function<std::optional<std::string>(const Push &)> pushOutcome;
    bool holdPushes = false;
    int offersPrepared = 0;
    // The certificate the device at an address presents to a probe; left empty, every device is who it claims.
    std::function<std::string(const std::string &host)> certificateAt;
    std::vector<std::string> probedHosts;
    // What answers a probe at an address; left empty, a nameless device answers everywhere.
    std::function<std::optional<native::LanDevice>(const std::string &host, std::uint16_t port)> deviceAt;
    std::vector<Download> downloads;

    std::string certificateSha256() const override { return cert; }

    void probePeer(
        const std::string &host, std::uint16_t port, native::PeerPin pin, native::ProbeCallback done) override
    {
        probedHosts.push_back(host);
        if (certificateAt && !pin.certSha256.empty() && certificateAt(host) != pin.certSha256)
            return done(std::nullopt, "the certificate is not the pinned one");
        if (deviceAt) {
            const auto found = deviceAt(host, port);
            return found ? done(found, std::nullopt) : done(std::nullopt, "connection refused");
        }
        done(native::LanDevice {.ip = host, .port = port, .https = true}, std::nullopt);
    }

    void announcePresence(const native::LanIdentity &identity, native::Completion done) override
    {
        announced.push_back(identity);
        if (done)
            done(std::nullopt);
    }

    native::StreamHandle startDiscovery(const native::LanIdentity &,
        std::function<void(const native::LanDevice &)> onDevice, native::EndCallback onEnd) override
    {
        discoveryDevice = std::move(onDevice);
        discoveryEnd = std::move(onEnd);
        return {};
    }

    native::StreamHandle scanSubnet(const native::LanIdentity &,
        std::function<void(const native::LanDevice &)> onDevice, native::EndCallback) override
    {
        ++scans;
        scanDevice = std::move(onDevice);
        return {};
    }

    native::StreamHandle startServer(const std::string &, const std::string &, const std::optional<std::string> &,
        const std::string &, std::uint16_t, const std::filesystem::path &, native::FileCallback onFile,
        native::EndCallback) override
    {
        ++serversStarted;
        serverFile = std::move(onFile);
        return {};
    }

    void setServerAlias(const std::string &alias) override { serverAlias = alias; }
    void setTrustedPeers(std::vector<std::string> certSha256) override { trustedPeers = std::move(certSha256); }

    native::StreamHandle sendFile(const std::string &host, std::uint16_t port, const std::string &,
        const std::string &fingerprint, const std::filesystem::path &filePath,
        std::function<void(const native::SendEvent &)> onEvent, native::EndCallback onEnd,
        native::PushOptions options) override
    {
        QFile file(QString::fromStdString(filePath.string()));
        file.open(QIODevice::ReadOnly);
        Push push {
            host, port, fingerprint, filePath.string(), file.readAll(), options.pin.certSha256, options.itemId, {}};
        const std::optional<std::string> error = pushOutcome ? pushOutcome(push) : std::nullopt;
        const std::string peerCert = certificateAt ? certificateAt(host) : "cert-peer";
        auto finish = [onEvent, onEnd, error, peerCert](std::optional<std::string>) {
            onEvent(native::SendEvent {1, 1, true, error, peerCert});
            onEnd(error);
        };
        if (holdPushes) {
            push.finish = finish;
            push.progress = onEvent;
        }
        pushes.push_back(push);
        if (!holdPushes)
            finish(std::nullopt);
        return {};
    }

    void prepareOffer(const std::filesystem::path &filePath, native::OfferCallback done) override
    {
        ++offersPrepared;
        done(native::OfferInfo {"offer-" + std::to_string(offersPrepared), "token", filePath.filename().string(), 1,
                 "abc123"},
            std::nullopt);
    }

    native::StreamHandle downloadFile(const std::string &host, std::uint16_t, const std::string &id,
        const std::string &token, std::uint64_t size, const std::string &sha256, const std::filesystem::path &savePath,
        std::function<void(const native::DownloadEvent &)> onEvent, native::EndCallback onEnd,
        native::PeerPin pin) override
    {
        downloads.push_back({host, id, token, sha256, pin.certSha256, savePath, size, onEvent, onEnd});
        return {};
    }

    // Hands a file to the receiving server as the link would; its receipt lands in `receipts`.
    void receive(const native::ReceivedFile &file)
    {
        serverFile(file, [this](std::optional<std::string> error) { receipts.push_back(std::move(error)); });
    }

    // Payloads pushed so far, in order, as text.
    std::vector<QByteArray> payloads() const
    {
        std::vector<QByteArray> out;
        for (const Push &push : pushes) {
            if (QString::fromStdString(push.path).endsWith(QStringLiteral(".kivotxt")))
                out.push_back(push.content);
        }
        return out;
    }
};

// Runs queued events until nothing is left: the link's callbacks arrive through the event loop.
inline void drainEvents()
{
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace kivo::test
