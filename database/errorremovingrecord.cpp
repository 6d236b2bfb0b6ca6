/*
 * Empty constructor and destructor only; no message of its own.
 */
#include "database/errorremovingrecord.h"

namespace Zeta {

ErrorRemovingRecord::ErrorRemovingRecord()
{
}

ErrorRemovingRecord::~ErrorRemovingRecord() = default;

} // namespace Zeta
