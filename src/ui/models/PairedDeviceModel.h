#pragma once

// Every paired device, newest pairing first, following the paired devices' changes. Given discovery and pairing as
// well (the devices panel), it also shows which devices are nearby, what to call them and which must pair again;
// without them (the channel dialog) every device shows offline under its stored names.

#include "DeviceListModel.h"
#include "data/Records.h"

#include <vector>

namespace kivo::state {
class DiscoveryController;
class PairedDevices;
class PairingController;
} // namespace kivo::state

namespace kivo::ui {

// The base is named in full so that the QML tools find it (and the count it holds).
class PairedDeviceModel : public kivo::ui::DeviceListModel {
    Q_OBJECT

public:
    enum Role {
        DeviceIdRole = Qt::UserRole + 1,
        NameRole,
        FingerprintRole,
        TrustedRole,
        SyncEnabledRole,
        OnlineRole,
        DisplayNameRole,
        NeedsPairingRole,
    };
    Q_ENUM(Role)

    // The devices (and discovery and pairing, when given) must outlive the model.
    explicit PairedDeviceModel(state::PairedDevices &devices, QObject *parent = nullptr);
    PairedDeviceModel(state::PairedDevices &devices, state::DiscoveryController &discovery,
        state::PairingController &pairing, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Paired devices that are trusted and have sync switched on.
    int trustedSyncCount() const;

private:
    struct Row {
        data::PairedDevice device;
        bool online = false;
        bool needsPairing = false;
        QString displayName;
    };
    static const RoleTable<Row> &table();

    std::vector<Row> rows();
    void reload() override;

    state::PairedDevices &m_devices;
    state::DiscoveryController *m_discovery = nullptr;
    state::PairingController *m_pairing = nullptr;
    std::vector<Row> m_rows;
};

} // namespace kivo::ui
