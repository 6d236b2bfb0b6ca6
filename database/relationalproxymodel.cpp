/*
 * Mirrors a source model one to one with flat indexes. For columns listed in relations, the
 * displayed foreign key is replaced by a column of the referenced row, fetched from the database
 * on each data call. Headers are capitalised and translated, and row removal is handed on to the
 * source. Any structural change of the source resets the whole proxy through invalidate, while
 * value changes are forwarded as dataChanged for the same cells.
 */
#include "database/relationalproxymodel.h"

#include "core/strings.h"
#include "database/checkedsql.h"
#include "database/sqlqueryerror.h"
#include "database/statements.h"

#include <QCoreApplication>
#include <QSqlField>

#include <algorithm>
#include <functional>

namespace Zeta {

RelationalProxyModel::RelationalProxyModel(QObject *parent)
    : QAbstractProxyModel(parent)
{
}

RelationalProxyModel::~RelationalProxyModel() = default;

QModelIndex RelationalProxyModel::index(int row, int column, const QModelIndex &parent) const
{
    Q_UNUSED(parent)
    return createIndex(row, column);
}

QModelIndex RelationalProxyModel::parent(const QModelIndex &child) const
{
    Q_UNUSED(child)
    return QModelIndex();
}

int RelationalProxyModel::rowCount(const QModelIndex &parent) const
{
    // The proxy has exactly as many rows as the source.
    return sourceModel() ? sourceModel()->rowCount(parent) : 0;
}

int RelationalProxyModel::columnCount(const QModelIndex &parent) const
{
    return sourceModel() ? sourceModel()->columnCount(parent) : 0;
}

QModelIndex RelationalProxyModel::mapToSource(const QModelIndex &proxyIndex) const
{
    if (!proxyIndex.isValid() || !sourceModel())
        return QModelIndex();
    // The same row and column in the source: for example, proxy cell (3, 2) is source cell (3, 2).
    return sourceModel()->index(proxyIndex.row(), proxyIndex.column());
}

QModelIndex RelationalProxyModel::mapFromSource(const QModelIndex &sourceIndex) const
{
    if (!sourceIndex.isValid())
        return QModelIndex();
    return index(sourceIndex.row(), sourceIndex.column());
}

Qt::ItemFlags RelationalProxyModel::flags(const QModelIndex &index) const
{
    if (!sourceModel())
        return Qt::NoItemFlags;
    // Only the index's row and column are used, so it need not come from this model.
    return sourceModel()->flags(sourceModel()->index(index.row(), index.column()));
}

QVariant RelationalProxyModel::data(const QModelIndex &index, int role) const
{
    // Only DisplayRole is replaced, so the edit role and other roles still see the stored key.
    if (index.isValid() && role == Qt::DisplayRole && relations.contains(index.column()))
        return getRelationData(index);
    if (!sourceModel())
        return QVariant();
    return sourceModel()->data(sourceModel()->index(index.row(), index.column()), role);
}

QVariant RelationalProxyModel::getRelationData(QModelIndex index) const
{
    if (!relations.contains(index.column()) || !sourceModel())
        return QVariant();
    const QSqlRelation relation = relations.value(index.column());
    // The key is the source's display value at the same cell.
    const QVariant key = sourceModel()->data(mapToSource(index), Qt::DisplayRole);

    QSqlDatabase db = CheckedSql::connection();
    QSqlRecord where;
    // The related table's key column is matched against the key read as an int; a non-numeric key
    // becomes 0.
    QSqlField keyField(relation.indexColumn(), QMetaType(QMetaType::Int));
    keyField.setValue(key.toInt());
    where.append(keyField);
    const QString table = CheckedSql::knownTable(db, relation.tableName());
    const QSqlRecord columns = db.record(table);
    // A table or display column unknown to the database gives no value instead of an SQL error.
    if (table.isEmpty() || !columns.contains(relation.displayColumn()))
        return QVariant();
    try {
        // For example, the relation (category, id, name) on a cell holding 4 looks up the category
        // row with id 4 and shows its name column; when no row matches, nothing is shown.
        const QSqlRecord row = findOne(relation.tableName(), columns, where);
        return row.isEmpty() ? QVariant() : row.value(relation.displayColumn());
    } catch (SqlQueryError *error) {
        // Query errors show as no value.
        delete error;
        return QVariant();
    }
}

QVariant RelationalProxyModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (!sourceModel())
        return QVariant();
    if (orientation == Qt::Vertical || role != Qt::DisplayRole)
        return sourceModel()->headerData(section, orientation, role);
    // A related column is headed by its display column's name instead of the source's header.
    const QString text = relations.contains(section)
        ? relations.value(section).displayColumn()
        : sourceModel()->headerData(section, orientation, role).toString();
    const QByteArray latin = capitalize(text).toLatin1();
    // The capitalised text is converted to Latin-1 and used as the translation key in the QObject
    // context.
    return QCoreApplication::translate("QObject", latin.constData());
}

