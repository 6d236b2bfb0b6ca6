/*
 * Maps a QObject subclass onto one database row through Qt's meta-object system. Its stored
 * properties, gathered by storedProperties, become the columns of the records built for insert,
 * update and table creation, and load writes a fetched record's columns back into the same
 * properties. The id property ties the object to its row: -1 until save inserts it, and -1 again
 * after remove. The relation helpers build SQL over other tables using the key column named by
 * getIdField, and they check table and column names against the database through CheckedSql before
 * any statement runs.
 */
#include "database/relationalobject.h"

#include "database/checkedsql.h"
#include "database/errorfindingrelated.h"
#include "database/errorremovingrecord.h"
#include "database/errorremovingrelated.h"
#include "database/missingdatabasetable.h"
#include "database/sqlqueryerror.h"
#include "database/statements.h"

#include <QMetaProperty>
#include <QSqlDriver>
#include <QSqlField>
#include <QSqlQuery>

namespace Zeta {

namespace {

const char objectNameProperty[] = "objectName";

// The stored properties of the object's class, in property order.
QList<QMetaProperty> storedProperties(const QObject *object, bool withObjectName)
{
    QList<QMetaProperty> properties;
    const QMetaObject *meta = object->metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (!property.isStored())
            continue;
        if (!withObjectName && qstrcmp(property.name(), objectNameProperty) == 0)
            continue;
        properties.append(property);
    }
    return properties;
}

// The column "field" of the table, or "<object's field name>_id" when field is empty.
QString relatedColumn(const RelationalObject *object, const QString &field)
{
    // The default column is the one through which rows of another table refer to objects of this
    // class.
    return field.isEmpty() ? getIdField(object->fieldName()) : field;
}

// Runs the statement (%1 the table, %2 the column) with the id bound to
// :item_id, once both names are found in the database (a view counts as a
// table when withViews); false otherwise.
bool runRelated(QSqlQuery &query, const QString &statement, const QString &table, const QString &column, int id,
                bool withViews)
{
    QSqlDatabase db = CheckedSql::connection();
    // Both names are looked up first and the names the database reports are used, so a table or
    // column the database lacks ends the call with false before any SQL is built.
    const QString knownTable = CheckedSql::knownTable(db, table, withViews);
    const QString knownColumn = CheckedSql::knownColumn(db, knownTable, column);
    if (knownTable.isEmpty() || knownColumn.isEmpty())
        return false;
    // The table is passed through quoted and the column through qualified before substitution; the
    // id goes in as a bound value, not as statement text.
    return CheckedSql::run(query,
                           statement.arg(CheckedSql::quoted(knownTable), CheckedSql::qualified(knownTable, knownColumn)),
                           {id});
}

} // namespace

RelationalObject::RelationalObject(QObject *parent)
    : QObject(parent)
    , id(-1)
{
}

int RelationalObject::getId() const
{
    return id;
}

void RelationalObject::setId(int id)
{
    this->id = id;
}

void RelationalObject::copy(RelationalObject *other)
{
    if (!other)
        return;
    // Only properties that both classes declare are copied, so objects of different subclasses
    // share their common fields. id and objectName are among them, so the copy ends up naming the
    // same row.
    for (const QMetaProperty &property : storedProperties(this, true)) {
        if (other->metaObject()->indexOfProperty(property.name()) < 0)
            continue;
        setProperty(property.name(), other->property(property.name()));
    }
}

void RelationalObject::load(QSqlRecord record)
{
    for (const QMetaProperty &property : storedProperties(this, true)) {
        const QString name = QString::fromLatin1(property.name());
        // Columns absent from the record leave their property unchanged, so a partial record
        // updates only what it carries.
        const int column = record.indexOf(name);
        if (column < 0)
            continue;
        QVariant value = record.value(column);
        // A NULL foreign key becomes -1, the in-memory mark for no related row; record turns it
        // back into NULL on save.
        if (isRelatedProperty(name) && CheckedSql::isNull(value))
            value = -1;
        setProperty(property.name(), value);
    }
}

void RelationalObject::load(int id)
{
    // blankRecord supplies every column of the table as the fields to fetch, and idRecord supplies
    // the condition.
    load(findOne(table(), blankRecord(), idRecord(id)));
}

void RelationalObject::setDefaults()
{
    // Only id and the related properties are reset to -1; every other property keeps its value.
    id = -1;
    for (const QMetaProperty &property : storedProperties(this, false)) {
        if (isRelatedProperty(QString::fromLatin1(property.name())))
            setProperty(property.name(), -1);
    }
}

