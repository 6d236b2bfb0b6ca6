/*
 * Empty constructor and destructor; what() is left to std::exception.
 */
#include "database/errorfindingrelated.h"

namespace Zeta {

ErrorFindingRelated::ErrorFindingRelated()
{
}

ErrorFindingRelated::~ErrorFindingRelated() = default;

} // namespace Zeta
