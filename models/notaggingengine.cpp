#include "models/notaggingengine.h"

namespace Zeta {

NoTaggingEngine::NoTaggingEngine() = default;

// Out of line so the type information lives in this library only.
NoTaggingEngine::~NoTaggingEngine() = default;

} // namespace Zeta
