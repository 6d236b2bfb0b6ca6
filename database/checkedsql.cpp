/*
 * Builds and runs SQL statements on the default connection so that each value goes through a bound
 * placeholder and each name is first matched against the database's own tables and columns.
 * statement() and placeholderValues() must be given the same type and record, because the second
 * yields values in the order the first writes placeholders; run() then binds them in that order.
 */
#include "database/checkedsql.h"

#include <QMetaType>
#include <QSqlField>
#include <QStringList>

namespace Zeta {
namespace CheckedSql {

QSqlDatabase connection()
{
    // Passing true opens the connection if it is not open yet.
    return QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), true);
}

bool isNull(const QVariant &value)
{
    // Only a null string counts; an empty but non-null string is bound as empty text.
    return !value.isValid() || value.isNull()
        || (value.typeId() == QMetaType::QString && value.toString().isNull());
}

QString knownTable(const QSqlDatabase &db, const QString &table, bool withViews)
{
    if (table.isEmpty() || !db.isOpen())
        return QString();
    QStringList tables = db.tables(QSql::Tables);
    if (withViews)
        tables += db.tables(QSql::Views);
    for (const QString &name : tables) {
        // Returning the database's own spelling means later quoting reproduces the exact stored
        // name.
        if (name.compare(table, Qt::CaseInsensitive) == 0)
            return name;
    }
    return QString();
}

QString knownColumn(const QSqlDatabase &db, const QString &table, const QString &column)
{
    const QString name = knownTable(db, table);
    if (name.isEmpty() || column.isEmpty())
        return QString();
    const QSqlRecord columns = db.record(name);
    for (int i = 0; i < columns.count(); ++i) {
        if (columns.fieldName(i).compare(column, Qt::CaseInsensitive) == 0)
            return columns.fieldName(i);
    }
    return QString();
}

bool knownNames(const QSqlDatabase &db, const QString &table, const QSqlRecord &record, bool withViews)
{
    const QString name = knownTable(db, table, withViews);
    if (name.isEmpty())
        return false;
    const QSqlRecord columns = db.record(name);
    for (int i = 0; i < record.count(); ++i) {
        // Fields marked not generated are not written, so they need no matching column; a record
        // with none generated passes once the table exists.
        if (!record.isGenerated(i))
            continue;
        bool found = false;
        for (int c = 0; c < columns.count() && !found; ++c)
            found = columns.fieldName(c).compare(record.fieldName(i), Qt::CaseInsensitive) == 0;
        if (!found)
            return false;
    }
    return true;
}

QString quoted(const QString &name)
{
    QString text = name;
    // Example: a"b becomes "a""b", so a name can never end the identifier early.
    text.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString qualified(const QString &table, const QString &column)
{
    return quoted(table) + QLatin1Char('.') + quoted(column);
}

QString statement(const QSqlDatabase &db, QSqlDriver::StatementType type, const QString &table,
                  const QSqlRecord &record)
{
    if (!db.driver())
        return QString();
    // The driver leaves names that are already quoted as they are, and prefixes
    // Where columns with the (quoted) table itself.
    QSqlRecord names;
    for (int i = 0; i < record.count(); ++i) {
        QSqlField field = record.field(i);
        field.setName(type == QSqlDriver::SelectStatement ? qualified(table, field.name()) : quoted(field.name()));
        // Any null, also a null text, is tested with IS NULL.
        if (type == QSqlDriver::WhereStatement && isNull(field.value()))
            field.clear();
        names.append(field);
        // Generated flags are copied so the driver omits the same fields that placeholderValues
        // skips.
        names.setGenerated(i, record.isGenerated(i));
    }
    return db.driver()->sqlStatement(type, quoted(table), names, true);
}

QList<QVariant> placeholderValues(QSqlDriver::StatementType type, const QSqlRecord &record)
{
    QList<QVariant> values;
    if (type != QSqlDriver::WhereStatement && type != QSqlDriver::InsertStatement
        && type != QSqlDriver::UpdateStatement)
        return values;
    for (int i = 0; i < record.count(); ++i) {
        if (!record.isGenerated(i))
            continue;
        const QVariant value = record.value(i);
        // A null where-field is written as IS NULL, without a placeholder.
        if (type == QSqlDriver::WhereStatement && isNull(value))
            continue;
        // A null is bound as a null of the field's own type instead of an untyped invalid variant.
        values.append(isNull(value) ? QVariant(record.field(i).metaType()) : value);
    }
    return values;
}

bool run(QSqlQuery &query, const QString &text, const QList<QVariant> &values, bool namesKnown)
{
    // Preparing before checking namesKnown lets the prepare step record SQLite's error for the
    // unknown name.
    if (!query.prepare(text) || !namesKnown)
        return false;
    for (const QVariant &value : values)
        query.addBindValue(value);
    return query.exec();
}

} // namespace CheckedSql
} // namespace Zeta
