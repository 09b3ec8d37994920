#pragma once

#include "state/store/AppSettingsStore.h"
#include "state/store/ChatStore.h"
#include "state/link/DiscoveryController.h"
#include "state/link/DownloadController.h"
#include "state/link/OutboxController.h"
#include "state/link/PairingController.h"
#include "state/actions/SendActions.h"
#include "state/link/TransferServerController.h"
#include "state/link/LanLink.h"

#include <QCoroTask>

#include <functional>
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

// Coalesces bursts of settings changes into one refresh after the current event.
class CoalescedRefresh : public QObject {
    Q_OBJECT

public:
    CoalescedRefresh(state::AppSettingsStore &settings, std::function<void()> refresh, QObject *parent = nullptr);

private:
    void schedule();

    std::function<void()> m_refresh;
    bool m_scheduled = false;
};

// Obtains the identity again after settings changed and hands it to discovery and the receiving
// server, so that a new device name or avatar reaches the LAN.
QCoro::Task<> refreshLanIdentity(AppStores &stores, QString supportFolder);

} // namespace kivo::app
