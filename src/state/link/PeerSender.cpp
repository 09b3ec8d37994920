/*
 * Sends messages and files to one fixed device through the link. The message methods build their
 * bytes with the payload functions and hand them to sendPayload(), which writes a temporary file;
 * that file and ordinary ones leave through pushFile(), the one place where the address, identity
 * and pin are applied. The methods are coroutines that read the members after suspending, so the
 * sender must stay alive until its tasks finish.
 */
#include "PeerSender.h"

#include "state/link/PeerPayload.h"
#include "state/store/ChatStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace kivo::state {

// The link is held by reference and must outlive the sender; the rest is owned.
PeerSender::PeerSender(LanLink &link, LanIdentity identity, LanDevice device, QString pin)
    : m_link(link), m_identity(std::move(identity)), m_device(std::move(device)), m_pin(std::move(pin))
{ }

QCoro::Task<SendResult> PeerSender::sendPayload(QByteArray payload) const
{
    const QString path = QDir(QDir::tempPath()).filePath(ChatStore::textTransferFileName());
    {
        // Payloads carry offer tokens: the file is private from the moment it exists. A full disk often shows
        // only when the buffer is flushed at close, and a truncated payload must fail here, not reach the peer.
        QFile file(path);
        // NewOnly makes the open fail if the path already exists, so no other file is overwritten.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            co_return SendResult {u"cannot create the payload file: "_s + file.errorString(), {}};
        const bool written = file.write(payload) == payload.size() && file.flush();
        file.close();
        if (!written || file.error() != QFileDevice::NoError) {
            // The reason is copied before remove(), which can reset the file's error.
            const QString reason = file.errorString();
            file.remove();
            co_return SendResult {u"cannot write the payload file: "_s + reason, {}};
        }
    }
    // The block above has closed the file by now, so the link reads complete content. It is
    // removed only after the push has ended, whether that succeeded or not.
    const SendResult result = co_await pushFile(path);
    QFile::remove(path);
    co_return result;
}

QCoro::Task<SendResult> PeerSender::sendText(QString channel, QString text, QString item) const
{
    co_return co_await sendPayload(payload::text(channel, m_identity, text, item));
}

QCoro::Task<SendResult> PeerSender::announceChannel(QString channel) const
{
    co_return co_await sendPayload(payload::channel(channel, m_identity));
}

QCoro::Task<SendResult> PeerSender::announceFile(
    QString channel, QString name, std::int64_t size, bool burnAfterRead, QString item) const
{
    co_return co_await sendPayload(payload::file(burnAfterRead, channel, m_identity, name, size, item));
}

QCoro::Task<SendResult> PeerSender::offerFile(
    QString channel, QString name, std::int64_t size, OfferInfo offer, bool burnAfterRead, QString item) const
{
    co_return co_await sendPayload(
        payload::offer(burnAfterRead, channel, m_identity, name, size, offer.sha256, offer.id, offer.token, item));
}

QCoro::Task<SendResult> PeerSender::pushFile(QString path, PushOptions options) const
{
    // Overwrites any pin the caller put in the options.
    options.pin = m_pin;
    co_return co_await m_link.sendFile(m_device.ip, m_device.port, m_identity, path, std::move(options));
}

QCoro::Task<SendResult> PeerSender::pushAnnouncedFile(
    QString path, QString channel, bool burnAfterRead, PushOptions options) const
{
    const QFileInfo info(path);
    if (!info.isFile())
        co_return SendResult {u"the file is gone"_s};
    channel = channel.trimmed();
    // Tested after trimming, so a channel of blanks counts as none and the file goes out
    // unannounced unless it has a burn mark.
    if (!channel.isEmpty() || burnAfterRead) {
        const SendResult announced
            = co_await announceFile(channel, info.fileName(), info.size(), burnAfterRead, options.itemId);
        if (!announced.ok())
            co_return announced;
    }
    co_return co_await pushFile(path, std::move(options));
}

} // namespace kivo::state
