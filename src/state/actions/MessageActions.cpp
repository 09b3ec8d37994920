/*
 * Works out what a message offers and carries out the user's choice. open() decides how a message
 * is shown: it starts a download for a file that is still only offered, returns the path for a
 * preview, or hands the file to the system. A received burn-after-read message loses its file at
 * once through finishViewing(), or after a delay when another program was given it. The three link
 * controllers may be null, and the methods that use them then report that nothing was done.
 */
#include "MessageActions.h"

#include "platform/DesktopServices.h"
#include "state/link/DownloadController.h"
#include "state/link/OutboxController.h"
#include "state/link/TransferMonitor.h"

#include <QFileInfo>
#include <QTimer>

namespace kivo::state {

namespace {

bool hasFile(MessageKind kind)
{
    return kind == MessageKind::file || kind == MessageKind::media || kind == MessageKind::voice;
}

} // namespace

// The worst state wins: one failed delivery decides at once, and otherwise one that is not yet
// delivered gives waiting. Delivered, waiting and failed together give failed; no deliveries at
// all give none.
DeliveryMark deliveryMarkOf(const QList<data::Delivery> &deliveries)
{
    if (deliveries.isEmpty())
        return DeliveryMark::none;
    bool waiting = false;
    for (const data::Delivery &delivery : deliveries) {
        if (delivery.state == data::DeliveryState::failed)
            return DeliveryMark::failed;
        waiting = waiting || delivery.state != data::DeliveryState::delivered;
    }
    return waiting ? DeliveryMark::waiting : DeliveryMark::delivered;
}

MessageActions::MessageActions(ChatStore &store, DownloadController *downloads, OutboxController *outbox,
    TransferMonitor *transfers, QObject *parent)
    : QObject(parent), m_store(store), m_downloads(downloads), m_outbox(outbox), m_transfers(transfers)
{ }

QList<data::Delivery> MessageActions::deliveries(std::int64_t id) const
{
    return m_outbox ? m_outbox->deliveries(id) : QList<data::Delivery>();
}

bool MessageActions::retryDelivery(std::int64_t deliveryId) { return m_outbox && m_outbox->retry(deliveryId); }

bool MessageActions::cancelTransfer(std::int64_t id)
{
    // The outbox marks its pushes as cancelled by the user before they stop; a download just stops.
    if (m_outbox && m_outbox->cancel(id))
        return true;
    return m_transfers && m_transfers->cancel(id);
}

// Looks at the disk on each call, so a stored path whose file has since been deleted counts as no
// path.
std::optional<QString> MessageActions::existingLocalPath(std::int64_t id) const
{
    const auto path = m_store.localPathForMessage(id);
    if (path && !path->trimmed().isEmpty() && QFileInfo(*path).isFile())
        return path;
    return std::nullopt;
}

std::optional<MessageMenu> MessageActions::menuFor(std::int64_t id) const
{
    const auto m = m_store.message(id);
    if (!m)
        return std::nullopt;
    const std::optional<QString> path = hasFile(m->kind) ? existingLocalPath(m->id) : std::nullopt;
    // The image export needs more than 80 characters: 80 do not offer it, 81 do, and an emoji
    // stored as two UTF-16 units counts once.
    return MessageMenu {
        .copy = m->kind == MessageKind::text || m->kind == MessageKind::link,
        // Counted in characters as the user sees them, not UTF-16 units.
        .exportImage = m->kind == MessageKind::text && m->body.toUcs4().size() > 80,
        .save = path.has_value(),
        .localPath = path.value_or(QString()),
        .isFavorite = m->isFavorite,
        .hasNote = m->note.has_value(),
    };
}

Opening MessageActions::open(std::int64_t id)
{
    const auto m = m_store.message(id);
    // A voice clip plays inside its bubble; texts and links have no file.
    if (!m || m->kind == MessageKind::voice)
        return {};
    const auto path = existingLocalPath(m->id);
    if (!path) {
        const auto attachment = m_store.attachmentForMessage(m->id);
        // Without a local file only a pending offer can be fetched; otherwise the default result
        // goes back.
        if (!m_downloads || !attachment || !attachment->isPendingOffer())
            return {};
        m_downloads->fetchNow(m->id);
        return {OpenAction::download, {}};
    }
    // The two previews burn nothing here, as the message is still being viewed; finishViewing()
    // does that afterwards.
    if (data::isImagePath(*path))
        return {OpenAction::image, *path};
    if (data::isTextPreviewPath(*path))
        return {OpenAction::text, *path};
    platform::openWithSystem(*path);
    // The other program still has to read the file, so its removal waits, while the message is
    // marked as read right away.
    burnAfterReading(m->id, handedOffBurnDelayMs);
    return {OpenAction::system, *path};
}

void MessageActions::finishViewing(std::int64_t id) { burnAfterReading(id, 0); }

void MessageActions::burnAfterReading(std::int64_t id, int fileDelayMs)
{
    const auto m = m_store.message(id);
    // Outgoing messages are left alone, so the sender's own file is not removed.
    if (!m || !m->burnAfterRead || m->outgoing)
        return;
    // Read before the message is marked, so the removal does not depend on what the store keeps
    // afterwards.
    const QString path = m_store.localPathForMessage(id).value_or(QString());
    m_store.markMessageRead(id);
    if (fileDelayMs == 0)
        platform::removeQuietly(path);
    else
        QTimer::singleShot(fileDelayMs, this, [path] { platform::removeQuietly(path); });
}

void MessageActions::setNote(std::int64_t id, const QString &text) { m_store.setNote(id, text); }

void MessageActions::toggleFavorite(std::int64_t id) { m_store.toggleFavorite(id); }

void MessageActions::remove(std::int64_t id)
{
    const auto m = m_store.message(id);
    if (!m)
        return;
    // Only a received message takes its file with it; the file of an outgoing one stays on disk.
    // The path is looked up through the stored message, so this must come before the delete below.
    if (!m->outgoing && hasFile(m->kind))
        if (const auto path = existingLocalPath(m->id))
            platform::removeQuietly(*path);
    m_store.deleteMessage(m->id);
}

} // namespace kivo::state
