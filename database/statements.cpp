/*
 * Builds and runs SQL on the connection that CheckedSql::connection() returns, from field, where
 * and value records. runJoined joins a select or delete statement with its where clause, binds the
 * values of both in text order and turns a failed run into a thrown SqlQueryError pointer. The
 * lookups and deletes pass through it. replaceStatement rewrites an insert into a REPLACE and
 * reports failure as -1 rather than throwing. The remaining helpers only format names, values or
 * rows.
 */
#include "database/statements.h"

#include "database/checkedsql.h"
#include "database/relationalobject.h"
#include "database/relationalobjectref.h"
#include "database/sqlqueryerror.h"

#include <QSqlDriver>
#include <QSqlField>

namespace Zeta {

namespace {

// "<first> <second>" of two driver statements on the table, run with their
// values bound; throws SqlQueryError* when it fails.
QSqlQuery runJoined(const QSqlDatabase &db, const QString &table, QSqlDriver::StatementType firstType,
                    const QSqlRecord &first, const QSqlRecord &where)
{
    // Each record's table and column names are checked, and run receives the result along with the
    // text and values.
    const bool namesKnown = CheckedSql::knownNames(db, table, first, firstType == QSqlDriver::SelectStatement)
        && CheckedSql::knownNames(db, table, where, firstType == QSqlDriver::SelectStatement);
    const QString text = QStringLiteral("%1 %2").arg(CheckedSql::statement(db, firstType, table, first),
                                                     CheckedSql::statement(db, QSqlDriver::WhereStatement, table, where));
    // The first statement's values come before the where clause's, matching the order of their
    // placeholders in the joined text.
    QList<QVariant> values = CheckedSql::placeholderValues(firstType, first);
    values += CheckedSql::placeholderValues(QSqlDriver::WhereStatement, where);
    QSqlQuery query(db);
    if (!CheckedSql::run(query, text, values, namesKnown))
        throw new SqlQueryError(std::move(query));
    return query;
}

} // namespace

QString formatSqlValue(QVariant value)
{
    QSqlDatabase db = CheckedSql::connection();
    // With no driver there is nothing to format the value, so the result is an empty string.
    if (!db.driver())
        return QString();
    QSqlField field(QStringLiteral("value"), value.metaType());
    // Left unset, a null (a null text too) is written as NULL.
    if (!CheckedSql::isNull(value))
        field.setValue(value);
    // The second argument asks the driver to trim trailing whitespace from the value before
    // quoting it.
    return db.driver()->formatValue(field, true);
}

QString getIdField(QString name)
{
    // For example, "author" gives "author_id".
    return QStringLiteral("%1_id").arg(name);
}

QString getIdField(const RelationalObjectRef &ref)
{
    return getIdField(ref.fieldName);
}

QString getIdField(RelationalObject *object)
{
    return getIdField(object->fieldName());
}

bool isRelatedProperty(QString name)
{
    // The test is case-sensitive, so "author_ID" is not a related property; a bare "_id" is.
    return name.endsWith(QLatin1String("_id"), Qt::CaseSensitive);
}

QString repr(QSqlRecord record)
{
    QString text;
    // Every entry, the last included, ends in ", ", so {a: 1, b: null} gives "a = 1, b = NULL, ".
    // An empty record gives an empty string.
    for (int i = 0; i < record.count(); ++i) {
        if (CheckedSql::isNull(record.value(i)))
            text += QStringLiteral("%1 = NULL, ").arg(record.fieldName(i));
        else
            text += QStringLiteral("%1 = %2, ").arg(record.fieldName(i), record.value(i).toString());
    }
    return text;
}

QSqlRecord findOne(QString table, QSqlRecord fields, QSqlRecord where)
{
    QSqlQuery query = runJoined(CheckedSql::connection(), table, QSqlDriver::SelectStatement, fields, where);
    // Only the first row is read, and any further matches are ignored.
    if (query.next())
        return query.record();
    return QSqlRecord();
}

QList<QSqlRecord> selectQuery(QString table, QSqlRecord fields, QSqlRecord where)
{
    QSqlQuery query = runJoined(CheckedSql::connection(), table, QSqlDriver::SelectStatement, fields, where);
    QList<QSqlRecord> rows;
    while (query.next())
        rows.append(query.record());
    return rows;
}

void deleteRecord(QString table, QSqlRecord where)
{
    // The empty field record leaves only the delete keyword and the where clause to form the
    // statement.
    runJoined(CheckedSql::connection(), table, QSqlDriver::DeleteStatement, QSqlRecord(), where);
}

void deleteRecords(QString table, QList<QSqlRecord> wheres)
{
    QSqlDatabase db = CheckedSql::connection();
    // A failed delete takes back the deletes before it (the error passes on).
    CheckedSql::allOrNothing([&] {
        // An empty list runs no statement.
        for (const QSqlRecord &where : wheres)
            runJoined(db, table, QSqlDriver::DeleteStatement, QSqlRecord(), where);
        return true;
    });
}

int replaceStatement(QString table, QSqlRecord record)
{
    QSqlDatabase db = CheckedSql::connection();
    QString text = CheckedSql::statement(db, QSqlDriver::InsertStatement, table, record);
    // Overwrites the first six characters with REPLACE. The statement must start with the INSERT
    // keyword for this to give "REPLACE INTO ...".
    text.replace(0, 6, QStringLiteral("REPLACE"));
    QSqlQuery query(db);
    if (!CheckedSql::run(query, text, CheckedSql::placeholderValues(QSqlDriver::InsertStatement, record),
                         CheckedSql::knownNames(db, table, record, false)))
        return -1;
    const QVariant id = query.lastInsertId();
    // A driver that reports no id for the written row also gives -1.
    return id.isValid() ? id.toInt() : -1;
}

QStringList fieldNames(QSqlRecord record)
{
    Q_UNUSED(record)
    return QStringList();
}

QStringList formatQuery(QSqlQuery &query)
{
    QStringList lines;
    // Reading starts at the query's current position, so rows it has already passed are not
    // listed. A row (1, "a") becomes "1, a".
    while (query.next()) {
        const QSqlRecord row = query.record();
        QStringList values;
        for (int i = 0; i < row.count(); ++i)
            values.append(row.value(i).toString());
        lines.append(values.join(QLatin1String(", ")));
    }
    return lines;
}

QList<RelationalObjectRef> selectObjectRefs(RelationalObjectRef ref, QSqlRecord fields, QSqlRecord where)
{
    QSqlQuery query = runJoined(CheckedSql::connection(), ref.table, QSqlDriver::SelectStatement, fields, where);
    QList<RelationalObjectRef> refs;
    while (query.next())
        refs.append(RelationalObjectRef(ref.table, ref.fieldName, query.value(QStringLiteral("id")).toInt()));
    return refs;
}

} // namespace Zeta
