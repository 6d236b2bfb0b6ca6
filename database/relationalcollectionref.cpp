/*
 * Holds a class reference plus a list of row ids. The constructor and initWithObject copy the
 * reference, and operator<< adds an object's id only when allowedObject finds the object's table
 * and field name equal to the reference's, so objects of other classes are silently ignored.
 */
#include "database/relationalcollectionref.h"

#include "database/relationalobject.h"

namespace Zeta {

RelationalCollectionRef::RelationalCollectionRef() = default;

RelationalCollectionRef::RelationalCollectionRef(RelationalObjectRef object, QList<int> ids)
    : ids(std::move(ids))
{
    initWithObject(object);
}

RelationalCollectionRef::~RelationalCollectionRef() = default;

void RelationalCollectionRef::initWithObject(RelationalObjectRef object)
{
    // The members are copied one by one, and valid keeps whatever the given reference held; no
    // database lookup happens here.
    objectRef.table = object.table;
    objectRef.fieldName = object.fieldName;
    objectRef.id = object.id;
    objectRef.valid = object.valid;
}

bool RelationalCollectionRef::allowedObject(RelationalObject *object)
{
    return object && object->table() == objectRef.table && object->fieldName() == objectRef.fieldName;
}

RelationalCollectionRef &RelationalCollectionRef::operator<<(RelationalObject *object)
{
    if (allowedObject(object))
        ids.append(object->id);
    return *this;
}

} // namespace Zeta
