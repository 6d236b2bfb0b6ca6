#pragma once

#include "database/relationalcollectionref.h"
#include "database/relationalobjectref.h"

#include <QList>
#include <QObject>
#include <QSqlRecord>
#include <QString>
#include <QStringList>

namespace Zeta {

// Any other value acts like RemoveRecordOnly (int-based, so every int is a value).
enum RemoveMethod : int { RemoveRecordOnly = 0, RemoveWithDependencies = 1 };

// An object kept as one row of an SQLite table. Its stored Qt properties (but
// objectName) are the columns: "id" is the INTEGER PRIMARY KEY (-1 while the
// object has no row); a property "<field>_id" refers to a row of another class,
// -1 standing for NULL.
class RelationalObject : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int id READ getId WRITE setId)

public:
    explicit RelationalObject(QObject *parent = nullptr);

    virtual void copy(RelationalObject *other);
    // The object as a value record; fields is not consulted.
    virtual QSqlRecord record(QStringList fields) const;
    virtual void setDefaults();
    virtual QString table() const = 0;
    virtual QString fieldName() const = 0;
    virtual QString tableSql() const;
    // Inserts or updates the object's row. Throws MissingDatabaseTable*, SqlQueryError*.
    virtual bool save();
    virtual void setRelations(QList<RelationalObjectRef> relations);
    virtual bool isValid() const;
    virtual QSqlRecord blankRecord() const;
    // Deletes the row (with its dependencies, or neither). Throws ErrorRemovingRecord*.
    virtual void remove(RemoveMethod method = RemoveRecordOnly);
    virtual void removeDependencies();
    virtual RelationalCollectionRef findById(QList<int> ids);

    void load(QSqlRecord record);
    // Throws SqlQueryError*.
    void load(int id);
    static QSqlRecord idRecord(int id);
    QSqlRecord idRecord() const;
    QSqlRecord relationRecord() const;
    bool tableExists() const;
    // Throws SqlQueryError*.
    bool existsInDatabase() const;
    // Deletes the rows of table whose column field ("<fieldName>_id" when
    // empty) holds this object's id; the number deleted. Throws ErrorRemovingRelated*.
    int deleteRelated(QString table, QString field = QString());
    int deleteRelated(RelationalObject *other, QString field = QString());
    // Throws ErrorFindingRelated*.
    bool hasRelated(QString table, QString field = QString());
    bool hasRelated(RelationalObject *other, QString field = QString());
    QList<RelationalObjectRef> manyRelated(RelationalObjectRef ref, QString linkTable = QString()) const;

    int getId() const;
    void setId(int id);

    int id;
};

} // namespace Zeta
