/*
 * Declares a flat list model over the store's favourites, with the row count and two replaceable
 * day words as properties. Rows are copies, refreshed by the private reload() when the store
 * reports a change. The model has no timer, so relabel() has to be called from outside when the
 * day changes.
 */
#pragma once

// Every favourited message of every channel, newest first.

#include "data/Records.h"

#include <QAbstractListModel>

#include <vector>

namespace kivo::state {
class ChatStore;
}

namespace kivo::ui {

class FavoritesModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
    Q_PROPERTY(QString todayText READ todayText WRITE setTodayText NOTIFY todayTextChanged)
    Q_PROPERTY(QString yesterdayText READ yesterdayText WRITE setYesterdayText NOTIFY yesterdayTextChanged)

public:
    // Values start above Qt::UserRole to stay clear of Qt's built-in roles; a new one also needs
    // an entry in roleNames(), data() and the comparison in reload().
    enum Role {
        MessageIdRole = Qt::UserRole + 1,
        KindRole,
        BodyRole,
        CreatedAtMsRole,
        DayLabelRole,
        TimeRole,
        IsFavoriteRole,
    };
    Q_ENUM(Role)

    // The store must outlive the model.
    explicit FavoritesModel(state::ChatStore &store, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QString &todayText() const { return m_todayText; }
    void setTodayText(const QString &text);
    const QString &yesterdayText() const { return m_yesterdayText; }
    void setYesterdayText(const QString &text);
    // Labels the rows again: "Today" and "Yesterday" move at midnight.
    void relabel();

Q_SIGNALS:
    void countChanged();
    void todayTextChanged();
    void yesterdayTextChanged();

private:
    friend struct ListDiff;

    void reload();

    state::ChatStore &m_store;
    // After construction it changes only through ListDiff, which keeps its size in step with what
    // views were told.
    std::vector<data::Message> m_rows;
    QString m_todayText;
    QString m_yesterdayText;
};

} // namespace kivo::ui
