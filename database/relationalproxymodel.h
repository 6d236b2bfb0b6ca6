#pragma once

#include <QAbstractProxyModel>
#include <QMap>
#include <QSqlRelation>

namespace Zeta {

// A flat proxy that shows its source row for row and column for column, but
// shows, for a column with an entry in relations, a value of the referenced
// row instead of the stored key; headers are capitalised.
class RelationalProxyModel : public QAbstractProxyModel
{
    Q_OBJECT

public:
    explicit RelationalProxyModel(QObject *parent = nullptr);
    ~RelationalProxyModel() override;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    void setSourceModel(QAbstractItemModel *sourceModel) override;
    QModelIndex mapToSource(const QModelIndex &proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex &sourceIndex) const override;

    // The display value of the related row, or an invalid value.
    QVariant getRelationData(QModelIndex index) const;

    // Proxy column -> the related table, its key column and its shown column.
    QMap<int, QSqlRelation> relations;

public Q_SLOTS:
    void invalidate();
};

} // namespace Zeta
