#pragma once

#include <QSqlRecord>
#include <QString>

namespace Zeta {

class RelationalObject;

// Names one stored row: the table and field name of its class and the row id.
// valid tells whether the row existed when the reference was made.
class RelationalObjectRef
{
public:
    RelationalObjectRef();
    // Both ask the database whether the row exists; throw SqlQueryError* when
    // the table is unknown.
    RelationalObjectRef(QString table, QString fieldName, int id);
    // A null object gives the default reference without touching the database.
    RelationalObjectRef(RelationalObject *object);

    bool operator==(const RelationalObjectRef &other) const;
    bool operator!=(const RelationalObjectRef &other) const;

    bool isValid() const;
    // Whether the row exists now. Throws SqlQueryError*.
    bool exists() const;
    // The row with all its columns; an empty record when it is gone. Throws SqlQueryError*.
    QSqlRecord record() const;

    QString table;
    QString fieldName;
    int id;
    bool valid;
};

} // namespace Zeta
