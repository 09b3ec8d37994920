#include "NearbyDeviceModel.h"

#include "ListDiff.h"
#include "state/link/DiscoveryController.h"
#include "state/link/PairingController.h"
#include "state/store/ChatStore.h"

#include <QSet>

namespace kivo::ui {

NearbyDeviceModel::NearbyDeviceModel(
    state::DiscoveryController &discovery, state::ChatStore &store, state::PairingController &pairing, QObject *parent)
    : QAbstractListModel(parent), m_discovery(discovery), m_store(store), m_pairing(pairing), m_rows(rows())
{
    connect(&m_discovery, &state::DiscoveryController::changed, this, &NearbyDeviceModel::reload);
    connect(&m_store, &state::ChatStore::devicesChanged, this, &NearbyDeviceModel::reload);
    connect(&m_pairing, &state::PairingController::changed, this, &NearbyDeviceModel::reload);
}

std::vector<NearbyDeviceModel::Row> NearbyDeviceModel::rows()
{
    QSet<QString> paired;
    for (const data::PairedDevice &device : m_store.pairedDevices())
        paired.insert(device.fingerprint);
    std::vector<Row> next;
    const QList<state::LanDevice> devices = m_discovery.devices();
    next.reserve(std::size_t(devices.size()));
    for (const state::LanDevice &device : devices) {
        const bool isPaired = paired.contains(device.fingerprint);
        const bool needsPairing = isPaired && m_pairing.needsPairingAgain(device.fingerprint);
        next.push_back({device, nearbyDeviceName(device, m_names), deviceAddressLine(device), isPaired && !needsPairing,
            needsPairing});
    }
    return next;
}

int NearbyDeviceModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QHash<int, QByteArray> NearbyDeviceModel::roleNames() const
{
    return {
        {FingerprintRole, "fingerprint"},
        {IpRole, "ip"},
        {PortRole, "port"},
        {AliasRole, "alias"},
        {DeviceTypeRole, "deviceType"},
        {DisplayNameRole, "displayName"},
        {AddressLineRole, "addressLine"},
        {PairedRole, "paired"},
        {NeedsPairingRole, "needsPairing"},
    };
}

QVariant NearbyDeviceModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows[std::size_t(index.row())];
    switch (role) {
    case FingerprintRole:
        return row.device.fingerprint;
    case IpRole:
        return row.device.ip;
    case PortRole:
        return int(row.device.port);
    case AliasRole:
        return row.device.alias;
    case DeviceTypeRole:
        return row.device.deviceType.value_or(QString());
    case DisplayNameRole:
        return row.displayName;
    case AddressLineRole:
        return row.addressLine;
    case PairedRole:
        return row.paired;
    case NeedsPairingRole:
        return row.needsPairing;
    default:
        return {};
    }
}

void NearbyDeviceModel::setGenericNames(const GenericDeviceNames &names)
{
    if (names == m_names)
        return;
    m_names = names;
    reload();
}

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
    const std::size_t countBefore = m_rows.size();
    ListDiff::apply(
        *this, m_rows, rows(), [](const Row &r) { return r.device.fingerprint; },
        [](const Row &a, const Row &b) {
            QList<int> roles;
            if (a.device.ip != b.device.ip)
                roles << IpRole;
            if (a.device.port != b.device.port)
                roles << PortRole;
            if (a.device.alias != b.device.alias)
                roles << AliasRole;
            if (a.device.deviceType != b.device.deviceType)
                roles << DeviceTypeRole;
            if (a.displayName != b.displayName)
                roles << DisplayNameRole;
            if (a.addressLine != b.addressLine)
                roles << AddressLineRole;
            if (a.paired != b.paired)
                roles << PairedRole;
            if (a.needsPairing != b.needsPairing)
                roles << NeedsPairingRole;
            return roles;
        });
    if (m_rows.size() != countBefore)
        Q_EMIT countChanged();
}

} // namespace kivo::ui
