#pragma once

// Every paired device, newest pairing first, following the store's device changes.

#include "data/Records.h"

#include <QAbstractListModel>

#include <vector>

namespace kivo::state {
class ChatStore;
}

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
    };
    Q_ENUM(Role)

    // The store must outlive the model.
    explicit PairedDeviceModel(state::ChatStore &store, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Paired devices that are trusted and have sync switched on.
    int trustedSyncCount() const;

Q_SIGNALS:
    void countChanged();

private:
    friend struct ListDiff;

    void reload();

    state::ChatStore &m_store;
    std::vector<data::PairedDevice> m_rows;
};

} // namespace kivo::ui
