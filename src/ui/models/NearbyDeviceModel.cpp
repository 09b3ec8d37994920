/*
 * Joins three sources into one row per entry in discovery's list: discovery gives the device, the
 * paired list tells whether its fingerprint is known, and pairing tells whether it must pair
 * again. A change in any of them, or in the generic names, rebuilds the rows, and reload()
 * announces only the difference. One role table drives data(), the role names and the change
 * detection.
 */
#include "NearbyDeviceModel.h"

#include "state/link/DiscoveryController.h"
#include "state/link/PairedDevices.h"
#include "state/link/PairingController.h"

#include <QSet>

namespace kivo::ui {

// rows() runs in the initializer list and reads the three references, so m_rows must stay declared
// after them.
NearbyDeviceModel::NearbyDeviceModel(state::DiscoveryController &discovery, state::PairedDevices &devices,
    state::PairingController &pairing, QObject *parent)
    : DeviceListModel(parent), m_discovery(discovery), m_devices(devices), m_pairing(pairing), m_rows(rows())
{
    connect(&m_discovery, &state::DiscoveryController::changed, this, &NearbyDeviceModel::reload);
    connect(&m_devices, &state::PairedDevices::changed, this, &NearbyDeviceModel::reload);
    connect(&m_pairing, &state::PairingController::changed, this, &NearbyDeviceModel::reload);
}

// Built on first use and shared by all models of this class. A role missing here has no name for
// delegates, and data() returns an empty value for it.
const RoleTable<NearbyDeviceModel::Row> &NearbyDeviceModel::table()
{
    static const RoleTable<Row> roles {
        {FingerprintRole, "fingerprint", [](const Row &r) { return QVariant(r.device.fingerprint); }},
        {IpRole, "ip", [](const Row &r) { return QVariant(r.device.ip); }},
        {PortRole, "port", [](const Row &r) { return QVariant(int(r.device.port)); }},
        {AliasRole, "alias", [](const Row &r) { return QVariant(r.device.alias); }},
        {DeviceTypeRole, "deviceType", [](const Row &r) { return QVariant(r.device.deviceType.value_or(QString())); }},
        {DisplayNameRole, "displayName", [](const Row &r) { return QVariant(r.displayName); }},
        {AddressLineRole, "addressLine", [](const Row &r) { return QVariant(r.addressLine); }},
        {PairedRole, "paired", [](const Row &r) { return QVariant(r.paired); }},
        {NeedsPairingRole, "needsPairing", [](const Row &r) { return QVariant(r.needsPairing); }},
    };
    return roles;
}

std::vector<NearbyDeviceModel::Row> NearbyDeviceModel::rows()
{
    // Collecting the fingerprints first makes the check for each listed device one lookup instead
    // of a pass over the paired list.
    QSet<QString> paired;
    for (const data::PairedDevice &device : m_devices.list())
        paired.insert(device.fingerprint);
    std::vector<Row> next;
    const QList<state::LanDevice> devices = m_discovery.devices();
    next.reserve(std::size_t(devices.size()));
    for (const state::LanDevice &device : devices) {
        const bool isPaired = paired.contains(device.fingerprint);
        // The paired and needsPairing flags are never both true: a known device that must pair
        // again shows only needsPairing, and an unknown one shows neither.
        const bool needsPairing = isPaired && m_pairing.needsPairingAgain(device.fingerprint);
        next.push_back({device, nearbyDeviceName(device, genericNames()), deviceAddressLine(device),
            isPaired && !needsPairing, needsPairing});
    }
    return next;
}

int NearbyDeviceModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QHash<int, QByteArray> NearbyDeviceModel::roleNames() const { return table().roleNames(); }

QVariant NearbyDeviceModel::data(const QModelIndex &index, int role) const
{
    return rowData(m_rows, index, role, table());
}

// The result is a copy, so it outlives a later reload of the rows; an unlisted fingerprint gives
// nullopt.
std::optional<state::LanDevice> NearbyDeviceModel::device(const QString &fingerprint) const
{
    for (const Row &row : m_rows) {
        if (row.device.fingerprint == fingerprint)
            return row.device;
    }
    return std::nullopt;
}

void NearbyDeviceModel::reload()
{
    // When devices swap places, say from A, B to B, A, ListDiff finds the surviving keys out of
    // order and removes and inserts that stretch again.
    applyRows(
        m_rows, rows(), [](const Row &r) { return r.device.fingerprint; }, table());
}

} // namespace kivo::ui