QSqlRecord RelationalObject::idRecord(int id)
{
    QSqlRecord record;
    // A one-field record named id serves both as a WHERE condition and as the field list of a
    // select, as exists and existsInDatabase use it.
    QSqlField field(QStringLiteral("id"), QMetaType(QMetaType::Int));
    field.setValue(id);
    record.append(field);
    return record;
}

QSqlRecord RelationalObject::idRecord() const
{
    return idRecord(id);
}

QSqlRecord RelationalObject::relationRecord() const
{
    QSqlRecord record;
    // The field is named as other tables' key to this class and carries this object's id.
    QSqlField field(getIdField(fieldName()), QMetaType(QMetaType::Int));
    field.setValue(id);
    record.append(field);
    return record;
}

QSqlRecord RelationalObject::record(QStringList fields) const
{
    Q_UNUSED(fields)
    QSqlRecord record;
    // Asked once, before the loop, since each call queries the database.
    const bool stored = existsInDatabase();
    for (const QMetaProperty &property : storedProperties(this, false)) {
        const QString name = QString::fromLatin1(property.name());
        const QVariant value = property.read(this);
        // The field type comes from the property's current value.
        QSqlField field(name, value.metaType());
        field.setValue(value);
        // NULL lets the database choose the id of a new row.
        if (name == QLatin1String("id") && !stored)
            field.clear();
        // A related key of -1 is written as NULL, the inverse of what load does.
        if (isRelatedProperty(name) && value.toInt() == -1)
            field.clear();
        record.append(field);
    }
    return record;
}

QSqlRecord RelationalObject::blankRecord() const
{
    QSqlDatabase db = CheckedSql::connection();
    // An unknown table gives an empty record rather than an error.
    const QString name = CheckedSql::knownTable(db, table());
    return name.isEmpty() ? QSqlRecord() : db.record(name);
}

bool RelationalObject::tableExists() const
{
    return !CheckedSql::knownTable(CheckedSql::connection(), table(), false).isEmpty();
}

bool RelationalObject::existsInDatabase() const
{
    if (id == -1)
        return false;
    // An id other than -1 may still name a deleted row, so the table is asked; an id of -1 needs
    // no query.
    return !selectQuery(table(), idRecord(), idRecord()).isEmpty();
}

QString RelationalObject::tableSql() const
{
    QStringList columns;
    for (const QMetaProperty &property : storedProperties(this, false)) {
        const QString name = QString::fromLatin1(property.name());
        const QVariant value = property.read(this);
        // Only id, bool and QString properties get a column; properties of any other type are left
        // out of the statement.
        if (name == QLatin1String("id"))
            columns.append(QStringLiteral("id INTEGER PRIMARY KEY"));
        else if (value.typeId() == QMetaType::Bool)
            columns.append(name + QLatin1String(" INTEGER"));
        else if (value.typeId() == QMetaType::QString)
            columns.append(name + QLatin1String(" TEXT NOT NULL"));
    }
    // For example, a subclass with a bool done and a QString name, whose table is item, gives
    // CREATE TABLE item (id INTEGER PRIMARY KEY, done INTEGER, name TEXT NOT NULL); id comes first
    // because RelationalObject declares it before subclass properties.
    return QStringLiteral("CREATE TABLE %1 (").arg(table()) + columns.join(QLatin1String(", ")) + QLatin1Char(')');
}

bool RelationalObject::save()
{
    // Checked first, so a missing table is reported as MissingDatabaseTable rather than as a
    // failed query.
    if (!tableExists())
        throw new MissingDatabaseTable(table());
    const QSqlRecord values = record(QStringList());
    QSqlDatabase db = CheckedSql::connection();
    // UPDATE or INSERT is chosen by asking the database, not by id alone. An object whose id names
    // a deleted row is inserted as a new row, and record has already cleared its id so the
    // database picks one.
    const bool update = existsInDatabase();
    QString text;
    QList<QVariant> bound;
    if (update) {
        // The UPDATE and WHERE parts come from separate driver statements, so their placeholder
        // values are joined in the same order: the record's values first, then the id.
        text = QStringLiteral("%1 %2").arg(CheckedSql::statement(db, QSqlDriver::UpdateStatement, table(), values),
                                           CheckedSql::statement(db, QSqlDriver::WhereStatement, table(), idRecord()));
        bound = CheckedSql::placeholderValues(QSqlDriver::UpdateStatement, values)
            + CheckedSql::placeholderValues(QSqlDriver::WhereStatement, idRecord());
    } else {
        text = CheckedSql::statement(db, QSqlDriver::InsertStatement, table(), values);
        bound = CheckedSql::placeholderValues(QSqlDriver::InsertStatement, values);
    }
    QSqlQuery query(db);
    if (!CheckedSql::run(query, text, bound, CheckedSql::knownNames(db, table(), values, false)))
        throw new SqlQueryError(std::move(query));
    if (!update)
        id = query.lastInsertId().toInt();
    return true;
}

