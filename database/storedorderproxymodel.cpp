/*
 * Keeps a user-set row order and a check mark per row for an SQL query model, and mirrors both
 * into two tables. Loading reads every source id and orders them by the order table, placing ids
 * missing from it after the rest by id; when any were missing it writes the order back. Loading
 * happens in setSourceModel and on each source reset. Sorting compares positions in order, so each
 * change calls invalidate() to re-sort. Saving deletes the table rows of the source's items and
 * inserts the whole list again in one transaction. On failure memory is reloaded from the table
 * and the error is rethrown.
 */
#include "database/storedorderproxymodel.h"

#include "database/checkedsql.h"
#include "database/invalidsourcemodel.h"
#include "database/sqlqueryerror.h"

#include <QDebug>
#include <QSet>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QStringList>

#include <algorithm>

namespace Zeta {

namespace {

// Ids bound per statement, well under SQLite's limit of host parameters.
const int idsPerStatement = 500;

// "?, ?, ..." for count values.
QString placeholders(int count)
{
    // placeholders(3) gives "?, ?, ?", and a count of 0 gives an empty string.
    return QStringList(count, QStringLiteral("?")).join(QLatin1String(", "));
}

// Reads "select item_id from <table> [order by position]" and keeps the ids of
// the given items, in the order read. Errors give no ids.
QList<int> storedIds(const QString &table, const QList<int> &items, bool byPosition)
{
    QSqlDatabase db = CheckedSql::connection();
    const QString known = CheckedSql::knownTable(db, table, false);
    // A table or item_id column that cannot be found reads as no stored ids.
    if (known.isEmpty() || CheckedSql::knownColumn(db, known, QStringLiteral("item_id")).isEmpty())
        return QList<int>();
    QString text = QStringLiteral("select item_id from %1").arg(CheckedSql::quoted(known));
    if (byPosition)
        text += QLatin1String(" order by position");
    QSqlQuery query(db);
    if (!CheckedSql::run(query, text))
        return QList<int>();
    // Table rows for ids that are not among the items are skipped. With a table holding 7, 3, 9
    // and items {3, 7}, the result is [7, 3].
    const QSet<int> wanted(items.cbegin(), items.cend());
    QList<int> ids;
    while (query.next()) {
        const int id = query.value(0).toInt();
        if (wanted.contains(id))
            ids.append(id);
    }
    return ids;
}

// Runs the insert for each row of values on the table; throws SqlQueryError*
// at the first failure.
void insertEach(const QString &table, const QString &values, const QList<QList<QVariant>> &rows)
{
    QSqlDatabase db = CheckedSql::connection();
    const QString known = CheckedSql::knownTable(db, table, false);
    // An unknown table keeps its given name, and run is told the names were not found.
    const QString text = QStringLiteral("insert into %1 values(%2)").arg(CheckedSql::quoted(known.isEmpty() ? table : known), values);
    // Each row is bound to the same text in its own query; the row [7, 0] fills ":item_id,
    // :position".
    for (const QList<QVariant> &row : rows) {
        QSqlQuery query(db);
        if (!CheckedSql::run(query, text, row, !known.isEmpty()))
            throw new SqlQueryError(std::move(query));
    }
}

// Runs the writes all or nothing (the rows are written in one transaction,
// also hundreds at once). When they fail, restore() puts memory back as the
// table holds it and the error passes on to the caller.
template<typename Writes, typename Restore>
void storeAllOrNothing(Writes writes, Restore restore)
{
    bool stored = false;
    try {
        stored = CheckedSql::allOrNothing([&] {
            writes();
            return true;
        });
    } catch (...) {
        // Memory is restored before the same thrown pointer passes on, so the caller sees the
        // original error.
        restore();
        throw;
    }
    if (!stored) {
        // Only the commit can fail here; the writes were rolled back.
        restore();
        // The error carries a query that is prepared with "commit" and never executed, naming the
        // step that failed.
        QSqlQuery commit(CheckedSql::connection());
        commit.prepare(QStringLiteral("commit"));
        throw new SqlQueryError(std::move(commit));
    }
}

} // namespace

StoredOrderProxyModel::StoredOrderProxyModel(QObject *parent)
    : QSortFilterProxyModel(parent)
    , checkColumn(0)
{
    // With this set, the proxy re-sorts by itself when the source's data changes.
    setDynamicSortFilter(true);
}

StoredOrderProxyModel::~StoredOrderProxyModel() = default;

void StoredOrderProxyModel::setSourceModel(QAbstractItemModel *model)
{
    if (QAbstractItemModel *old = sourceModel()) {
        // The old source must no longer reload this proxy when it resets.
        disconnect(old, &QAbstractItemModel::modelReset, this, &StoredOrderProxyModel::loadOrder);
        disconnect(old, &QAbstractItemModel::modelReset, this, &StoredOrderProxyModel::loadExclusions);
    }
    QSortFilterProxyModel::setSourceModel(model);
    if (model) {
        connect(model, &QAbstractItemModel::modelReset, this, &StoredOrderProxyModel::loadOrder);
        connect(model, &QAbstractItemModel::modelReset, this, &StoredOrderProxyModel::loadExclusions);
    }
    // orderTable must be set before this point for the order to be read. Exclusions wait for the
    // source's next reset or an explicit loadExclusions(). With orderTable set, a source that is
    // not a QSqlQueryModel, null included, makes loadOrder throw InvalidSourceModel* here.
    loadOrder();
    invalidate();
}

int StoredOrderProxyModel::itemId(const QModelIndex &index) const
{
    if (!index.isValid()) {
        qDebug() << "Invalid index";
        return -1;
    }
    auto *model = qobject_cast<QSqlQueryModel *>(sourceModel());
    if (!model) {
        qDebug() << "Invalid model";
        return -1;
    }
    // Only the row is used, so every column of a row gives the same id.
    return model->record(index.row()).value(QStringLiteral("id")).toInt();
}

int StoredOrderProxyModel::itemPosition(QModelIndex index) const
{
    // An id missing from order gets -1, which sorts before every stored position.
    return order.indexOf(itemId(index));
}

bool StoredOrderProxyModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    // The sort column is ignored, so sorting on any column follows order, and a descending sort
    // reverses it.
    return itemPosition(left) < itemPosition(right);
}

