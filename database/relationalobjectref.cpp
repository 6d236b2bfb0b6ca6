/*
 * Identifies a row by table, field name and id, and caches whether it existed when it was built.
 * Only the constructors that take a row ask the database, through exists; copying, comparison and
 * isValid do not, so valid can go stale, while exists and record query the database on every call.
 */
#include "database/relationalobjectref.h"

#include "database/checkedsql.h"
#include "database/relationalobject.h"
#include "database/statements.h"

#include <QSqlDatabase>

namespace Zeta {

RelationalObjectRef::RelationalObjectRef()
    : id(-1)
    , valid(false)
{
}

RelationalObjectRef::RelationalObjectRef(QString table, QString fieldName, int id)
    : table(std::move(table))
    , fieldName(std::move(fieldName))
    , id(id)
    , valid(false)
{
    valid = exists();
}

RelationalObjectRef::RelationalObjectRef(RelationalObject *object)
    : id(-1)
    , valid(false)
{
    if (!object)
        return;
    table = object->table();
    fieldName = object->fieldName();
    id = object->id;
    valid = exists();
}

bool RelationalObjectRef::operator==(const RelationalObjectRef &other) const
{
    // valid is not compared, so a reference made before its row was deleted still equals one made
    // after.
    return table == other.table && fieldName == other.fieldName && id == other.id;
}

bool RelationalObjectRef::operator!=(const RelationalObjectRef &other) const
{
    return !(*this == other);
}

bool RelationalObjectRef::isValid() const
{
    return valid;
}

bool RelationalObjectRef::exists() const
{
    const QSqlRecord idOnly = RelationalObject::idRecord(id);
    // The id record serves both as the selected fields and as the condition.
    return !findOne(table, idOnly, idOnly).isEmpty();
}

QSqlRecord RelationalObjectRef::record() const
{
    QSqlDatabase db = CheckedSql::connection();
    // All columns the database reports for the table are fetched; an unknown table name leaves the
    // field list empty.
    return findOne(table, db.record(CheckedSql::knownTable(db, table)), RelationalObject::idRecord(id));
}

} // namespace Zeta
