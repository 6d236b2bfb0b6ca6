#pragma once

#include <cstdint>

namespace Zeta {

// Bit-mask helpers on unsigned 32-bit values.
class BITOPS
{
public:
    BITOPS() = delete;

    // True when any bit of the mask is set in value.
    static bool isBitSet(std::uint32_t value, std::uint32_t mask);
    // Sets (on) or clears (off) every bit of the mask in value.
    static void setBit(std::uint32_t &value, std::uint32_t mask, bool on);
};

} // namespace Zeta