QList<int> StoredOrderProxyModel::modelItemIDs() const
{
    auto *model = qobject_cast<QSqlQueryModel *>(sourceModel());
    if (!model)
        throw new InvalidSourceModel;
    // SQLite models hand out their rows 256 at a time.
    while (model->canFetchMore())
        model->fetchMore();
    QList<int> ids;
    for (int row = 0; row < model->rowCount(); ++row)
        ids.append(model->record(row).value(QStringLiteral("id")).toInt());
    return ids;
}

Qt::ItemFlags StoredOrderProxyModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return QSortFilterProxyModel::flags(index);
    // The base flags are replaced rather than extended, so rows are never editable; only
    // checkColumn adds a check box.
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (index.column() == checkColumn)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QVariant StoredOrderProxyModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    if (role == Qt::CheckStateRole && index.column() == checkColumn)
        return exclusions.contains(itemId(mapToSource(index))) ? int(Qt::Unchecked) : int(Qt::Checked);
    return QSortFilterProxyModel::data(index, role);
}

bool StoredOrderProxyModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid())
        return false;
    // The value is not read; each call flips the row between checked and excluded.
    if (role == Qt::CheckStateRole && index.column() == checkColumn) {
        const int id = itemId(mapToSource(index));
        if (exclusions.contains(id))
            exclusions.removeOne(id);
        else
            exclusions.append(id);
        // When saving fails, exclusions is reloaded from the table and the error leaves before
        // dataChanged is emitted.
        saveExclusions();
        emit dataChanged(index, index);
        return true;
    }
    return QSortFilterProxyModel::setData(index, value, role);
}

