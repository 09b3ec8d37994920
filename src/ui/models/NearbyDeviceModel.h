#pragma once

// The devices discovery lists right now, in its order (most recently heard first), with what the devices panel
// shows of each: its name, its address line and whether it is paired or has to pair again.

#include "DeviceLabels.h"
#include "state/link/LinkTypes.h"

#include <QAbstractListModel>

#include <optional>
#include <vector>

namespace kivo::state {
class ChatStore;
class DiscoveryController;
class PairingController;
} // namespace kivo::state

namespace kivo::ui {

class NearbyDeviceModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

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
    NearbyDeviceModel(state::DiscoveryController &discovery, state::ChatStore &store, state::PairingController &pairing,
        QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setGenericNames(const GenericDeviceNames &names);
    // The listed device with this fingerprint, as discovery last reported it.
    std::optional<state::LanDevice> device(const QString &fingerprint) const;

Q_SIGNALS:
    void countChanged();

private:
    friend struct ListDiff;

    struct Row {
        state::LanDevice device;
        QString displayName;
        QString addressLine;
        bool paired = false;
        bool needsPairing = false;
    };

    std::vector<Row> rows();
    void reload();

    state::DiscoveryController &m_discovery;
    state::ChatStore &m_store;
    state::PairingController &m_pairing;
    GenericDeviceNames m_names;
    std::vector<Row> m_rows;
};

} // namespace kivo::ui
