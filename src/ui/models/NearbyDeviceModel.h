#pragma once

// The devices discovery lists right now, in its order (most recently heard first), with what the devices panel
// shows of each: its name, how it is reached and whether it is paired or has to pair again.

#include "DeviceListModel.h"
#include "state/link/LinkTypes.h"

#include <optional>
#include <vector>

namespace kivo::state {
class DiscoveryController;
class PairedDevices;
class PairingController;
} // namespace kivo::state

namespace kivo::ui {

// The base is named in full so that the QML tools find it (and the count it holds).
class NearbyDeviceModel : public kivo::ui::DeviceListModel {
    Q_OBJECT

public:
    enum Role {
        FingerprintRole = Qt::UserRole + 1,
        IpRole,
        PortRole,
        AliasRole,
        DeviceTypeRole,
        DisplayNameRole,
        AddressLineRole,
        PairedRole,
        NeedsPairingRole,
    };
    Q_ENUM(Role)

    // All three must outlive the model. It follows discovery, the paired devices and the pairing state itself.
    NearbyDeviceModel(state::DiscoveryController &discovery, state::PairedDevices &devices,
        state::PairingController &pairing, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The listed device with this fingerprint, as discovery last reported it.
    std::optional<state::LanDevice> device(const QString &fingerprint) const;

private:
    struct Row {
        state::LanDevice device;
        QString displayName;
        QString addressLine;
        bool paired = false;
        bool needsPairing = false;
    };
    static const RoleTable<Row> &table();

    std::vector<Row> rows();
    void reload() override;

    state::DiscoveryController &m_discovery;
    state::PairedDevices &m_devices;
    state::PairingController &m_pairing;
    std::vector<Row> m_rows;
};

} // namespace kivo::ui
