#pragma once

// The two ways content leaves this device, whoever asks (the composer, a drop, the headless console, a script, a
// watched folder): stored in the named channel, then handed to the outbox for every device that must receive it.
// Who that is, is decided here and nowhere else:
// - a text goes to the channel's sync targets;
// - a file goes to the channel's sync targets and to every other paired device in reach, pushed to those in reach
//   and, to those away, pushed or offered when they come back;
// - a channel announcement goes to the channel's sync targets.
// Only paired devices receive anything. Sending never changes what the window shows.

#include <QObject>
#include <QStringList>

#include <cstdint>

namespace kivo::state {

class ChatStore;
class DiscoveryController;
class OutboxController;
class PairedDevices;

class SendActions : public QObject {
    Q_OBJECT

public:
    SendActions(ChatStore &store, PairedDevices &devices, DiscoveryController &discovery, OutboxController &outbox,
        QObject *parent = nullptr);

    // The stored message id, or -1 when nothing was stored (blank text, no such channel).
    std::int64_t sendText(std::int64_t channelId, const QString &text);
    // The number of files stored: one message per path that is a file. No channel (-1) means "Transfers", made when
    // missing.
    int sendFiles(std::int64_t channelId, const QStringList &paths, bool burnAfterRead = false);
    // Tells the channel's sync targets about the channel, so that they create it too; false for an unknown channel.
    bool announceChannel(std::int64_t channelId);

private:
    QStringList pairedTargets(const QStringList &syncTargets);

    ChatStore &m_store;
    PairedDevices &m_devices;
    DiscoveryController &m_discovery;
    OutboxController &m_outbox;
};

} // namespace kivo::state