void RelationalObject::setRelations(QList<RelationalObjectRef> relations)
{
    for (const RelationalObjectRef &relation : relations) {
        // Each reference fills the property named by getIdField for it, if this class declares
        // one; references to classes this object holds no key for are skipped.
        const QByteArray name = getIdField(relation).toLatin1();
        if (metaObject()->indexOfProperty(name.constData()) >= 0)
            setProperty(name.constData(), relation.id);
    }
}

bool RelationalObject::isValid() const
{
    return true;
}

void RelationalObject::remove(RemoveMethod method)
{
    // The dependencies go only together with the row: a row that stays keeps them.
    const bool removed = CheckedSql::allOrNothing([&] {
        if (method == RemoveWithDependencies)
            removeDependencies();
        // Only a SqlQueryError from deleting the row becomes false here; that makes removed false
        // and the call throw ErrorRemovingRecord.
        try {
            deleteRecord(table(), idRecord());
        } catch (SqlQueryError *error) {
            delete error;
            return false;
        }
        return true;
    });
    if (!removed)
        throw new ErrorRemovingRecord;
    // Reached only once the row is gone; the object counts as new again, and a later save inserts
    // it.
    id = -1;
}

// Does nothing here. remove calls it before deleting the row when asked for
// RemoveWithDependencies, so subclasses put their dependent deletes in an override.
void RelationalObject::removeDependencies()
{
}

RelationalCollectionRef RelationalObject::findById(QList<int> ids)
{
    // The reference is built from this object, which asks the database whether this object's row
    // exists.
    return RelationalCollectionRef(RelationalObjectRef(this), ids);
}

int RelationalObject::deleteRelated(QString table, QString field)
{
    QSqlQuery query(CheckedSql::connection());
    // For example, with id 7, table note and an empty field, every note row whose key column for
    // this class holds 7 is deleted. Views are not accepted here, while hasRelated also reads from
    // views.
    if (!runRelated(query, QStringLiteral("delete from %1 where %2 == :item_id"), table, relatedColumn(this, field), id,
                    false))
        throw new ErrorRemovingRelated;
    return query.numRowsAffected();
}

int RelationalObject::deleteRelated(RelationalObject *other, QString field)
{
    return deleteRelated(other->table(), field);
}

bool RelationalObject::hasRelated(QString table, QString field)
{
    QSqlQuery query(CheckedSql::connection());
    if (!runRelated(query, QStringLiteral("select * from %1 where %2 == :item_id"), table, relatedColumn(this, field), id,
                    true))
        throw new ErrorFindingRelated;
    // One matching row is enough; the rest are not read.
    return query.next();
}

bool RelationalObject::hasRelated(RelationalObject *other, QString field)
{
    return hasRelated(other->table(), field);
}

QList<RelationalObjectRef> RelationalObject::manyRelated(RelationalObjectRef ref, QString linkTable) const
{
    // Without a link table, the id column of the referenced class's own table is read, giving its
    // rows that point at this object. With a link table, that table's key column for the
    // referenced class is read instead. Both filter on this object's key column.
    const QString readTable = linkTable.isEmpty() ? ref.table : linkTable;
    const QString readColumn = linkTable.isEmpty() ? QStringLiteral("id") : getIdField(ref);

    QSqlRecord where;
    QSqlField owner(getIdField(fieldName()), QMetaType(QMetaType::Int));
    owner.setValue(id);
    where.append(owner);
    QSqlRecord fields;
    fields.append(QSqlField(readColumn, QMetaType(QMetaType::Int)));

    QList<int> ids;
    try {
        const QList<QSqlRecord> rows = selectQuery(readTable, fields, where);
        for (const QSqlRecord &row : rows)
            ids.append(row.value(0).toInt());
    } catch (SqlQueryError *error) {
        delete error;
        return QList<RelationalObjectRef>();
    }
    QList<RelationalObjectRef> refs;
    // Each reference checks its own row in the database as it is made, one query per id.
    for (int related : ids)
        refs.append(RelationalObjectRef(ref.table, ref.fieldName, related));
    return refs;
}

} // namespace Zeta
