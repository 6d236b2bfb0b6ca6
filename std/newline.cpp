#include "std/newline.h"

namespace Zeta {

const char *newLine()
{
    return "\n";
}

} // namespace Zeta
