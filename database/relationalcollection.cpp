/*
 * Implements the collection as a QSqlTableModel whose edits are written at once, field by field.
 * Filters built from relation filters carry "?" placeholders whose values sit in filterValues.
 * select() goes through selectWithFilterValues(), which runs the bound statement itself and puts
 * its query into the model. Inserts run through CheckedSql and record lastInsertId, which
 * appendNew() uses to find the new row. Every row deletion, whether from remove(), removeRows() or
 * a proxy, reaches deleteRowFromTable(), which removes the object's dependencies and the row
 * inside one allOrNothing() call.
 */
#include "database/relationalcollection.h"

#include "core/strings.h"
#include "database/cannotaddobjectwithoutfilter.h"
#include "database/checkedsql.h"
#include "database/erroraddingtodatabase.h"
#include "database/errorremovingrecord.h"
#include "database/objectvalidationfailed.h"
#include "std/logger.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <memory>
#include <utility>

namespace Zeta {

RelationalCollection::RelationalCollection(QObject *parent)
    : QSqlTableModel(parent, CheckedSql::connection())
    , CollectionBase()
    , matchColumn(0)
    , lastInsertId(-1)
    , requiresRelationFilter(true)
    , m_selecting(false)
{
    // With OnFieldChange, insertRecord() writes the row at once, so append() knows right away
    // whether the insert worked and lastInsertId is already set.
    setEditStrategy(QSqlTableModel::OnFieldChange);
    connect(this, &QAbstractItemModel::modelReset, this, &RelationalCollection::modelChanged);
    connect(this, &QAbstractItemModel::dataChanged, this, &RelationalCollection::modelChanged);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &RelationalCollection::modelChanged);
    connect(this, &QAbstractItemModel::rowsInserted, this, &RelationalCollection::modelChanged);
}

bool RelationalCollection::selectWithFilterValues()
{
    // The table model's setFilter() selects again by itself; the select below
    // takes care of that.
    if (m_selecting)
        return true;
    const QString boundFilter = filter();
    // The bound path is taken only when the current filter is the very text built together with
    // filterValues; any other filter, or no values, uses the plain select.
    if (filterValues.isEmpty() || boundFilter != filterWithValues)
        return QSqlTableModel::select();
    const QString statement = selectStatement();
    if (statement.isEmpty())
        return false;

    QSqlQuery query(database());
    const bool ok = CheckedSql::run(query, statement, filterValues);
    // The error is taken before the query may be moved into the model below.
    const QSqlError error = query.lastError();

    // One reset for views. The table model's own select with a filter that
    // matches nothing drops its cached edits and keeps the table's columns;
    // then the bound query takes its place.
    beginResetModel();
    m_selecting = true;
    QSqlTableModel::setFilter(QStringLiteral("0"));
    QSqlTableModel::select();
    // Restoring the filter triggers another select, which returns at once because m_selecting is
    // set; filter() then again equals filterWithValues for later selects.
    QSqlTableModel::setFilter(boundFilter);
    m_selecting = false;
    // On failure the model stays empty from the "0" select and lastError() reports the bound
    // query's error.
    if (ok)
        QSqlQueryModel::setQuery(std::move(query));
    else
        setLastError(error);
    endResetModel();
    return ok;
}

bool RelationalCollection::selectRow(int row)
{
    Q_UNUSED(row)
    return select();
}

QString RelationalCollection::filterTable() const
{
    // Before setTable() the table name is empty, so the base class's table is used.
    return tableName().isEmpty() ? CollectionBase::filterTable() : tableName();
}

void RelationalCollection::queryChange()
{
    // Emits a reset, and with it modelChanged(), each time the model's query changes.
    reset();
}

QVariant RelationalCollection::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QSqlTableModel::headerData(section, orientation, role);
    // An empty collection shows no header text.
    if (rowCount() == 0)
        return QVariant();
    const QByteArray text = capitalize(QSqlTableModel::headerData(section, orientation, role).toString()).toLatin1();
    return QCoreApplication::translate("QObject", text.constData());
}

Qt::ItemFlags RelationalCollection::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QSqlTableModel::flags(index);
    if (readOnly)
        flags &= ~Qt::ItemIsEditable;
    return flags;
}

bool RelationalCollection::setData(int row, int column, QVariant value)
{
    return setData(index(row, column), value, Qt::EditRole);
}

QModelIndex RelationalCollection::findObject(RelationalObjectRef ref) const
{
    // fetchMore() is not const; fetching everything first lets rows past the first batch be
    // searched.
    auto *self = const_cast<RelationalCollection *>(this);
    while (self->canFetchMore())
        self->fetchMore();
    for (int row = 0; row < rowCount(); ++row) {
        const QModelIndex cell = index(row, matchColumn);
        const QVariant value = data(cell, Qt::DisplayRole);
        // Compared as text: id 7 matches a cell showing "7". Null cells never match, and the first
        // matching row wins.
        if (!CheckedSql::isNull(value) && value.toString() == QString::number(ref.id))
            return cell;
    }
    return QModelIndex();
}

void RelationalCollection::append(RelationalObject *object)
{
    if (requiresRelationFilter && relationFilters.isEmpty())
        throw new CannotAddObjectWithoutFilter;
    // Relations are set before isValid() runs, so the check sees them.
    object->setRelations(relationFilters);
    if (!object->isValid())
        throw new ObjectValidationFailed;
    // Row -1 appends; a false result covers a failed insertRowIntoTable() as well.
    if (!insertRecord(-1, object->record(QStringList())))
        throw new ErrorAddingToDatabase;
}

