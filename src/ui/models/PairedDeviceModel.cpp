/*
 * Lists the paired devices and, when built with discovery and pairing, adds what those two know.
 * rows() first maps the fingerprints of nearby devices to live names, then turns each paired
 * record into a row with its online state, pairing need and display name. A change signal from any
 * connected source leads to reload(), which applies the difference by device id. With the short
 * constructor both pointers stay null and rows() skips the lookups behind them.
 */
#include "PairedDeviceModel.h"

#include "state/link/DiscoveryController.h"
#include "state/link/PairedDevices.h"
#include "state/link/PairingController.h"

#include <QHash>

namespace kivo::ui {

using data::PairedDevice;

// rows() already runs here and tests both pointers, so they must stay declared before m_rows to
// have their null defaults by then.
PairedDeviceModel::PairedDeviceModel(state::PairedDevices &devices, QObject *parent)
    : DeviceListModel(parent), m_devices(devices), m_rows(rows())
{
    connect(&m_devices, &state::PairedDevices::changed, this, &PairedDeviceModel::reload);
}

// The same declaration order matters here: the pointers must be set before rows() reads them, or
// the first rows would miss the live data.
PairedDeviceModel::PairedDeviceModel(state::PairedDevices &devices, state::DiscoveryController &discovery,
    state::PairingController &pairing, QObject *parent)
    : DeviceListModel(parent), m_devices(devices), m_discovery(&discovery), m_pairing(&pairing), m_rows(rows())
{
    connect(&m_devices, &state::PairedDevices::changed, this, &PairedDeviceModel::reload);
    connect(m_discovery, &state::DiscoveryController::changed, this, &PairedDeviceModel::reload);
    connect(m_pairing, &state::PairingController::changed, this, &PairedDeviceModel::reload);
}

const RoleTable<PairedDeviceModel::Row> &PairedDeviceModel::table()
{
    static const RoleTable<Row> roles {
        {DeviceIdRole, "deviceId", [](const Row &r) { return QVariant(double(r.device.id)); }},
        {NameRole, "name", [](const Row &r) { return QVariant(r.device.name); }},
        {FingerprintRole, "fingerprint", [](const Row &r) { return QVariant(r.device.fingerprint); }},
        {TrustedRole, "trusted", [](const Row &r) { return QVariant(r.device.trusted); }},
        {SyncEnabledRole, "syncEnabled", [](const Row &r) { return QVariant(r.device.syncEnabled); }},
        {OnlineRole, "online", [](const Row &r) { return QVariant(r.online); }},
        {DisplayNameRole, "displayName", [](const Row &r) { return QVariant(r.displayName); }},
        {NeedsPairingRole, "needsPairing", [](const Row &r) { return QVariant(r.needsPairing); }},
    };
    return roles;
}

std::vector<PairedDeviceModel::Row> PairedDeviceModel::rows()
{
    // A paired device is online while discovery lists it; its live name is the one the nearby list shows.
    QHash<QString, QString> liveNames;
    if (m_discovery) {
        for (const state::LanDevice &device : m_discovery->devices())
            liveNames.insert(device.fingerprint, nearbyDeviceName(device, genericNames()));
    }
    std::vector<Row> next;
    for (const PairedDevice &device : m_devices.list()) {
        const auto live = liveNames.constFind(device.fingerprint);
        const bool online = live != liveNames.cend();
        // Row is filled by position, and online and needsPairing are neighbouring bools, so
        // swapping them would still compile. For the name, a stored "Desk" with holder "Pixel"
        // stays "Desk", while a stored "Pixel" with holder "Pixel" gives way to the live name when
        // the device is online.
        next.push_back({device, online, m_pairing && m_pairing->needsPairingAgain(device.fingerprint),
            pairedDeviceName(device, online ? std::optional(*live) : std::nullopt, genericNames())});
    }
    return next;
}

int PairedDeviceModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QHash<int, QByteArray> PairedDeviceModel::roleNames() const { return table().roleNames(); }

QVariant PairedDeviceModel::data(const QModelIndex &index, int role) const
{
    return rowData(m_rows, index, role, table());
}

// Counted from the rows on each call. Switching trust or sync changes no row count, so it is
// announced by dataChanged and not by countChanged.
int PairedDeviceModel::trustedSyncCount() const
{
    return int(std::count_if(
        m_rows.cbegin(), m_rows.cend(), [](const Row &r) { return r.device.trusted && r.device.syncEnabled; }));
}

void PairedDeviceModel::reload()
{
    // Keyed by id and not by fingerprint, so a record whose name or fingerprint changes is updated
    // in its row rather than removed and inserted.
    applyRows(
        m_rows, rows(), [](const Row &r) { return r.device.id; }, table());
}

} // namespace kivo::ui
