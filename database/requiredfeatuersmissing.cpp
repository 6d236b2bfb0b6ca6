/*
 * Out-of-line constructor and destructor of the exception; neither adds anything to
 * std::exception.
 */
#include "database/requiredfeatuersmissing.h"

namespace Zeta {

RequiredFeatuersMissing::RequiredFeatuersMissing()
{
}

RequiredFeatuersMissing::~RequiredFeatuersMissing() = default;

} // namespace Zeta
