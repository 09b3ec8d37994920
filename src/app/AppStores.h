#pragma once

#include "state/AppSettingsStore.h"
#include "state/ChatStore.h"
#include "state/DiscoveryController.h"
#include "state/DownloadController.h"
#include "state/OutboxController.h"
#include "state/PairingController.h"
#include "state/SendActions.h"
#include "state/TransferServerController.h"
#include "state/link/LanLink.h"

#include <QCoroTask>

#include <memory>

namespace kivo::app {

// Everything the start-up opens and creates, in creation order; owned by the application root
// for the life of the process.
struct AppStores {
    std::unique_ptr<state::LanLink> link;
    std::unique_ptr<state::ChatStore> chat;
    std::unique_ptr<state::AppSettingsStore> settings;
    std::unique_ptr<state::DiscoveryController> discovery;
    std::unique_ptr<state::PairingController> pairing;
    std::unique_ptr<state::TransferServerController> server;
    std::unique_ptr<state::OutboxController> outbox;
    std::unique_ptr<state::DownloadController> downloads;
    std::unique_ptr<state::SendActions> send;
};

struct StartupFolders {
    QString support; // kivo.sqlite, settings.json, device_id.txt, the link's certificate
    QString documents; // the receive folder lies in <documents>/Kivo/Received
};

// Opens the stores and creates the LAN controllers. Any failure ends the start: the task throws,
// and its what() is the text the start-up error screen shows.
QCoro::Task<AppStores> openStores(StartupFolders folders);

// Coalesces bursts of settings changes into one identity refresh after the current event, so
// that a new device name or avatar reaches discovery and the receiving server.
class LanIdentityRefresher : public QObject {
    Q_OBJECT

public:
    LanIdentityRefresher(AppStores &stores, QString supportFolder, QObject *parent = nullptr);

private:
    void schedule();
    QCoro::Task<> refresh();

    AppStores &m_stores;
    QString m_supportFolder;
    bool m_scheduled = false;
};

} // namespace kivo::app
