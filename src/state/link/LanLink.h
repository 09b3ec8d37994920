#pragma once

// The native link library on the Qt event loop. The library calls back on its own I/O thread;
// every event is re-posted here to the main thread, streams become subscriptions that stop when
// they are dropped, and one-shot operations become awaitables for QCoro tasks.

#include "state/link/LinkTypes.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <coroutine>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace kivo::native {
class NativeLink;
class StreamHandle;
} // namespace kivo::native

namespace kivo::state {

// A running stream; destroying it (or cancel()) stops it, and no event of it is delivered after.
class LinkSubscription {
public:
    LinkSubscription();
    LinkSubscription(std::unique_ptr<native::StreamHandle> &&handle, std::shared_ptr<bool> alive);
    LinkSubscription(LinkSubscription &&) noexcept;
    LinkSubscription &operator=(LinkSubscription &&) noexcept;
    ~LinkSubscription();

    void cancel();
    bool active() const;

private:
    std::unique_ptr<native::StreamHandle> m_handle;
    std::shared_ptr<bool> m_alive;
};

struct SendResult {
    std::optional<QString> error;
    QString peerCertSha256;
    bool ok() const { return !error; }
};

struct DownloadResult {
    std::optional<QString> error;
    std::optional<QString> savedPath;
    QString peerCertSha256;
};

// One result delivered later on the main thread, awaitable once.
template <typename T> class LinkResult {
public:
    struct State {
        std::optional<T> value;
        std::coroutine_handle<> waiter;
    };
    explicit LinkResult(std::shared_ptr<State> state) : m_state(std::move(state)) { }
    bool await_ready() const noexcept { return m_state->value.has_value(); }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { m_state->waiter = waiter; }
    T await_resume() { return std::move(*m_state->value); }

private:
    std::shared_ptr<State> m_state;
};

class LanLink : public QObject {
    Q_OBJECT

public:
    // The link must outlive this object; events arrive while this object exists.
    explicit LanLink(native::NativeLink &link, QObject *parent = nullptr);
    // Starts the native link with this device's key pair and certificate kept in identityDir
    // (created once). Throws std::runtime_error when they cannot be created or loaded.
    static std::unique_ptr<LanLink> open(const QString &identityDir);
    ~LanLink() override;

    QString certificateSha256() const;
    // The receiving server's port; KIVO_TRANSFER_PORT overrides it.
    static std::uint16_t defaultTransferPort();

    LinkResult<bool> announcePresence(const LanIdentity &identity);
    LinkSubscription startDiscovery(const LanIdentity &identity, std::function<void(const LanDevice &)> onDevice,
        std::function<void(std::optional<QString>)> onEnd);
    LinkSubscription scanSubnet(const LanIdentity &identity, std::function<void(const LanDevice &)> onDevice,
        std::function<void(std::optional<QString>)> onEnd);
    LinkSubscription startServer(const QString &alias, const QString &fingerprint, std::uint16_t port,
        const QString &saveDir, std::function<void(const ReceivedFile &)> onFile,
        std::function<void(std::optional<QString>)> onEnd);
    // Pushes a file and reads its stream to the end. A non-empty pin must equal the receiver's
    // certificate digest, or nothing is sent.
    LinkResult<SendResult> sendFile(const QString &host, std::uint16_t port, const LanIdentity &from,
        const QString &filePath, const QString &pin = {});
    LinkResult<std::optional<OfferInfo>> prepareOffer(const QString &filePath);
    LinkResult<DownloadResult> downloadFile(const QString &host, std::uint16_t port, const QString &id,
        const QString &token, std::uint64_t size, const QString &sha256, const QString &savePath,
        std::function<void(std::uint64_t)> onProgress, const QString &pin = {});

private:
    template <typename Fn> void post(const std::shared_ptr<bool> &alive, Fn &&fn);
    template <typename T> std::pair<LinkResult<T>, std::function<void(T)>> makeResult();
    // Discovery and scans deliver devices the same way; `start` makes the native call.
    template <typename Start>
    LinkSubscription deviceStream(Start start, std::function<void(const LanDevice &)> onDevice,
        std::function<void(std::optional<QString>)> onEnd);

    std::unique_ptr<native::NativeLink> m_owned;
    native::NativeLink &m_link;
    // Pushes and downloads run until their stream ends; their handles are kept here till then.
    std::map<int, std::unique_ptr<native::StreamHandle>> m_inflight;
    int m_lastKey = 0;
};

} // namespace kivo::state