void RelationalCollection::appendNew()
{
    // The object is deleted on every path, also when an error other than a missing filter passes
    // out of append().
    const std::unique_ptr<RelationalObject> object(getObject());
    object->setDefaults();
    try {
        append(object.get());
    } catch (CannotAddObjectWithoutFilter *error) {
        delete error;
        return;
    }
    // The new row wherever the sort puts it, found by its id.
    QModelIndex added;
    const int idColumn = fieldIndex(QStringLiteral("id"));
    // Example: lastInsertId 42 with the sort placing that row third finds row 2. matchColumn is
    // switched to the id column and restored afterwards.
    if (idColumn >= 0 && lastInsertId != -1) {
        const int saved = matchColumn;
        matchColumn = idColumn;
        RelationalObjectRef ref;
        ref.id = lastInsertId;
        added = findObject(ref);
        matchColumn = saved;
    }
    if (!added.isValid())
        added = index(rowCount() - 1, 0);
    emit newItemAppended(added.siblingAtColumn(0));
}

bool RelationalCollection::insertRowIntoTable(const QSqlRecord &values)
{
    QSqlRecord record(values);
    // QSqlTableModel's beforeInsert passes the copy by reference, so directly connected slots can
    // change values before the statement is built.
    emit beforeInsert(record);
    QSqlDatabase db = database();
    const QString text = CheckedSql::statement(db, QSqlDriver::InsertStatement, tableName(), record);
    if (text.isEmpty()) {
        setLastError(QSqlError(QStringLiteral("No Fields to update"), QString(), QSqlError::StatementError));
        return false;
    }
    QSqlQuery query(db);
    const bool ok = CheckedSql::run(query, text, CheckedSql::placeholderValues(QSqlDriver::InsertStatement, record),
                                    CheckedSql::knownNames(db, tableName(), record, false));
    if (query.lastError().isValid())
        qDebug().noquote() << query.lastError().text();
    const QVariant id = query.lastInsertId();
    // Reset to -1 on any failure, so appendNew() never searches for an id left over from an
    // earlier insert; -1 also makes insertRecord() fail.
    lastInsertId = ok && id.isValid() ? id.toInt() : -1;
    return lastInsertId != -1;
}

void RelationalCollection::reload()
{
    select();
    // The extra reset emits modelChanged() even when select() changed nothing.
    reset();
}

QList<RelationalObjectRef> RelationalCollection::objects() const
{
    // Fetching all rows first makes every stored row count, not only those loaded so far.
    auto *self = const_cast<RelationalCollection *>(this);
    while (self->canFetchMore())
        self->fetchMore();
    QList<RelationalObjectRef> refs;
    for (int row = 0; row < rowCount(); ++row)
        refs.append(getObjectRef(row));
    return refs;
}

void RelationalCollection::remove(QModelIndex index)
{
    remove(index.row());
}

void RelationalCollection::remove(int row)
{
    // An out-of-range row is ignored without an error.
    if (row < 0 || row >= rowCount())
        return;
    // deleteRowFromTable() takes the object's dependencies with the row.
    if (!removeRows(row, 1)) {
        // Drop the pending delete so the row shows as it is stored.
        select();
        throw new ErrorRemovingRecord;
    }
}

bool RelationalCollection::deleteRowFromTable(int row)
{
    const int id = record(row).value(QStringLiteral("id")).toInt();
    // The dependencies go only together with the row: a row that stays keeps
    // them. Every way of removing rows comes here, also removeRows() of the
    // table model and of proxies over it.
    return CheckedSql::allOrNothing([&] {
        // Dependencies go first; if they cannot be removed the row is not deleted.
        if (!removeDependenciesOf(id))
            return false;
        return QSqlTableModel::deleteRowFromTable(row);
    });
}

bool RelationalCollection::removeDependenciesOf(int id) const
{
    const std::unique_ptr<RelationalObject> object(getObject());
    // Qt calls in here: nothing may be thrown back through it.
    try {
        object->load(id);
        object->removeDependencies();
    } catch (std::exception *error) {
        Logger::instance() << error->what() << std::endl;
        delete error;
        return false;
    }
    return true;
}

void RelationalCollection::dump()
{
    QString table;
    {
        // The inner scope deletes the object as soon as its table name is read.
        const std::unique_ptr<RelationalObject> object(getObject());
        table = object->table();
    }
    QSqlDatabase db = CheckedSql::connection();
    const QString known = CheckedSql::knownTable(db, table, false);
    // Without a known table nothing is deleted, but the model is still reloaded.
    if (!known.isEmpty()) {
        // Every row goes with its dependencies, or nothing goes.
        CheckedSql::allOrNothing([&] {
            QSqlQuery rows(db);
            // All ids of the table are read, ignoring the collection's filters, before anything is
            // removed.
            if (!CheckedSql::run(rows, QStringLiteral("select id from %1").arg(CheckedSql::quoted(known))))
                return false;
            QList<int> ids;
            while (rows.next())
                ids.append(rows.value(0).toInt());
            // The read is finished before the deletions start, so no select statement is still
            // running while rows go.
            rows.finish();
            for (int id : std::as_const(ids)) {
                if (!removeDependenciesOf(id))
                    return false;
            }
            QSqlQuery query(db);
            return CheckedSql::run(query, QStringLiteral("delete from %1").arg(CheckedSql::quoted(known)));
        });
    }
    // Runs whether or not the deletion succeeded, so the view shows what is stored.
    reload();
}

} // namespace Zeta
