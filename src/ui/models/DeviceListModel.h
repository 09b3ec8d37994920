#pragma once

// What the two device lists of the devices panel share (the nearby devices and the paired ones): rows described
// by a role table, reloaded as a difference, named with the interface language's words for devices that say
// nothing better about themselves.

#include "DeviceLabels.h"
#include "ListDiff.h"
#include "RoleTable.h"

#include <QAbstractListModel>

#include <vector>

namespace kivo::ui {

class DeviceListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    using QAbstractListModel::QAbstractListModel;

    void setGenericNames(const GenericDeviceNames &names);

Q_SIGNALS:
    void countChanged();

protected:
    friend struct ListDiff;

    // Reads the rows again and applies the difference.
    virtual void reload() = 0;
    const GenericDeviceNames &genericNames() const { return m_names; }

    // The model's rows become `next`, announced as inserts, removes and role changes.
    template <typename Row, typename KeyOf>
    void applyRows(std::vector<Row> &rows, std::vector<Row> next, KeyOf keyOf, const RoleTable<Row> &table)
    {
        const std::size_t countBefore = rows.size();
        ListDiff::apply(*this, rows, std::move(next), keyOf,
            [&table](const Row &a, const Row &b) { return table.changedRoles(a, b); });
        if (rows.size() != countBefore)
            Q_EMIT countChanged();
    }

    template <typename Row>
    QVariant rowData(
        const std::vector<Row> &rows, const QModelIndex &index, int role, const RoleTable<Row> &table) const
    {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
            return {};
        return table.data(rows[std::size_t(index.row())], role);
    }

private:
    GenericDeviceNames m_names;
};

} // namespace kivo::ui
