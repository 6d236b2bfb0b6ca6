/*
 * Trivial constructor and destructor; the type alone carries the meaning.
 */
#include "database/invalidsourcemodel.h"

namespace Zeta {

InvalidSourceModel::InvalidSourceModel()
{
}

InvalidSourceModel::~InvalidSourceModel() = default;

} // namespace Zeta
