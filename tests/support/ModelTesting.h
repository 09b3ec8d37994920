#pragma once

// What the list-model tests share: a model held as a view holds it, its row signals as text, and its rows as
// text, so two models can be compared and a test can say exactly which signals a change should cause.

#include <QAbstractItemModel>
#include <QAbstractItemModelTester>
#include <QDebug>
#include <QSignalSpy>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

// Readable failures for role values.
inline void PrintTo(const QVariant &value, std::ostream *os)
{
    QString text;
    QDebug(&text) << value;
    *os << text.toStdString();
}

namespace kivo::test {

using Events = std::vector<std::string>;

// Every row as its role=value pairs: two models show the same when these are equal.
inline Events shownRows(const QAbstractItemModel &model)
{
    const QHash<int, QByteArray> names = model.roleNames();
    QList<int> roles = names.keys();
    std::sort(roles.begin(), roles.end());
    Events rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        QString line;
        QDebug out(&line);
        for (const int role : roles)
            out << names[role].constData() << model.data(model.index(row, 0), role);
        rows.push_back(line.toStdString());
    }
    return rows;
}

// A model as a view holds it: checked by QAbstractItemModelTester on every signal, and never reset.
template <typename Model> struct Watched {
    template <typename... Args> explicit Watched(Args &...args) : model(args...) { }
    ~Watched() { EXPECT_EQ(resets.count(), 0) << "a reset throws away the view's place"; }

    Model model;
    QAbstractItemModelTester tester {&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
    QSignalSpy resets {&model, &QAbstractItemModel::modelAboutToBeReset};
};

// The row signals of a model as text: "+2..3" inserted, "-0..0" removed, "~1..1 note,hasNote" changed.
class RowSignals : public QObject {
public:
    explicit RowSignals(QAbstractItemModel &model)
    {
        using namespace Qt::StringLiterals;
        connect(&model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) { record(u"+"_s, first, last); });
        connect(&model, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex &, int first, int last) { record(u"-"_s, first, last); });
        connect(&model, &QAbstractItemModel::rowsMoved, this, [this] { m_events.push_back("moved"); });
        connect(&model, &QAbstractItemModel::layoutChanged, this, [this] { m_events.push_back("layout"); });
        connect(&model, &QAbstractItemModel::modelReset, this, [this] { m_events.push_back("reset"); });
        connect(&model, &QAbstractItemModel::dataChanged, this,
            [this, &model](const QModelIndex &from, const QModelIndex &to, const QList<int> &roles) {
                QStringList names;
                for (const int role : roles)
                    names.append(QString::fromUtf8(model.roleNames().value(role)));
                names.sort();
                record(u"~"_s, from.row(), to.row(), names.isEmpty() ? QString() : u" "_s + names.join(u','));
            });
    }

    Events take() { return std::exchange(m_events, {}); }

private:
    void record(const QString &sign, int first, int last, const QString &tail = {})
    {
        using namespace Qt::StringLiterals;
        m_events.push_back((sign + QString::number(first) + u".."_s + QString::number(last) + tail).toStdString());
    }

    Events m_events;
};

} // namespace kivo::test
