/*
 * Empty constructor and destructor; the exception type is the whole signal.
 */
#include "database/objectvalidationfailed.h"

namespace Zeta {

ObjectValidationFailed::ObjectValidationFailed()
{
}

ObjectValidationFailed::~ObjectValidationFailed() = default;

} // namespace Zeta
