/*
 * Offers the push of payloads and announced files as free functions that take the link, identity,
 * address and pin on each call. Announcements and offers are built as JSON, then go through
 * sendSentinelPayload(), which writes a temporary file, awaits its push and deletes it. Arguments
 * are taken by value because the coroutines use them after suspending; the link is a reference and
 * must outlive the task.
 */
#include "SentinelTransport.h"

#include "state/link/PeerPayload.h"
#include "state/store/ChatStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace kivo::state {

QCoro::Task<SendResult> sendSentinelPayload(
    LanLink &link, QByteArray payload, LanIdentity identity, QString host, std::uint16_t port, QString pin)
{
    const QString path = QDir(QDir::tempPath()).filePath(ChatStore::textTransferFileName());
    {
        // Payloads carry offer tokens: the file is private from the moment it exists. A full disk often shows
        // only when the buffer is flushed at close, and a truncated payload must fail here, not reach the peer.
        QFile file(path);
        // An existing file at this path makes the open fail instead of being overwritten, and the
        // push is not attempted.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            co_return SendResult {u"cannot create the payload file: "_s + file.errorString(), {}};
        const bool written = file.write(payload) == payload.size() && file.flush();
        file.close();
        if (!written || file.error() != QFileDevice::NoError) {
            // Read before remove(), which can reset the error.
            const QString reason = file.errorString();
            file.remove();
            co_return SendResult {u"cannot write the payload file: "_s + reason, {}};
        }
    }
    // The file must stay in place until the push ends; it is then deleted whatever the result.
    const SendResult result = co_await link.sendFile(host, port, identity, path, pin);
    QFile::remove(path);
    co_return result;
}

QCoro::Task<SendResult> sendFileAnnounce(LanLink &link, bool burnAfterRead, QString channel, LanIdentity identity,
    QString host, QString name, std::uint16_t port, std::int64_t size, QString pin)
{
    const QByteArray announcement = payload::file(burnAfterRead, channel, identity, name, size);
    co_return co_await sendSentinelPayload(link, announcement, identity, host, port, pin);
}

// Id, sha256 and token are all strings and stand in a different order here than in
// payload::offer(), so the compiler would not notice a swap.
QCoro::Task<SendResult> sendFileOffer(LanLink &link, bool burnAfterRead, QString channel, QString id,
    LanIdentity identity, QString host, QString name, std::uint16_t port, QString sha256, std::int64_t size,
    QString token, QString pin)
{
    const QByteArray offer = payload::offer(burnAfterRead, channel, identity, name, size, sha256, id, token);
    co_return co_await sendSentinelPayload(link, offer, identity, host, port, pin);
}

QCoro::Task<SendResult> pushAnnouncedFile(LanLink &link, LanIdentity identity, LanDevice device, QString path,
    QString channelName, bool burnAfterRead, QString pin)
{
    const QFileInfo info(path);
    // Also refuses a folder, before anything is announced to the peer.
    if (!info.isFile())
        co_return SendResult {QStringLiteral("the file is gone")};
    const QString channel = channelName.trimmed();
    // A channel of blanks is empty after trimming; without a burn mark the file then goes out with
    // no announcement.
    if (!channel.isEmpty() || burnAfterRead) {
        const SendResult announced = co_await sendFileAnnounce(
            link, burnAfterRead, channel, identity, device.ip, info.fileName(), device.port, info.size(), pin);
        if (!announced.ok())
            co_return announced;
    }
    co_return co_await link.sendFile(device.ip, device.port, identity, path, pin);
}

} // namespace kivo::state
