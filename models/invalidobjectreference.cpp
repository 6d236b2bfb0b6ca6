#include "models/invalidobjectreference.h"

namespace Zeta {

InvalidObjectReference::InvalidObjectReference() = default;

// Out of line so the type information lives in this library only.
InvalidObjectReference::~InvalidObjectReference() = default;

} // namespace Zeta
