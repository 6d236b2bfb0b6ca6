/*
 * A table model that lists one kind of relational object and restricts its rows by references to
 * related objects, plus extra field filters. Each change to the filters or the display mode
 * rebuilds the SQL condition, stores its bound values and selects again. Objects come from
 * getObject(); the ones made here are owned and deleted locally.
 */
#include "database/collectionbase.h"

#include "database/checkedsql.h"
#include "database/relationalobject.h"
#include "database/statements.h"

#include <QStringList>

#include <memory>

namespace Zeta {

CollectionBase::CollectionBase()
    : readOnly(false)
    , displayMode(CollectionDisplay::ShowAll)
{
}

CollectionBase::~CollectionBase() = default;

void CollectionBase::init()
{
    // The temporary object only supplies the table name and is deleted on return.
    const std::unique_ptr<RelationalObject> object(getObject());
    setTable(object->table());
    setFilterFromRelationFilters();
}

RelationalObject *CollectionBase::getObject(int row) const
{
    RelationalObject *object = getObject();
    // The caller owns the returned object.
    object->load(record(row));
    return object;
}

RelationalObjectRef CollectionBase::getObjectRef(int row) const
{
    // The reference is taken while the loaded object exists; the object is deleted afterwards.
    const std::unique_ptr<RelationalObject> object(getObject(row));
    return RelationalObjectRef(object.get());
}

void CollectionBase::addFilter(QSqlField field)
{
    // Takes effect only at the next rebuild, and only while a relation filter is set.
    fieldFilters.append(field);
}

void CollectionBase::setRelationFilters(QList<RelationalObjectRef> filters)
{
    relationFilters = filters;
    setFilterFromRelationFilters();
}

void CollectionBase::setRelationFilter(RelationalObjectRef filter)
{
    // Clearing already selects again with no relation filters before the single one is applied.
    clearRelationFilters();
    relationFilters.append(filter);
    setFilterFromRelationFilters();
}

void CollectionBase::clearRelationFilters()
{
    relationFilters.clear();
    setFilterFromRelationFilters();
}

void CollectionBase::setDisplayMode(CollectionDisplay::Mode mode)
{
    displayMode = mode;
    setFilterFromRelationFilters();
}

void CollectionBase::refreshIfFilterSet()
{
    if (!relationFilters.isEmpty())
        setFilterFromRelationFilters();
}

QString CollectionBase::filterTable() const
{
    const std::unique_ptr<RelationalObject> object(getObject());
    return object->table();
}

void CollectionBase::setFilterFromRelationFilters()
{
    QString text;
    QList<QVariant> values;
    if (relationFilters.isEmpty()) {
        // With no relation filters, all rows show, or none in ShowNone mode, and field filters are
        // ignored.
        if (displayMode == CollectionDisplay::ShowNone)
            text = QStringLiteral("false");
    } else {
        // Column names are looked up in the table; the values are bound when the
        // model selects. A column the table lacks stays qualified with the table,
        // so SQLite refuses it and the select fails.
        QSqlDatabase db = CheckedSql::connection();
        const QString table = filterTable();
        auto condition = [&](const QString &column) {
            const QString known = CheckedSql::knownColumn(db, table, column);
            // Example: table items and column owner_id give "items"."owner_id" == ? with the id
            // bound in order.
            return QStringLiteral("%1 == ?").arg(CheckedSql::qualified(table, known.isEmpty() ? column : known));
        };
        QStringList conditions;
        for (const RelationalObjectRef &filter : relationFilters) {
            conditions.append(condition(getIdField(filter)));
            values.append(filter.id);
        }
        for (const QSqlField &field : fieldFilters) {
            conditions.append(condition(field.name()));
            values.append(field.value());
        }
        text = conditions.join(QLatin1String(" and "));
    }
    filterValues = values;
    // The condition text is kept only when it has placeholders that need values.
    filterWithValues = values.isEmpty() ? QString() : text;
    setFilter(text);
    select();
    reset();
}

} // namespace Zeta