bool RelationalProxyModel::removeRows(int row, int count, const QModelIndex &parent)
{
    Q_UNUSED(parent)
    if (!sourceModel())
        return true;
    // The source rows as they stood when the call began, removed from the last
    // one up so that earlier removals do not move the later rows.
    QList<int> sourceRows;
    // Proxy rows past the end of the source map to an invalid index and are skipped.
    for (int r = row; r < row + count; ++r) {
        const QModelIndex source = mapToSource(index(r, 0));
        if (source.isValid())
            sourceRows.append(source.row());
    }
    // For example, removing proxy rows 2 to 4 removes source rows 4, 3 and 2 in that order, each
    // while the others still sit where they were.
    std::sort(sourceRows.begin(), sourceRows.end(), std::greater<int>());
    for (int sourceRow : sourceRows)
        sourceModel()->removeRows(sourceRow, 1, QModelIndex());
    // The source's own results are not checked; true is returned either way.
    return true;
}

void RelationalProxyModel::setSourceModel(QAbstractItemModel *sourceModel)
{
    // Connections to the previous source are dropped first, so its signals no longer reset this
    // proxy.
    if (QAbstractItemModel *old = this->sourceModel())
        disconnect(old, nullptr, this, nullptr);
    // Wrapped in a reset so that views drop every index they hold into the old source.
    beginResetModel();
    QAbstractProxyModel::setSourceModel(sourceModel);
    endResetModel();
    if (sourceModel) {
        // Inserted and removed rows reset the whole proxy instead of forwarding the range.
        connect(sourceModel, &QAbstractItemModel::rowsInserted, this, &RelationalProxyModel::invalidate);
        connect(sourceModel, &QAbstractItemModel::rowsRemoved, this, &RelationalProxyModel::invalidate);
        // Without these a view over the proxy would keep rows and values the
        // source no longer has.
        connect(sourceModel, &QAbstractItemModel::modelReset, this, &RelationalProxyModel::invalidate);
        connect(sourceModel, &QAbstractItemModel::layoutChanged, this, &RelationalProxyModel::invalidate);
        connect(sourceModel, &QAbstractItemModel::columnsInserted, this, &RelationalProxyModel::invalidate);
        connect(sourceModel, &QAbstractItemModel::columnsRemoved, this, &RelationalProxyModel::invalidate);
        // Value changes keep every row in place, so they are forwarded for the same cells rather
        // than causing a reset.
        connect(sourceModel, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles) {
                    emit dataChanged(mapFromSource(topLeft), mapFromSource(bottomRight), roles);
                });
    }
}

void RelationalProxyModel::invalidate()
{
    // An empty reset: since indexes depend only on row and column, beginning and ending it tells
    // views to re-read everything.
    beginResetModel();
    endResetModel();
}

} // namespace Zeta
