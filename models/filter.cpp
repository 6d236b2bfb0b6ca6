/*
 * Filter's constructor sets flag true; isOfType accepts every type.
 */
#include "models/filter.h"

namespace Zeta {

Filter::Filter()
    : flag(true)
{
}

bool Filter::isOfType(FilterTypes)
{
    return true;
}

} // namespace Zeta
