#include "PairedDeviceModel.h"

#include "ListDiff.h"
#include "state/store/ChatStore.h"

namespace kivo::ui {

using data::PairedDevice;

namespace {

std::vector<PairedDevice> devices(state::ChatStore &store)
{
    const QList<PairedDevice> list = store.pairedDevices();
    return {list.cbegin(), list.cend()};
}

} // namespace

PairedDeviceModel::PairedDeviceModel(state::ChatStore &store, QObject *parent)
    : QAbstractListModel(parent), m_store(store), m_rows(devices(store))
{
    connect(&m_store, &state::ChatStore::devicesChanged, this, &PairedDeviceModel::reload);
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
    };
}

QVariant PairedDeviceModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const PairedDevice &d = m_rows[std::size_t(index.row())];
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
    default:
        return {};
    }
}

int PairedDeviceModel::trustedSyncCount() const
{
    return int(std::count_if(
        m_rows.cbegin(), m_rows.cend(), [](const PairedDevice &d) { return d.trusted && d.syncEnabled; }));
}

void PairedDeviceModel::reload()
{
    const std::size_t countBefore = m_rows.size();
    ListDiff::apply(
        *this, m_rows, devices(m_store), [](const PairedDevice &d) { return d.id; },
        [](const PairedDevice &a, const PairedDevice &b) {
            QList<int> roles;
            if (a.name != b.name)
                roles << NameRole;
            if (a.fingerprint != b.fingerprint)
                roles << FingerprintRole;
            if (a.trusted != b.trusted)
                roles << TrustedRole;
            if (a.syncEnabled != b.syncEnabled)
                roles << SyncEnabledRole;
            return roles;
        });
    if (m_rows.size() != countBefore)
        Q_EMIT countChanged();
}

} // namespace kivo::ui
