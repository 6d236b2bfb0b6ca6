#pragma once

#include "database/relationalobjectref.h"

#include <QList>

namespace Zeta {

class RelationalObject;

// A set of stored objects of one class, named by their row ids.
class RelationalCollectionRef
{
public:
    RelationalCollectionRef();
    RelationalCollectionRef(RelationalObjectRef object, QList<int> ids);
    ~RelationalCollectionRef();

    void initWithObject(RelationalObjectRef object);
    // Whether the object is of the listed class (same table and field name).
    bool allowedObject(RelationalObject *object);
    // Appends the object's id when it is of the listed class.
    RelationalCollectionRef &operator<<(RelationalObject *object);

    QList<int> ids;
    RelationalObjectRef objectRef;
};

} // namespace Zeta
