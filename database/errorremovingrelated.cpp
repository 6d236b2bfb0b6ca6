/*
 * Only an empty constructor and destructor; what() is std::exception's.
 */
#include "database/errorremovingrelated.h"

namespace Zeta {

ErrorRemovingRelated::ErrorRemovingRelated()
{
}

ErrorRemovingRelated::~ErrorRemovingRelated() = default;

} // namespace Zeta
