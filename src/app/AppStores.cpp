#include "AppStores.h"

#include "state/Tasks.h"
#include "state/store/DeviceIdentity.h"
#include "state/store/GlassConfig.h"

#include <QDir>
#include <QLoggingCategory>
#include <QSysInfo>
#include <QTimer>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcApp, "kivo.app")

namespace kivo::app {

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
    stores.chat = state::ChatStore::open(folders.support, options.clock);
    stores.settings = state::AppSettingsStore::open(folders.support);
    if (const auto reduce = stores.settings->settings().reduceEffects)
        state::GlassConfig::instance().setReduceEffects(*reduce);

    const state::LanIdentity identity = state::ensureLanIdentity(
        *stores.settings, folders.support, state::LanLink::defaultTransferPort(), QSysInfo::machineHostName());
    state::ChatStore *chat = stores.chat.get();
    stores.discovery = std::make_unique<state::DiscoveryController>(*stores.link, identity, options.clock,
        [chat](const QString &fingerprint) { return chat->pairingPin(fingerprint); });
    stores.pairing = std::make_unique<state::PairingController>(*stores.chat, *stores.discovery, *stores.settings,
        *stores.link, folders.support, state::PairingController::Delay {}, options.clock);
    stores.server = state::TransferServerController::create(*stores.settings, *stores.chat, *stores.pairing,
        *stores.link, QDir(folders.documents).filePath(u"Kivo/Received"_s));
    // Paired devices keep room on this device's server while strangers crowd it, and their ids are theirs alone.
    const auto trustPairedDevices = [chat, link = stores.link.get()] {
        QStringList certificates;
        QList<std::pair<QString, QString>> identities;
        for (const data::PairedDevice &device : chat->pairedDevices()) {
            if (device.certSha256 && !device.certSha256->isEmpty()) {
                certificates.append(*device.certSha256);
                identities.append({device.fingerprint, *device.certSha256});
            }
        }
        link->setTrustedPeers(certificates);
        link->setPairedIdentities(identities);
    };
    trustPairedDevices();
    QObject::connect(chat, &state::ChatStore::devicesChanged, stores.link.get(), trustPairedDevices);
    stores.server->start();
    // Only now may peers learn of this device: they act on an announcement at once (a pair request is
    // sent once), so the receiving server must already listen. Both start on the link's one I/O thread,
    // in the order they are asked for.
    stores.discovery->start();

    stores.outbox = std::make_unique<state::OutboxController>(
        *stores.discovery, *stores.link,
        [chat](const QString &fingerprint) { return chat->pinnedCertificate(fingerprint); }, options.clock);
    stores.downloads = std::make_unique<state::DownloadController>(
        *stores.chat, *stores.discovery, *stores.link, stores.server->receiveDir());
    // A user expects an offered file to arrive without asking: its download starts when the
    // offer is recorded (or, when the device has gone, as soon as it is back).
    QObject::connect(stores.server.get(), &state::TransferServerController::offerRecorded, stores.downloads.get(),
        &state::DownloadController::startOffer);
    // Offers left pending by an earlier run (stopped, or its download failed) are fetched as well.
    stores.downloads->resumePending();

    stores.send = std::make_unique<state::SendActions>(*stores.chat, *stores.discovery, *stores.outbox, *stores.link);
    stores.automation = std::make_unique<state::AutomationController>(
        *stores.chat, *stores.discovery, *stores.link, *stores.send, folders.support);
    stores.automationReconciler = std::make_unique<state::AutomationReconciler>(*stores.chat, *stores.automation);
    stores.channelActions = std::make_unique<state::ChannelActions>(*stores.chat, *stores.outbox);
    stores.messageActions = std::make_unique<state::MessageActions>(*stores.chat, stores.downloads.get());

    stores.identityRefresh = std::make_unique<CoalescedRefresh>(*stores.settings,
        [settings = stores.settings.get(), discovery = stores.discovery.get(), server = stores.server.get(),
            folder = folders.support] {
            state::launch(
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
