#include "AppStores.h"

#include "state/link/DeviceIdentity.h"
#include "tasks/Tasks.h"

#include <QDir>
#include <QLoggingCategory>
#include <QSysInfo>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace kivo::app {

Q_LOGGING_CATEGORY(lcApp, "kivo.app")

AppStores::AppStores() = default;
AppStores::AppStores(AppStores &&) noexcept = default;
AppStores &AppStores::operator=(AppStores &&) noexcept = default;
AppStores::~AppStores() = default;

AppStores openStores(const StartupFolders &folders, const WiringOptions &options)
{
    AppStores stores;
    const QString linkFolder = QDir(folders.support).filePath(u"link"_s);
    stores.link = options.makeLink ? options.makeLink(linkFolder) : state::LanLink::open(linkFolder);
    // Both stores are local files opened on this thread; the database is the only one that can
    // fail, and it does so before anything else is created.
    stores.database = state::openDatabase(folders.support, options.clock);
    stores.chat = std::make_unique<state::ChatStore>(*stores.database, options.clock);
    stores.settings = state::AppSettingsStore::open(folders.support);
    stores.devices = std::make_unique<state::PairedDevices>(*stores.database);

    const state::LanIdentity identity = state::ensureLanIdentity(
        *stores.settings, folders.support, state::LanLink::defaultTransferPort(), QSysInfo::machineHostName());
    state::PairedDevices *devices = stores.devices.get();
    stores.discovery = std::make_unique<state::DiscoveryController>(*stores.link, identity, options.clock,
        [devices](const QString &fingerprint) { return devices->pairingPin(fingerprint); });
    stores.pairing = std::make_unique<state::PairingController>(*stores.devices, *stores.discovery, *stores.settings,
        *stores.link, folders.support, state::PairingController::Delay {}, options.clock);
    stores.server = state::TransferServerController::create(*stores.settings, *stores.chat, *stores.devices,
        *stores.pairing, *stores.link, QDir(folders.documents).filePath(u"Kivo/Received"_s), options.clock);
    // Paired devices keep room on this device's server while strangers crowd it, and their ids are theirs alone.
    const auto trustPairedDevices = [devices, link = stores.link.get()] {
        QStringList certificates;
        QList<std::pair<QString, QString>> identities;
        for (const data::PairedDevice &device : devices->list()) {
            if (device.certSha256 && !device.certSha256->isEmpty()) {
                certificates.append(*device.certSha256);
                identities.append({device.fingerprint, *device.certSha256});
            }
        }
        link->setTrustedPeers(certificates);
        link->setPairedIdentities(identities);
    };
    trustPairedDevices();
    QObject::connect(devices, &state::PairedDevices::changed, stores.link.get(), trustPairedDevices);
    stores.server->start();
    // Only now may peers learn of this device: they act on an announcement at once (a pair request is
    // sent once), so the receiving server must already listen. Both start on the link's one I/O thread,
    // in the order they are asked for.
    stores.discovery->start();

    stores.transfers = std::make_unique<state::TransferMonitor>();
    stores.outbox = std::make_unique<state::OutboxController>(*stores.database, *stores.chat, *stores.devices,
        *stores.discovery, *stores.link, *stores.transfers, options.clock);
    stores.downloads = std::make_unique<state::DownloadController>(
        *stores.chat, *stores.devices, *stores.discovery, *stores.link, stores.server->receiveDir(), *stores.transfers);
    // A user expects an offered file to arrive without asking: its download starts when the
    // offer is recorded (or, when the device has gone, as soon as it is back).
    QObject::connect(stores.server.get(), &state::TransferServerController::offerRecorded, stores.downloads.get(),
        &state::DownloadController::startOffer);
    // Offers left pending by an earlier run (stopped, or its download failed) are fetched as well.
    stores.downloads->resumePending();

    stores.send
        = std::make_unique<state::SendActions>(*stores.chat, *stores.devices, *stores.discovery, *stores.outbox);
    stores.audit = std::make_unique<state::AuditLog>(*stores.database);
    stores.deviceActions = std::make_unique<state::DeviceActions>(*stores.devices, *stores.audit);
    stores.watchers
        = std::make_unique<state::FolderWatchService>(*stores.database, *stores.chat, *stores.send, *stores.audit);
    stores.api = std::make_unique<state::LocalApi>(
        *stores.database, *stores.chat, *stores.send, *stores.watchers, *stores.audit, folders.support);
    stores.automationReconciler
        = std::make_unique<state::AutomationReconciler>(*stores.chat, *stores.api, *stores.watchers);
    stores.channelActions = std::make_unique<state::ChannelActions>(*stores.chat, *stores.send);
    stores.messageActions = std::make_unique<state::MessageActions>(
        *stores.chat, stores.downloads.get(), stores.outbox.get(), stores.transfers.get());

    stores.identityRefresh = std::make_unique<CoalescedRefresh>(*stores.settings,
        [settings = stores.settings.get(), discovery = stores.discovery.get(), server = stores.server.get(),
            folder = folders.support] {
            kivo::launch(
                refreshLanIdentity(*settings, *discovery, *server, folder), lcApp(), "refreshing the LAN identity");
        });
    return stores;
}

CoalescedRefresh::CoalescedRefresh(state::AppSettingsStore &settings, std::function<void()> refresh, QObject *parent)
    : QObject(parent), m_refresh(std::move(refresh))
{
    connect(&settings, &state::AppSettingsStore::changed, this, &CoalescedRefresh::schedule);
}

void CoalescedRefresh::schedule()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_scheduled = false;
        m_refresh();
    });
}

QCoro::Task<> refreshLanIdentity(state::AppSettingsStore &settings, state::DiscoveryController &discovery,
    state::TransferServerController &server, QString supportFolder)
{
    const state::LanIdentity identity = state::ensureLanIdentity(
        settings, supportFolder, state::LanLink::defaultTransferPort(), QSysInfo::machineHostName());
    co_await discovery.updateIdentity(identity);
    co_await server.updateIdentity(identity);
}

} // namespace kivo::app
