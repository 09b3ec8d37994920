#pragma once

// What a user or a script can do to a message: the rows its menu offers, opening it (in one of Kivo's
// viewers or with the system), burn after read, notes, favourites, and deleting it together with a
// received file. The window, the headless console and the automation API all come here.

#include "state/store/ChatStore.h"

#include <QObject>

#include <cstdint>
#include <optional>

namespace kivo::state {

class DownloadController;
class OutboxController;
class TransferMonitor;

// Where an outgoing message stands with the devices it is meant for, taken together.
enum class DeliveryMark {
    // Meant for no device (or sent before deliveries were recorded).
    none,
    // Some device has yet to get it, and none failed.
    waiting,
    // Every device has it.
    delivered,
    // Some device cannot get it without the user (it can be retried).
    failed,
};
DeliveryMark deliveryMarkOf(const QList<data::Delivery> &deliveries);

enum class OpenAction {
    // Nothing to open: a text, a voice clip (it plays in place) or a file not on this disk.
    none,
    image,
    text,
    // Already handed to the system's own application.
    system,
    // A file offered by another device and not fetched yet: its download has been started (or waits for the device).
    download,
};

struct Opening {
    OpenAction action = OpenAction::none;
    QString path;
};

// The rows a message's action menu offers.
struct MessageMenu {
    bool copy = false;
    bool exportImage = false;
    bool save = false;
    // The file on this disk that "save" copies; empty without one.
    QString localPath;
    bool isFavorite = false;
    bool hasNote = false;
};

class MessageActions : public QObject {
    Q_OBJECT

public:
    // How long a burn-after-read file handed to another application stays on disk, so that the application has
    // opened it before it goes; the store's sweep removes it after a quit within that time.
    static constexpr int handedOffBurnDelayMs = ChatStore::handedOffBurnDelayMs;

    // Without a download controller, offered files that are not fetched yet have nothing to open; without an outbox,
    // messages have no deliveries, and without a transfer monitor nothing moving can be stopped.
    explicit MessageActions(ChatStore &store, DownloadController *downloads = nullptr,
        OutboxController *outbox = nullptr, TransferMonitor *transfers = nullptr, QObject *parent = nullptr);

    std::optional<MessageMenu> menuFor(std::int64_t id) const;
    // What a click on the message does. For `system` the file has been handed to the system; for `image` and `text`
    // the caller shows its viewer and calls finishViewing() when it closes.
    Opening open(std::int64_t id);
    // After a viewer closed: a received burn-after-read message is marked read and its file removed.
    void finishViewing(std::int64_t id);
    void setNote(std::int64_t id, const QString &text);
    void toggleFavorite(std::int64_t id);
    // Removes a received message's file from disk (never the user's own source file), then the message.
    void remove(std::int64_t id);

    // The message's file when it exists on this disk.
    std::optional<QString> existingLocalPath(std::int64_t id) const;

    // Each device the message is meant for, in sending order, with where its delivery stands.
    QList<data::Delivery> deliveries(std::int64_t id) const;
    DeliveryMark deliveryMark(std::int64_t id) const { return deliveryMarkOf(deliveries(id)); }
    // Sends a failed delivery again; false when it had not failed.
    bool retryDelivery(std::int64_t deliveryId);
    // Stops the message's file where it is moving (pushes, or its download); false when nothing moved.
    bool cancelTransfer(std::int64_t id);

private:
    void burnAfterReading(std::int64_t id, int fileDelayMs);

    ChatStore &m_store;
    DownloadController *m_downloads;
    OutboxController *m_outbox;
    TransferMonitor *m_transfers;
};

} // namespace kivo::state
