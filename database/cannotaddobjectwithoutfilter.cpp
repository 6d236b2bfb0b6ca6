/*
 * Out-of-line constructor and destructor for a message-less exception type.
 */
#include "database/cannotaddobjectwithoutfilter.h"

namespace Zeta {

CannotAddObjectWithoutFilter::CannotAddObjectWithoutFilter()
{
}

CannotAddObjectWithoutFilter::~CannotAddObjectWithoutFilter() = default;

} // namespace Zeta
