#pragma once

#include <QList>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>

// Statement helpers on the process-wide connection. A record is a field list
// (columns to select), a where record (each field: column equals value, a null
// value tests for NULL) or a value record (one row to write). Values are always
// bound to placeholders; table and column names are checked against the
// database before a statement runs.
namespace Zeta {

class RelationalObject;
class RelationalObjectRef;

// The SQL literal of a value as the driver writes it (for display only).
QString formatSqlValue(QVariant value);
// The column that refers to a row of another class: "<name>_id".
QString getIdField(QString name);
QString getIdField(const RelationalObjectRef &ref);
QString getIdField(RelationalObject *object);
bool isRelatedProperty(QString name);
// "name = value, " for each field ("name = NULL, " for a null one).
QString repr(QSqlRecord record);

// The first row of the select, or an empty record. Throws SqlQueryError*.
QSqlRecord findOne(QString table, QSqlRecord fields, QSqlRecord where);
// Every row of the select. Throws SqlQueryError*.
QList<QSqlRecord> selectQuery(QString table, QSqlRecord fields, QSqlRecord where);
// Deletes the matching rows; an empty where record deletes every row. Throws SqlQueryError*.
void deleteRecord(QString table, QSqlRecord where);
// One delete per where record, in order; stops at the first failure. Throws SqlQueryError*.
void deleteRecords(QString table, QList<QSqlRecord> wheres);
// Writes the row with SQLite's REPLACE; the row id, or -1 when nothing was written.
int replaceStatement(QString table, QSqlRecord record);
// Always an empty list.
QStringList fieldNames(QSqlRecord record);
// One line per remaining row of an executed query ("v1, v2, ..."); advances the query.
QStringList formatQuery(QSqlQuery &query);

} // namespace Zeta
