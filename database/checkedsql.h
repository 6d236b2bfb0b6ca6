#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QVariant>

// The library's safe way to write and run statements: values are always bound
// to placeholders, and table and column names are looked up in the database
// before use and written as quoted identifiers (columns in conditions also
// qualified with their table, so SQLite can never read an unknown one as a
// string literal).
namespace Zeta {
namespace CheckedSql {

// The process-wide default connection, opened when it is closed.
QSqlDatabase connection();
// Whether a variant stands for SQL NULL.
bool isNull(const QVariant &value);

// The table's name as the database spells it (letter case ignored; views count
// when withViews), or "" when there is no such table.
QString knownTable(const QSqlDatabase &db, const QString &table, bool withViews = true);
// The column's name as the table spells it, or "" when the table has no such column.
QString knownColumn(const QSqlDatabase &db, const QString &table, const QString &column);
// Whether the table exists and has every generated field of the record as a column.
bool knownNames(const QSqlDatabase &db, const QString &table, const QSqlRecord &record, bool withViews = true);

// "name" with inner quotes doubled.
QString quoted(const QString &name);
// "table"."column".
QString qualified(const QString &table, const QString &column);

// The driver's statement with "?" placeholders and quoted names (Select lists
// and Where conditions qualified with the table).
QString statement(const QSqlDatabase &db, QSqlDriver::StatementType type, const QString &table,
                  const QSqlRecord &record);
// The values for the placeholders of statement(), in order.
QList<QVariant> placeholderValues(QSqlDriver::StatementType type, const QSqlRecord &record);

// Prepares the text, binds the values in order and runs it; false when any step
// fails, also without an error text (closed database, empty statement). With
// namesKnown false the text is only compiled, so that SQLite names the unknown
// table or column in the query's error, and never run.
bool run(QSqlQuery &query, const QString &text, const QList<QVariant> &values = {}, bool namesKnown = true);

// Runs the steps, which tell whether they succeeded, in one transaction when
// none is open yet: their writes are kept only when they succeed and are rolled
// back when they fail or throw (the exception passes on). Inside a transaction
// of the caller they just run. Whether the steps succeeded and were kept.
template<typename Steps>
bool allOrNothing(Steps steps)
{
    QSqlDatabase db = connection();
    const bool own = db.transaction();
    bool done = false;
    try {
        done = steps();
    } catch (...) {
        if (own)
            db.rollback();
        throw;
    }
    if (own) {
        if (done)
            done = db.commit();
        if (!done)
            db.rollback();
    }
    return done;
}

} // namespace CheckedSql
} // namespace Zeta
