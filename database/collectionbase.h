#pragma once

#include "database/collectiondisplay.h"
#include "database/relationalobjectref.h"

#include <QList>
#include <QSqlField>
#include <QSqlRecord>
#include <QString>
#include <QVariant>

namespace Zeta {

class RelationalObject;

// Second base of every collection of stored objects: the relation filters, the
// field filters, the display mode and the read-only flag, turned into the
// filter of the collection's table model. Relation filter X shows only the rows
// whose column "<X's field name>_id" holds X's id.
class CollectionBase
{
public:
    CollectionBase();
    virtual ~CollectionBase();

    // Sets the table from a getObject() object and applies the filter.
    virtual void init();
    // A new object of the collection's class; the caller deletes it.
    virtual RelationalObject *getObject() const = 0;
    virtual QSqlRecord record(int row) const = 0;
    virtual void setFilter(const QString &filter) = 0;
    virtual bool select() = 0;
    virtual void setTable(const QString &tableName) = 0;
    virtual void reset() = 0;
    virtual void append(RelationalObject *object) = 0;
    virtual void setRelationFilter(RelationalObjectRef filter);
    virtual void setRelationFilters(QList<RelationalObjectRef> filters);

    // The object of a row; the caller deletes it.
    RelationalObject *getObject(int row) const;
    RelationalObjectRef getObjectRef(int row) const;
    // Takes effect at the next application of the filter.
    void addFilter(QSqlField field);
    void clearRelationFilters();
    void setDisplayMode(CollectionDisplay::Mode mode);
    void refreshIfFilterSet();
    // Builds the filter from the relation and field filters, applies it and re-reads.
    void setFilterFromRelationFilters();

    bool readOnly;
    CollectionDisplay::Mode displayMode;
    QList<RelationalObjectRef> relationFilters;
    QList<QSqlField> fieldFilters;

protected:
    // The table the filter conditions are written for.
    virtual QString filterTable() const;

    // The values of the "?" placeholders of the filter last built, in order, and
    // that filter's text; the model binds them when it selects with that filter.
    QList<QVariant> filterValues;
    QString filterWithValues;
};

} // namespace Zeta
