#pragma once

#include <QList>
#include <QModelIndex>
#include <QSortFilterProxyModel>
#include <QString>

namespace Zeta {

// A sort proxy over an SQL query model whose rows have an "id" column. Keeps a
// user-defined order of the rows and a check box per row, and stores both in
// two tables: orderTable (item_id, position) and exclusionsTable (item_id) for
// the unchecked items. Sorting by any column follows the stored order.
class StoredOrderProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit StoredOrderProxyModel(QObject *parent = nullptr);
    ~StoredOrderProxyModel() override;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    void setSourceModel(QAbstractItemModel *sourceModel) override;

    // Stores order, all or nothing; when that fails, order goes back to what
    // the table holds and the SqlQueryError* passes on.
    virtual void saveOrder();
    virtual bool clearOrder() const;
    // The "id" of the source row of a source-model index; -1 when there is none.
    virtual int itemId(const QModelIndex &index) const;
    // The ids of all source rows. Throws InvalidSourceModel* for a source that is
    // no SQL query model.
    virtual QList<int> modelItemIDs() const;
    virtual bool clearExclusions();

    int itemPosition(QModelIndex index) const;
    // row is a position in the order; positions outside it are ignored.
    void moveUp(int row);
    void moveDown(int row);
    void moveTop(int row);
    void moveBottom(int row);
    // Takes the items of source-model indexes out of the order.
    void cut(QList<QModelIndex> indexes);
    // Puts the cut items back at the position of the index's row (the end when
    // that lies outside the order).
    void paste(QModelIndex index);
    bool moveTo(QList<QModelIndex> indexes, QModelIndex to);
    bool moveTo(QList<int> rows, int row);
    // Stores exclusions, as saveOrder() stores order.
    void saveExclusions();
    bool clearTable(QString table) const;
    void clearCachedOrder();
    void invalidate();

    QString orderTable;
    QString exclusionsTable;
    int checkColumn;
    QList<int> order;
    QList<int> cutBuffer;
    QList<int> exclusions;

public Q_SLOTS:
    void loadOrder();
    void loadExclusions();

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    void moveEntry(int from, int to);
    // The source's item ids; none for a source that is no SQL query model.
    QList<int> readableItemIDs() const;
    // The ids in their stored order, then those without a stored position by
    // id (how many of those there were in *unstored).
    QList<int> orderOf(QList<int> ids, int *unstored) const;
    // What a load would read from the tables, without writing anything.
    QList<int> storedOrder() const;
    QList<int> storedExclusions() const;
};

} // namespace Zeta
