#include "PairedDeviceModel.h"

#include "ListDiff.h"
#include "state/link/DiscoveryController.h"
#include "state/link/PairingController.h"
#include "state/store/ChatStore.h"

#include <QHash>

namespace kivo::ui {

using data::PairedDevice;

PairedDeviceModel::PairedDeviceModel(state::ChatStore &store, QObject *parent)
    : QAbstractListModel(parent), m_store(store), m_rows(rows())
{
    connect(&m_store, &state::ChatStore::devicesChanged, this, &PairedDeviceModel::reload);
}

PairedDeviceModel::PairedDeviceModel(
    state::ChatStore &store, state::DiscoveryController &discovery, state::PairingController &pairing, QObject *parent)
    : QAbstractListModel(parent), m_store(store), m_discovery(&discovery), m_pairing(&pairing), m_rows(rows())
{
    connect(&m_store, &state::ChatStore::devicesChanged, this, &PairedDeviceModel::reload);
    connect(m_discovery, &state::DiscoveryController::changed, this, &PairedDeviceModel::reload);
    connect(m_pairing, &state::PairingController::changed, this, &PairedDeviceModel::reload);
}

std::vector<PairedDeviceModel::Row> PairedDeviceModel::rows()
{
    // A paired device is online while discovery lists it; its live name is the one the nearby list shows.
    QHash<QString, QString> liveNames;
    if (m_discovery) {
        for (const state::LanDevice &device : m_discovery->devices())
            liveNames.insert(device.fingerprint, nearbyDeviceName(device, m_names));
    }
    std::vector<Row> next;
    for (const PairedDevice &device : m_store.pairedDevices()) {
        const auto live = liveNames.constFind(device.fingerprint);
        const bool online = live != liveNames.cend();
        next.push_back({device, online, m_pairing && m_pairing->needsPairingAgain(device.fingerprint),
            pairedDeviceName(device, online ? std::optional(*live) : std::nullopt, m_names)});
    }
    return next;
}

int PairedDeviceModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QHash<int, QByteArray> PairedDeviceModel::roleNames() const
{
    return {
        {DeviceIdRole, "deviceId"},
        {NameRole, "name"},
        {FingerprintRole, "fingerprint"},
        {TrustedRole, "trusted"},
        {SyncEnabledRole, "syncEnabled"},
        {OnlineRole, "online"},
        {DisplayNameRole, "displayName"},
        {NeedsPairingRole, "needsPairing"},
    };
}

QVariant PairedDeviceModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows[std::size_t(index.row())];
    const PairedDevice &d = row.device;
    switch (role) {
    case DeviceIdRole:
        return double(d.id);
    case NameRole:
        return d.name;
    case FingerprintRole:
        return d.fingerprint;
    case TrustedRole:
        return d.trusted;
    case SyncEnabledRole:
        return d.syncEnabled;
    case OnlineRole:
        return row.online;
    case DisplayNameRole:
        return row.displayName;
    case NeedsPairingRole:
        return row.needsPairing;
    default:
        return {};
    }
}

int PairedDeviceModel::trustedSyncCount() const
{
    return int(std::count_if(
        m_rows.cbegin(), m_rows.cend(), [](const Row &r) { return r.device.trusted && r.device.syncEnabled; }));
}

void PairedDeviceModel::setGenericNames(const GenericDeviceNames &names)
{
    if (names == m_names)
        return;
    m_names = names;
    reload();
}

void PairedDeviceModel::reload()
{
    const std::size_t countBefore = m_rows.size();
    ListDiff::apply(
        *this, m_rows, rows(), [](const Row &r) { return r.device.id; },
        [](const Row &a, const Row &b) {
            QList<int> roles;
            if (a.device.name != b.device.name)
                roles << NameRole;
            if (a.device.fingerprint != b.device.fingerprint)
                roles << FingerprintRole;
            if (a.device.trusted != b.device.trusted)
                roles << TrustedRole;
            if (a.device.syncEnabled != b.device.syncEnabled)
                roles << SyncEnabledRole;
            if (a.online != b.online)
                roles << OnlineRole;
            if (a.displayName != b.displayName)
                roles << DisplayNameRole;
            if (a.needsPairing != b.needsPairing)
                roles << NeedsPairingRole;
            return roles;
        });
    if (m_rows.size() != countBefore)
        Q_EMIT countChanged();
}

} // namespace kivo::ui
