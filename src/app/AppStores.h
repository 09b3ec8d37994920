#pragma once

// The one wiring of the application's long-lived objects: stores, the LAN link and its controllers, and the
// actions every front end calls. The windowed program, the headless program and the screen tests all build
// them here, so a connection added to the program is the one the tests run.

#include "data/AppDatabase.h"
#include "state/actions/ChannelActions.h"
#include "state/actions/DeviceActions.h"
#include "state/actions/MessageActions.h"
#include "state/actions/SendActions.h"
#include "state/automation/AuditLog.h"
#include "state/automation/AutomationReconciler.h"
#include "state/automation/FolderWatchService.h"
#include "state/automation/LocalApi.h"
#include "state/link/DiscoveryController.h"
#include "state/link/DownloadController.h"
#include "state/link/LanLink.h"
#include "state/link/OutboxController.h"
#include "state/link/PairedDevices.h"
#include "state/link/PairingController.h"
#include "state/link/TransferMonitor.h"
#include "state/link/TransferServerController.h"
#include "state/store/AppSettingsStore.h"
#include "state/store/ChatStore.h"

#include <QCoroTask>
#include <QLoggingCategory>

#include <functional>
#include <memory>

namespace kivo::app {

// Where start-up and the wiring log.
Q_DECLARE_LOGGING_CATEGORY(lcApp)

class CoalescedRefresh;

// Everything start-up opens and creates, in creation order, so that members are destroyed in the
// reverse order: the actions and controllers before the stores, the link last of all.
struct AppStores {
    AppStores();
    AppStores(AppStores &&) noexcept;
    AppStores &operator=(AppStores &&) noexcept;
    ~AppStores();

    std::unique_ptr<state::LanLink> link;
    // The one connection every store and controller below shares.
    std::unique_ptr<data::AppDatabase> database;
    std::unique_ptr<state::ChatStore> chat;
    std::unique_ptr<state::AppSettingsStore> settings;
    std::unique_ptr<state::PairedDevices> devices;
    std::unique_ptr<state::DiscoveryController> discovery;
    std::unique_ptr<state::PairingController> pairing;
    std::unique_ptr<state::TransferServerController> server;
    std::unique_ptr<state::TransferMonitor> transfers;
    std::unique_ptr<state::OutboxController> outbox;
    std::unique_ptr<state::DownloadController> downloads;
    std::unique_ptr<state::SendActions> send;
    std::unique_ptr<state::AuditLog> audit;
    std::unique_ptr<state::DeviceActions> deviceActions;
    std::unique_ptr<state::FolderWatchService> watchers;
    std::unique_ptr<state::LocalApi> api;
    std::unique_ptr<state::ChannelActions> channelActions;
    std::unique_ptr<state::MessageActions> messageActions;
    // Runs the automation interface and the watchers as the channels and rules say, while active.
    std::unique_ptr<state::AutomationReconciler> automationReconciler;
    // A new device name or avatar reaches the LAN.
    std::unique_ptr<CoalescedRefresh> identityRefresh;
};

struct StartupFolders {
    QString support; // kivo.sqlite, settings.json, device_id.txt, the link's certificate
    QString documents; // the receive folder lies in <documents>/Kivo/Received
};

// Makes the LAN link whose key pair lives in the given folder; tests hand in one over a fake native library.
using LinkFactory = std::function<std::unique_ptr<state::LanLink>(const QString &identityDir)>;

struct WiringOptions {
    LinkFactory makeLink; // empty: the real native library
    data::Clock clock = data::systemClock();
};

// Opens the stores, creates the LAN controllers and the actions, and connects them. Any failure ends the start:
// it throws, and its what() is the text the start-up error screen shows.
AppStores openStores(const StartupFolders &folders, const WiringOptions &options = {});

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
QCoro::Task<> refreshLanIdentity(state::AppSettingsStore &settings, state::DiscoveryController &discovery,
    state::TransferServerController &server, QString supportFolder);

} // namespace kivo::app
