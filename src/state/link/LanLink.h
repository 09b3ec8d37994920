#pragma once

// The native link library on the Qt event loop. The library calls back on its own I/O thread;
// every event is re-posted here to the main thread, streams become subscriptions that stop when
// they are dropped, and one-shot operations become awaitables for QCoro tasks.

#include "state/link/LinkTypes.h"

#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <chrono>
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

// Where the adapter itself logs.
Q_DECLARE_LOGGING_CATEGORY(lcLink)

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

// Lets whoever started a transfer stop it. Shared by the caller and the link; cancelling before the transfer has
// started stops it as soon as it does. A cancelled transfer ends with the error "cancelled".
class TransferCancel {
public:
    void cancel();
    bool cancelled() const { return m_cancelled; }

private:
    friend class LanLink;
    std::function<void()> m_stop;
    bool m_cancelled = false;
};

// (bytes moved so far, total bytes); a few times a second at most, on the main thread.
using TransferProgress = std::function<void(std::uint64_t moved, std::uint64_t total)>;

struct PushOptions {
    // Non-empty: the receiver's certificate digest must equal it, or nothing is sent.
    QString pin;
    // The sender's id of the content, carried so that a receiver stores it once however often it is sent.
    QString itemId;
    TransferProgress onProgress;
    std::shared_ptr<TransferCancel> cancel;
};

// What became of a received file, told to its sender: no error means it is recorded (the sender counts it as
// delivered); an error makes the sender try again.
using FileReceipt = std::function<void(std::optional<QString> error)>;

struct SendResult {
    std::optional<QString> error;
    QString peerCertSha256;
    bool ok() const { return !error; }
};

struct DownloadResult {
    std::optional<QString> error;
    std::optional<QString> savedPath;
    QString peerCertSha256;
    // The offering device no longer has the offer: trying again cannot help.
    bool offerGone = false;
};

struct ProbeResult {
    std::optional<LanDevice> device;
    std::optional<QString> error;
};

struct OfferResult {
    std::optional<OfferInfo> offer;
    std::optional<QString> error;
};

// One result delivered later on the main thread, awaitable once.
//
// A controller binds the result to itself before awaiting it: co_await link.sendFile(...).within(this).
// When the result arrives after that object was destroyed, the awaiting coroutine is not resumed. It
// stays suspended for good, so nothing after the co_await runs against the dead object: not the next
// statement, not the scope guards that would release its busy flags. The consequence is that the
// coroutine's frame (and the frames of the tasks awaiting it) is never freed: destroying it would run
// those same guards, and QCoro has no way to unwind a suspended chain of tasks without resuming it.
// See state/Tasks.h. The operation itself still runs to its end; only its result is dropped.
// An unbound result always resumes its waiter. Callbacks handed to an operation (download progress)
// are not covered by the binding: they check their owner themselves.
template <typename T> class LinkResult {
public:
    struct State {
        std::optional<T> value;
        std::coroutine_handle<> waiter;
        QPointer<const QObject> context;
        bool bound = false;
    };
    explicit LinkResult(std::shared_ptr<State> state) : m_state(std::move(state)) { }
    LinkResult &&within(const QObject *context) &&
    {
        m_state->context = context;
        m_state->bound = true;
        return std::move(*this);
    }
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
    // How long an offer stays valid; KIVO_OFFER_LIFETIME (seconds) overrides the week.
    std::chrono::milliseconds offerLifetime() const { return m_offerLifetime; }
    // The receiving server's port; KIVO_TRANSFER_PORT overrides it.
    static std::uint16_t defaultTransferPort();
    // The name under which the receiving server reports a pushed file of this name.
    static QString receivedFileName(const QString &sentName);

    // The error, or nothing when the announcement went out.
    LinkResult<std::optional<QString>> announcePresence(const LanIdentity &identity);
    LinkSubscription startDiscovery(const LanIdentity &identity, std::function<void(const LanDevice &)> onDevice,
        std::function<void(std::optional<QString>)> onEnd);
    LinkSubscription scanSubnet(const LanIdentity &identity, std::function<void(const LanDevice &)> onDevice,
        std::function<void(std::optional<QString>)> onEnd);
    // Every received file comes with its receipt, which must be called once it has been dealt with: the sender
    // learns of the outcome only then.
    LinkSubscription startServer(const QString &alias, const QString &fingerprint, std::uint16_t port,
        const QString &saveDir, std::function<void(const ReceivedFile &, FileReceipt)> onFile,
        std::function<void(std::optional<QString>)> onEnd);
    // Pushes a file and reads its stream to the end.
    LinkResult<SendResult> sendFile(const QString &host, std::uint16_t port, const LanIdentity &from,
        const QString &filePath, PushOptions options = {});
    LinkResult<OfferResult> prepareOffer(const QString &filePath);
    // The receiving servers answer with this name from now on; nothing restarts.
    void setServerAlias(const QString &alias);
    // The certificates of paired devices: the link keeps room for them when strangers crowd it.
    void setTrustedPeers(const QStringList &certSha256);
    // Paired device ids and their pinned certificates: a push under one of those ids over another certificate is
    // refused, so its sender knows it was not delivered.
    void setPairedIdentities(const QList<std::pair<QString, QString>> &fingerprintAndCert);
    // Asks host:port for its device record over TLS; with a pin, only the pinned certificate is believed.
    LinkResult<ProbeResult> probePeer(const QString &host, std::uint16_t port, const QString &pin);
    LinkResult<DownloadResult> downloadFile(const QString &host, std::uint16_t port, const QString &id,
        const QString &token, std::uint64_t size, const QString &sha256, const QString &savePath,
        TransferProgress onProgress, const QString &pin = {}, std::shared_ptr<TransferCancel> cancel = {});

private:
    template <typename Fn> void post(const std::shared_ptr<bool> &alive, Fn &&fn);
    template <typename T> std::pair<LinkResult<T>, std::function<void(T)>> makeResult();
    // Keeps a running transfer's handle until it ends, and lets `cancel` stop it early with `cancelled`.
    template <typename T>
    void track(int key, native::StreamHandle handle, const std::shared_ptr<TransferCancel> &cancel,
        std::function<void(T)> complete, T cancelled);
    // Discovery and scans deliver devices the same way; `start` makes the native call.
    template <typename Start>
    LinkSubscription deviceStream(Start start, std::function<void(const LanDevice &)> onDevice,
        std::function<void(std::optional<QString>)> onEnd);

    std::unique_ptr<native::NativeLink> m_owned;
    native::NativeLink &m_link;
    // Pushes and downloads run until their stream ends; their handles are kept here till then.
    std::map<int, std::unique_ptr<native::StreamHandle>> m_inflight;
    int m_lastKey = 0;
    std::chrono::milliseconds m_offerLifetime;
};

} // namespace kivo::state