void StoredOrderProxyModel::moveEntry(int from, int to)
{
    // Moving an entry onto itself or to or from a position outside order does nothing and stores
    // nothing.
    if (from == to || from < 0 || from >= order.size() || to < 0 || to >= order.size())
        return;
    order.move(from, to);
    saveOrder();
    invalidate();
}

void StoredOrderProxyModel::moveUp(int row)
{
    if (row != 0)
        moveEntry(row, row - 1);
}

void StoredOrderProxyModel::moveTop(int row)
{
    if (row != 0)
        moveEntry(row, 0);
}

void StoredOrderProxyModel::moveDown(int row)
{
    // The limit is the proxy's row count, not the size of order; with 5 rows, moveBottom(2) calls
    // moveEntry(2, 4).
    if (row + 1 != rowCount())
        moveEntry(row, row + 1);
}

void StoredOrderProxyModel::moveBottom(int row)
{
    if (row + 1 != rowCount())
        moveEntry(row, rowCount() - 1);
}

void StoredOrderProxyModel::cut(QList<QModelIndex> indexes)
{
    cutBuffer.clear();
    for (const QModelIndex &index : indexes) {
        // itemId expects a source-model index, so these are source indexes.
        const int id = itemId(index);
        // An index that names no item has nothing to move; an item named
        // twice moves once, or the order would hold it twice.
        if (id == -1 || cutBuffer.contains(id))
            continue;
        cutBuffer.append(id);
        order.removeOne(id);
    }
}

void StoredOrderProxyModel::paste(QModelIndex index)
{
    int position = index.row();
    // Past the end, or no position at all: the cut items go to the end rather than being lost.
    if (position < 0 || position > order.size())
        position = order.size();
    // Taking from the back and inserting at one position keeps the cut order. Buffer [4, 7] pasted
    // at 1 into [1, 2, 3] gives [1, 7, 2, 3] and then [1, 4, 7, 2, 3].
    while (!cutBuffer.isEmpty())
        order.insert(position, cutBuffer.takeLast());
}

bool StoredOrderProxyModel::moveTo(QList<QModelIndex> indexes, QModelIndex to)
{
    cut(indexes);
    // cut and paste only change memory; the following saveOrder stores the result and invalidate
    // re-sorts.
    paste(to);
    saveOrder();
    invalidate();
    return true;
}

bool StoredOrderProxyModel::moveTo(QList<int> rows, int row)
{
    QList<QModelIndex> indexes;
    QAbstractItemModel *model = sourceModel();
    if (!model)
        return false;
    // The rows are source rows. The target row is read by paste as a position in order, so
    // moveTo({3}, 0) puts source row 3's item first.
    for (int r : rows)
        indexes.append(model->index(r, 0));
    return moveTo(indexes, model->index(row, 0));
}

bool StoredOrderProxyModel::clearTable(QString table) const
{
    // Only the rows of the source's current items are deleted, and rows of other items stay in the
    // table. A source that is not a QSqlQueryModel throws InvalidSourceModel* here.
    const QList<int> ids = modelItemIDs();
    QSqlDatabase db = CheckedSql::connection();
    const QString known = CheckedSql::knownTable(db, table, false);
    const bool namesKnown = !known.isEmpty() && !CheckedSql::knownColumn(db, known, QStringLiteral("item_id")).isEmpty();
    const QString name = CheckedSql::quoted(namesKnown ? known : table);
    const QString column = CheckedSql::qualified(namesKnown ? known : table, QStringLiteral("item_id"));
    // The ids are bound, a few hundred per statement, and the statements
    // delete all or nothing; an empty list still runs one statement, which
    // deletes nothing.
    CheckedSql::allOrNothing([&] {
        int start = 0;
        do {
            // For example, 1200 ids give statements with 500, 500 and 200 placeholders.
            const QList<int> chunk = ids.mid(start, idsPerStatement);
            QList<QVariant> values;
            for (int id : chunk)
                values.append(id);
            QSqlQuery query(db);
            const QString text = QStringLiteral("delete from %1 where %2 in (%3)").arg(name, column, placeholders(int(chunk.size())));
            if (!CheckedSql::run(query, text, values, namesKnown))
                throw new SqlQueryError(std::move(query));
            start += idsPerStatement;
        } while (start < ids.size());
        return true;
    });
    // Failures leave by exception, so a return always gives true.
    return true;
}

