#pragma once

#include "database/collectionbase.h"
#include "database/relationalobject.h"
#include "database/relationalobjectref.h"

#include <QList>
#include <QModelIndex>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QString>
#include <QVariant>

namespace Zeta {

// The table model of a collection of stored objects of one class, restricted
// by relation filters. Every reset, data change, insertion and removal emits
// modelChanged(). Concrete collections provide getObject() and call init().
class RelationalCollection : public QSqlTableModel, public CollectionBase
{
    Q_OBJECT

public:
    explicit RelationalCollection(QObject *parent = nullptr);
    ~RelationalCollection() override {}

    using QSqlTableModel::record;
    QSqlRecord record(int row) const override { return QSqlTableModel::record(row); }
    void reset() override
    {
        beginResetModel();
        endResetModel();
    }
    bool select() override { return selectWithFilterValues(); }
    void setTable(const QString &tableName) override { QSqlTableModel::setTable(tableName); }
    void setFilter(const QString &filter) override { QSqlTableModel::setFilter(filter); }

    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(int row, int column, QVariant value);
    using QSqlTableModel::setData;
    // The row whose column matchColumn holds the reference's id.
    QModelIndex findObject(RelationalObjectRef ref) const;

    int matchColumn;
    int lastInsertId;
    // While set, append() refuses objects as long as no relation filter is set.
    bool requiresRelationFilter;

Q_SIGNALS:
    void modelChanged();
    void newItemAppended(QModelIndex index);

public Q_SLOTS:
    // Stores the object as a new row; the caller keeps the object. Throws
    // CannotAddObjectWithoutFilter*, ObjectValidationFailed*, ErrorAddingToDatabase*.
    void append(RelationalObject *object) override;
    // Appends an object with default values and announces its row.
    void appendNew();
    void setFilterFromRelationFilters() { CollectionBase::setFilterFromRelationFilters(); }
    void setRelationFilter(RelationalObjectRef filter) override { CollectionBase::setRelationFilter(filter); }
    void setRelationFilters(QList<RelationalObjectRef> filters) override { CollectionBase::setRelationFilters(filters); }
    void reload();
    QList<RelationalObjectRef> objects() const;
    virtual void remove(QModelIndex index);
    // Removes the row and what depends on its object. Throws ErrorRemovingRecord*
    // when the row could not be deleted; its dependants then stay too.
    virtual void remove(int row);
    // Deletes every row of the table, also those the filters hide, with what
    // depends on each; when one cannot go, nothing goes.
    void dump();

protected:
    void queryChange() override;
    bool insertRowIntoTable(const QSqlRecord &values) override;
    // Deletes the row together with its object's dependencies, all or nothing.
    bool deleteRowFromTable(int row) override;
    // Qt re-reads only the submitted row; new and removed rows need the whole table.
    bool selectRow(int row) override;
    QString filterTable() const override;
    // select() that binds the values of a filter built from relation filters.
    bool selectWithFilterValues();

private:
    // Loads the object of the id and removes its dependencies; false when
    // that fails.
    bool removeDependenciesOf(int id) const;

    bool m_selecting;
};

} // namespace Zeta
