#pragma once

// The channel list: the store's channels whose name matches the filter, in the store's order, with the window's
// selection.

#include "data/Records.h"

#include <QAbstractListModel>

#include <cstdint>
#include <vector>

namespace kivo::ui {

class ChatView;

class ChannelListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QString filterQuery READ filterQuery WRITE setFilterQuery NOTIFY filterQueryChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
    Q_PROPERTY(int totalCount READ totalCount NOTIFY totalCountChanged)

public:
    enum Role {
        ChannelIdRole = Qt::UserRole + 1,
        NameRole,
        InitialRole,
        AvatarPathRole,
        PublicApiRole,
        RetentionLabelRole,
        SelectedRole,
        SyncEnabledRole,
    };
    Q_ENUM(Role)

    // The view must outlive the model.
    explicit ChannelListModel(ChatView &view, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QString &filterQuery() const { return m_filterQuery; }
    void setFilterQuery(const QString &query);
    // Channels before the filter.
    int totalCount() const { return m_totalCount; }

Q_SIGNALS:
    void filterQueryChanged();
    void countChanged();
    void totalCountChanged();

private:
    friend struct ListDiff;

    struct Row {
        data::Channel channel;
        bool selected = false;
    };

    std::vector<Row> currentRows() const;
    void reload();

    ChatView &m_view;
    QString m_filterQuery;
    std::vector<Row> m_rows;
    int m_totalCount = 0;
};

} // namespace kivo::ui
