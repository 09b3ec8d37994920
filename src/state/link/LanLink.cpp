/*
 * Carries calls to the native link library and brings its answers back to Qt: arguments become
 * standard types on the way in, and results are converted and queued to this object's thread by
 * post. One-shot calls use makeResult, which pairs an awaitable with the function that completes
 * it. Streams return a LinkSubscription that shares an alive flag with their queued events, so
 * clearing the flag silences them. Pushes and downloads are streams that end in one result: track
 * keeps their handles in m_inflight under a running key until the stream ends or a TransferCancel
 * stops it, and whichever comes first decides the result.
 */
#include "LanLink.h"

#include "tasks/Tasks.h"

#include <kivo/native/NativeLink.h>

#include <QMetaObject>

namespace kivo::state {

Q_LOGGING_CATEGORY(lcLink, "kivo.link")

namespace {

QString fromStd(const std::string &text) { return QString::fromStdString(text); }

std::optional<QString> fromStd(const std::optional<std::string> &text)
{
    return text ? std::optional(QString::fromStdString(*text)) : std::nullopt;
}

std::optional<std::string> toStd(const std::optional<QString> &text)
{
    return text ? std::optional(text->toStdString()) : std::nullopt;
}

// Fields are filled by position, here and in the two fromNative converters below. A field added in
// the middle of either side's struct shifts the later ones, and two neighbours of the same type
// can swap without a compile error.
native::LanIdentity toNative(const LanIdentity &identity)
{
    return {identity.alias.toStdString(), identity.fingerprint.toStdString(), toStd(identity.deviceModel),
        identity.port, identity.https};
}

LanDevice fromNative(const native::LanDevice &d)
{
    return {fromStd(d.ip), fromStd(d.alias), fromStd(d.version), d.port, d.https, fromStd(d.fingerprint),
        fromStd(d.deviceModel), fromStd(d.deviceType), d.reserved};
}

ReceivedFile fromNative(const native::ReceivedFile &f)
{
    return {fromStd(f.savedPath), fromStd(f.fileName), f.size, fromStd(f.detail), fromStd(f.peerCertSha256),
        fromStd(f.itemId)};
}

// Goes through UTF-16 rather than a narrow string, because on Windows a narrow string would be
// read in the process's code page and names outside it would be mangled.
std::filesystem::path toPath(const QString &path) { return std::filesystem::path(path.toStdU16String()); }

} // namespace

// --- LinkSubscription ---

LinkSubscription::LinkSubscription(std::unique_ptr<native::StreamHandle> &&handle, std::shared_ptr<bool> alive)
    : m_handle(std::move(handle)), m_alive(std::move(alive))
{ }

LinkSubscription::LinkSubscription() = default;
// Moving leaves both pointers of the source null, so destroying the moved-from object cancels
// nothing.
LinkSubscription::LinkSubscription(LinkSubscription &&) noexcept = default;

LinkSubscription &LinkSubscription::operator=(LinkSubscription &&other) noexcept
{
    if (this != &other) {
        // The stream held until now has to be stopped before its flag is replaced. Overwriting the
        // pointer alone would leave the flag true for events already queued, and they would still
        // be delivered.
        cancel();
        m_handle = std::move(other.m_handle);
        m_alive = std::move(other.m_alive);
    }
    return *this;
}

LinkSubscription::~LinkSubscription() { cancel(); }

void LinkSubscription::cancel()
{
    // Events already posted to the main thread check this flag, so none runs after cancel().
    if (m_alive)
        *m_alive = false;
    // Null in a default-constructed or moved-from subscription, for which cancelling does nothing.
    if (m_handle)
        m_handle->cancel();
}

// Also turns false when the stream ends by itself, because the end handler clears the shared flag
// before it calls onEnd.
bool LinkSubscription::active() const { return m_alive && *m_alive && m_handle && m_handle->active(); }

// --- TransferCancel ---

void TransferCancel::cancel()
{
    if (m_cancelled)
        return;
    // Set even when no stop function is registered yet: track looks at it once the transfer has
    // its handle and stops it there.
    m_cancelled = true;
    // Moved out before it runs, because stopping completes the transfer and can resume its
    // awaiting coroutine at once. That coroutine may drop its reference to this object, and the
    // function being run must not be destroyed with it.
    if (auto stop = std::exchange(m_stop, nullptr))
        stop();
}

// --- LanLink ---

LanLink::LanLink(native::NativeLink &link, QObject *parent)
    : QObject(parent),
      m_link(link),
      m_offerLifetime(std::chrono::duration_cast<std::chrono::milliseconds>(native::LinkConfig {}.offerLifetime))
{ }

// Defined here because the header only declares the native types its pointers own. Members go in
// reverse order of declaration, so the handles in m_inflight are destroyed before the library
// object in m_owned.
LanLink::~LanLink() = default;

std::unique_ptr<LanLink> LanLink::open(const QString &identityDir)
{
    native::LinkConfig config;
    config.identityDir = toPath(identityDir);
    // Lets a test of several devices see offers expire within minutes rather than a week.
    bool valid = false;
    // An unset or non-numeric variable leaves valid false, and zero or a negative number is
    // ignored too, so the library's default stands. A value of 600 makes offers last ten minutes.
    const int lifetimeSeconds = qEnvironmentVariableIntValue("KIVO_OFFER_LIFETIME", &valid);
    if (valid && lifetimeSeconds > 0)
        config.offerLifetime = std::chrono::seconds(lifetimeSeconds);
    std::unique_ptr<native::NativeLink> owned = native::initApp(config);
    // The new object holds a reference to the library object. Moving the owning pointer into it
    // afterwards does not move what it points to, so the reference stays good.
    auto link = std::make_unique<LanLink>(*owned);
    link->m_owned = std::move(owned);
    // The constructor could only take the default lifetime, so the one actually configured
    // replaces it. OutboxController works out from it how long an offer may be reused.
    link->m_offerLifetime = std::chrono::duration_cast<std::chrono::milliseconds>(config.offerLifetime);
    return link;
}

// Asks the library's own naming function instead of imitating it.
QString LanLink::receivedFileName(const QString &sentName)
{
    return QString::fromStdString(native::safeBaseName(sentName.toStdString()));
}

std::uint16_t LanLink::defaultTransferPort() { return native::defaultTransferPort(); }

QString LanLink::certificateSha256() const { return fromStd(m_link.certificateSha256()); }

template <typename Fn> void LanLink::post(const std::shared_ptr<bool> &alive, Fn &&fn)
{
    // Queued even when called from the main thread, so a callback never runs inside the call that
    // started the operation. The flag is read when the event runs, not when it is posted, which
    // lets a cancel in between still stop it. Events still queued when this object is destroyed
    // are discarded by Qt.
    QMetaObject::invokeMethod(
        this,
        [alive, fn = std::forward<Fn>(fn)]() mutable {
            if (*alive)
                fn();
        },
        Qt::QueuedConnection);
}

// Returns the two ends of one shared state: the awaitable for the caller and the function that
// fills it. The state outlives whichever end is dropped first, so completing a result nobody kept
// does no harm.
template <typename T> std::pair<LinkResult<T>, std::function<void(T)>> LanLink::makeResult()
{
    auto state = std::make_shared<typename LinkResult<T>::State>();
    auto complete = [state](T value) {
        // The first value wins. A transfer can be cancelled while its end event is already queued;
        // the cancel has then given the result, and the late event must not overwrite it or resume
        // the coroutine again.
        if (state->value)
            return;
        state->value = std::move(value);
        // Without a waiter the value stays in the state, and await_ready lets a later co_await
        // take it without suspending. The handle is cleared before resuming because a coroutine
        // handle may be resumed once per suspension.
        const auto waiter = std::exchange(state->waiter, nullptr);
        if (!waiter)
            return;
        // The QPointer has become null although a context was bound, so the awaiting object is
        // gone. A result that was never bound has a null context too, which is why the separate
        // flag is needed.
        if (state->bound && !state->context) {
            qCDebug(lcLink, "a result arrived after the object awaiting it was destroyed; it is dropped");
            detail::abandon(waiter);
            return;
        }
        waiter.resume();
    };
    return {LinkResult<T>(state), complete};
}

LinkResult<std::optional<QString>> LanLink::announcePresence(const LanIdentity &identity)
{
    auto [result, complete] = makeResult<std::optional<QString>>();
    // Nothing clears this flag, since a one-shot call has no subscription to cancel; it is there
    // because post asks for one.
    auto alive = std::make_shared<bool>(true);
    m_link.announcePresence(toNative(identity), [this, alive, complete](std::optional<std::string> error) {
        post(alive, [complete, error = fromStd(error)] { complete(error); });
    });
    return result;
}

template <typename Start>
LinkSubscription LanLink::deviceStream(
    Start start, std::function<void(const LanDevice &)> onDevice, std::function<void(std::optional<QString>)> onEnd)
{
    // Made before the native call so that its callbacks and the returned subscription share the
    // same flag.
    auto alive = std::make_shared<bool>(true);
    auto handle = start(
        [this, alive, onDevice](const native::LanDevice &device) {
            post(alive, [onDevice, device = fromNative(device)] { onDevice(device); });
        },
        [this, alive, onEnd](std::optional<std::string> error) {
            // The flag is cleared inside the posted event rather than on the library's thread.
            // Devices queued before the end are therefore still delivered, and onEnd already sees
            // the subscription as inactive.
            post(alive, [alive, onEnd, error = fromStd(error)] {
                *alive = false;
                onEnd(error);
            });
        });
    return {std::make_unique<native::StreamHandle>(std::move(handle)), alive};
}

LinkSubscription LanLink::startDiscovery(const LanIdentity &identity, std::function<void(const LanDevice &)> onDevice,
    std::function<void(std::optional<QString>)> onEnd)
{
    // The identity is converted once and captured by value, so the caller's object need not
    // outlive this call.
    return deviceStream(
        [this, id = toNative(identity)](auto onNative, auto onNativeEnd) {
            return m_link.startDiscovery(id, std::move(onNative), std::move(onNativeEnd));
        },
        std::move(onDevice), std::move(onEnd));
}

LinkSubscription LanLink::scanSubnet(const LanIdentity &identity, std::function<void(const LanDevice &)> onDevice,
    std::function<void(std::optional<QString>)> onEnd)
{
    return deviceStream(
        [this, id = toNative(identity)](auto onNative, auto onNativeEnd) {
            return m_link.scanSubnet(id, std::move(onNative), std::move(onNativeEnd));
        },
        std::move(onDevice), std::move(onEnd));
}

LinkSubscription LanLink::startServer(const QString &alias, const QString &fingerprint, std::uint16_t port,
    const QString &saveDir, std::function<void(const ReceivedFile &, FileReceipt)> onFile,
    std::function<void(std::optional<QString>)> onEnd)
{
    auto alive = std::make_shared<bool>(true);
    auto handle = m_link.startServer(
        alias.toStdString(), "2.1", std::string("windows"), fingerprint.toStdString(), port, toPath(saveDir),
        [this, alive, onFile](const native::ReceivedFile &file, native::FileReceipt receipt) {
            // A file that never reaches the main thread (the server was stopped meanwhile) is not confirmed: its
            // sender tries again.
            post(alive, [onFile, file = fromNative(file), receipt = std::move(receipt)] {
                // Wraps the native receipt so that the handler can answer later with a Qt string.
                // No error is passed on as no error, which confirms the file to its sender.
                onFile(file, [receipt](std::optional<QString> error) {
                    receipt(error ? std::optional(error->toStdString()) : std::nullopt);
                });
            });
        },
        [this, alive, onEnd](std::optional<std::string> error) {
            post(alive, [alive, onEnd, error = fromStd(error)] {
                *alive = false;
                onEnd(error);
            });
        });
    return {std::make_unique<native::StreamHandle>(std::move(handle)), alive};
}

template <typename T>
void LanLink::track(int key, native::StreamHandle handle, const std::shared_ptr<TransferCancel> &cancel,
    std::function<void(T)> complete, T cancelled)
{
    // The end event that erases this entry is posted, so it cannot run before the entry has been
    // stored, however quickly the transfer finishes.
    m_inflight[key] = std::make_unique<native::StreamHandle>(std::move(handle));
    if (!cancel)
        return;
    // A cancelled stream calls nothing back any more, so its result is given here.
    auto stop = [this, key, complete, cancelled = std::move(cancelled)] {
        // A missing key means the stream has already ended and given its result, so a late cancel
        // changes nothing. Keys count up and are not reused, so it cannot hit another transfer.
        const auto running = m_inflight.find(key);
        if (running == m_inflight.end())
            return;
        running->second->cancel();
        m_inflight.erase(running);
        // Comes last because it may resume the awaiting coroutine at once, and that coroutine may
        // start another transfer and change m_inflight.
        complete(cancelled);
    };
    // Cancelled before the transfer had a handle. The result is then complete before the caller
    // awaits it, and the co_await returns without suspending.
    if (cancel->cancelled())
        stop();
    else
        cancel->m_stop = std::move(stop);
}

LinkResult<SendResult> LanLink::sendFile(
    const QString &host, std::uint16_t port, const LanIdentity &from, const QString &filePath, PushOptions options)
{
    auto [result, complete] = makeResult<SendResult>();
    auto alive = std::make_shared<bool>(true);
    const int key = ++m_lastKey;
    // Filled by the event callback and read when the stream ends, so both callbacks share them
    // through pointers.
    auto firstError = std::make_shared<std::optional<std::string>>();
    auto peer = std::make_shared<std::string>();
    native::StreamHandle handle = m_link.sendFile(
        host.toStdString(), port, from.alias.toStdString(), from.fingerprint.toStdString(), toPath(filePath),
        [this, alive, firstError, peer, onProgress = options.onProgress](const native::SendEvent &event) {
            if (!event.peerCertSha256.empty())
                *peer = event.peerCertSha256;
            if (event.done && event.error && !*firstError)
                *firstError = event.error;
            if (onProgress && !event.done)
                post(
                    alive, [onProgress, sent = event.sentBytes, total = event.totalBytes] { onProgress(sent, total); });
        },
        [this, alive, complete, firstError, peer, key](std::optional<std::string> error) {
            // An error reported by an event takes precedence over the one the stream closes with.
            // If an event says "refused" and the stream then ends with "closed", the caller gets
            // "refused".
            const auto reported = *firstError ? *firstError : error;
            post(alive, [this, complete, reported, peer, key] {
                // Erased before completing, so a coroutine resumed by the result no longer finds
                // this transfer among the running ones.
                m_inflight.erase(key);
                complete(SendResult {fromStd(reported), fromStd(*peer)});
            });
        },
        native::PushOptions {native::PeerPin {options.pin.toStdString()}, options.itemId.toStdString()});
    track<SendResult>(key, std::move(handle), options.cancel, complete, SendResult {QStringLiteral("cancelled"), {}});
    return result;
}

LinkResult<OfferResult> LanLink::prepareOffer(const QString &filePath)
{
    auto [result, complete] = makeResult<OfferResult>();
    auto alive = std::make_shared<bool>(true);
    m_link.prepareOffer(toPath(filePath),
        [this, alive, complete](std::optional<native::OfferInfo> offer, std::optional<std::string> error) {
            OfferResult converted;
            // Either an offer or an error is set, never both; a failure without a reason gets a
            // general text, so callers can rely on one of the two being there.
            if (offer)
                converted.offer = OfferInfo {fromStd(offer->id), fromStd(offer->token), fromStd(offer->detail),
                    offer->size, fromStd(offer->sha256)};
            else
                converted.error = error ? fromStd(*error) : QStringLiteral("the file cannot be offered");
            post(alive, [complete, converted] { complete(converted); });
        });
    return result;
}

void LanLink::setServerAlias(const QString &alias) { m_link.setServerAlias(alias.toStdString()); }

void LanLink::setTrustedPeers(const QStringList &certSha256)
{
    std::vector<std::string> certs;
    certs.reserve(std::size_t(certSha256.size()));
    for (const QString &cert : certSha256)
        certs.push_back(cert.toStdString());
    m_link.setTrustedPeers(std::move(certs));
}

void LanLink::setPairedIdentities(const QList<std::pair<QString, QString>> &fingerprintAndCert)
{
    std::vector<std::pair<std::string, std::string>> paired;
    paired.reserve(std::size_t(fingerprintAndCert.size()));
    for (const auto &[fingerprint, cert] : fingerprintAndCert)
        paired.emplace_back(fingerprint.toStdString(), cert.toStdString());
    m_link.setPairedIdentities(std::move(paired));
}

LinkResult<ProbeResult> LanLink::probePeer(const QString &host, std::uint16_t port, const QString &pin)
{
    auto [result, complete] = makeResult<ProbeResult>();
    auto alive = std::make_shared<bool>(true);
    m_link.probePeer(host.toStdString(), port, native::PeerPin {pin.toStdString()},
        [this, alive, complete](std::optional<native::LanDevice> device, std::optional<std::string> error) {
            ProbeResult converted;
            if (device)
                converted.device = fromNative(*device);
            else
                converted.error = error ? fromStd(*error) : QStringLiteral("no answer");
            post(alive, [complete, converted] { complete(converted); });
        });
    return result;
}

LinkResult<DownloadResult> LanLink::downloadFile(const QString &host, std::uint16_t port, const QString &id,
    const QString &token, std::uint64_t size, const QString &sha256, const QString &savePath,
    TransferProgress onProgress, const QString &pin, std::shared_ptr<TransferCancel> cancel)
{
    auto [result, complete] = makeResult<DownloadResult>();
    auto alive = std::make_shared<bool>(true);
    const int key = ++m_lastKey;
    // Collected over the stream's events and handed over whole at its end. The certificate digest
    // can arrive in an earlier event than the outcome, so it is kept as soon as it is seen.
    auto outcome = std::make_shared<DownloadResult>();
    native::StreamHandle handle = m_link.downloadFile(
        host.toStdString(), port, id.toStdString(), token.toStdString(), size, sha256.toStdString(), toPath(savePath),
        [this, alive, outcome, onProgress](const native::DownloadEvent &event) {
            if (!event.peerCertSha256.empty())
                outcome->peerCertSha256 = fromStd(event.peerCertSha256);
            if (event.done) {
                outcome->error = fromStd(event.error);
                outcome->savedPath = fromStd(event.savedPath);
                outcome->offerGone = event.offerGone;
            }
            if (onProgress && !event.done)
                post(alive, [onProgress, received = event.receivedBytes, total = event.totalBytes] {
                    onProgress(received, total);
                });
        },
        [this, alive, complete, outcome, key](std::optional<std::string> error) {
            // The stream's closing error only fills a gap: one already reported by the final event
            // is more specific and stays.
            if (error && !outcome->error)
                outcome->error = fromStd(*error);
            post(alive, [this, complete, outcome, key] {
                m_inflight.erase(key);
                complete(*outcome);
            });
        },
        native::PeerPin {pin.toStdString()});
    // Apart from the error, a cancelled download has the defaults: no saved path and offerGone
    // false, so it is not mistaken for an offer that no longer exists.
    DownloadResult cancelled;
    cancelled.error = QStringLiteral("cancelled");
    track<DownloadResult>(key, std::move(handle), cancel, complete, cancelled);
    return result;
}

} // namespace kivo::state