bool StoredOrderProxyModel::clearOrder() const
{
    return clearTable(orderTable);
}

bool StoredOrderProxyModel::clearExclusions()
{
    return clearTable(exclusionsTable);
}

void StoredOrderProxyModel::saveOrder()
{
    QList<QList<QVariant>> rows;
    // Positions run from 0 in the current order, so [9, 2] gives rows (9, 0) and (2, 1).
    for (int position = 0; position < order.size(); ++position)
        rows.append(QList<QVariant>{order.at(position), position});
    storeAllOrNothing(
        [&] {
            clearOrder();
            insertEach(orderTable, QStringLiteral(":item_id, :position"), rows);
        },
        [this] {
            // storedOrder, unlike loadOrder, never writes, so restoring cannot start another save.
            order = storedOrder();
            invalidate();
        });
}

void StoredOrderProxyModel::saveExclusions()
{
    QList<QList<QVariant>> rows;
    for (int id : exclusions)
        rows.append(QList<QVariant>{id});
    storeAllOrNothing(
        [&] {
            clearExclusions();
            insertEach(exclusionsTable, QStringLiteral(":item_id"), rows);
        },
        [this] { exclusions = storedExclusions(); });
}

QList<int> StoredOrderProxyModel::readableItemIDs() const
{
    try {
        // Only InvalidSourceModel is caught here; any other exception passes on to the caller.
        return modelItemIDs();
    } catch (InvalidSourceModel *error) {
        // Such a source names no items, so no row of the tables is its own.
        delete error;
        return QList<int>();
    }
}

QList<int> StoredOrderProxyModel::orderOf(QList<int> ids, int *unstored) const
{
    QList<int> ordered;
    for (int id : storedIds(orderTable, ids, true)) {
        ordered.append(id);
        // Each id found in the table is taken out of the rest, so what remains has no stored
        // position.
        ids.removeOne(id);
    }
    // Items without a stored position follow, by id.
    std::sort(ids.begin(), ids.end());
    if (unstored)
        *unstored = int(ids.size());
    return ordered + ids;
}

QList<int> StoredOrderProxyModel::storedOrder() const
{
    if (orderTable.isEmpty())
        return QList<int>();
    return orderOf(readableItemIDs(), nullptr);
}

QList<int> StoredOrderProxyModel::storedExclusions() const
{
    if (exclusionsTable.isEmpty())
        return QList<int>();
    return storedIds(exclusionsTable, readableItemIDs(), false);
}

void StoredOrderProxyModel::clearCachedOrder()
{
    order.clear();
    // Cut ids belong to the old rows, so they are dropped along with the order.
    cutBuffer.clear();
}

void StoredOrderProxyModel::loadOrder()
{
    clearCachedOrder();
    if (orderTable.isEmpty())
        return;
    int unstored = 0;
    // modelItemIDs is used rather than readableItemIDs, so an unsuitable source throws here.
    order = orderOf(modelItemIDs(), &unstored);
    if (unstored > 0)
        saveOrder();
    invalidate();
}

void StoredOrderProxyModel::loadExclusions()
{
    exclusions.clear();
    if (exclusionsTable.isEmpty())
        return;
    // Only ids of the source's current items are kept, as storedIds filters by them.
    exclusions = storedIds(exclusionsTable, modelItemIDs(), false);
    invalidate();
}

void StoredOrderProxyModel::invalidate()
{
    QSortFilterProxyModel::invalidate();
}

} // namespace Zeta
