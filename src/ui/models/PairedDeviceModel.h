#pragma once

// Every paired device, newest pairing first, following the store's device changes. Given discovery and pairing
// as well (the devices panel), it also shows which devices are nearby, what to call them and which must pair
// again; without them (the channel dialog) every device shows offline under its stored names.

#include "DeviceLabels.h"
#include "data/Records.h"

#include <QAbstractListModel>

#include <vector>

namespace kivo::state {
class ChatStore;
class DiscoveryController;
class PairingController;
} // namespace kivo::state

namespace kivo::ui {

class PairedDeviceModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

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

    // The store (and discovery and pairing, when given) must outlive the model.
    explicit PairedDeviceModel(state::ChatStore &store, QObject *parent = nullptr);
    PairedDeviceModel(state::ChatStore &store, state::DiscoveryController &discovery, state::PairingController &pairing,
        QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Paired devices that are trusted and have sync switched on.
    int trustedSyncCount() const;
    void setGenericNames(const GenericDeviceNames &names);

Q_SIGNALS:
    void countChanged();

private:
    friend struct ListDiff;

    struct Row {
        data::PairedDevice device;
        bool online = false;
        bool needsPairing = false;
        QString displayName;
    };

    std::vector<Row> rows();
    void reload();

    state::ChatStore &m_store;
    state::DiscoveryController *m_discovery = nullptr;
    state::PairingController *m_pairing = nullptr;
    GenericDeviceNames m_names;
    std::vector<Row> m_rows;
};

} // namespace kivo::ui
