#pragma once

// A list model's roles as data: each role's name and how to read it from a row. data(), roleNames() and the roles in
// which two versions of a row differ (for ListDiff) all come from one table, so that a role is written once.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QVariant>

#include <initializer_list>
#include <vector>

namespace kivo::ui {

template <typename Row> class RoleTable {
public:
    struct Column {
        int role;
        QByteArray name;
        QVariant (*read)(const Row &row);
    };

    RoleTable(std::initializer_list<Column> columns) : m_columns(columns) { }

    QHash<int, QByteArray> roleNames() const
    {
        QHash<int, QByteArray> names;
        for (const Column &column : m_columns)
            names.insert(column.role, column.name);
        return names;
    }

    QVariant data(const Row &row, int role) const
    {
        for (const Column &column : m_columns) {
            if (column.role == role)
                return column.read(row);
        }
        return {};
    }

    QList<int> changedRoles(const Row &before, const Row &after) const
    {
        QList<int> roles;
        for (const Column &column : m_columns) {
            if (column.read(before) != column.read(after))
                roles.append(column.role);
        }
        return roles;
    }

private:
    std::vector<Column> m_columns;
};

} // namespace kivo::ui
