/*
 * Tests and sets masked bits of unsigned 32-bit values with bitwise and, or and complement.
 */
#include "std/bitops.h"

namespace Zeta {

bool BITOPS::isBitSet(std::uint32_t value, std::uint32_t mask)
{
    return (value & mask) != 0;
}

void BITOPS::setBit(std::uint32_t &value, std::uint32_t mask, bool on)
{
    if (on)
        value |= mask;
    else
        value &= ~mask;
}

} // namespace Zeta
