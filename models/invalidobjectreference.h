#pragma once

#include <exception>

namespace Zeta {

// Thrown (as a pointer the catcher owns) when a reference names no object that
// can be used where it is given: an item that did not exist, or a row of the
// wrong table.
class InvalidObjectReference : public std::exception
{
public:
    InvalidObjectReference();
    ~InvalidObjectReference() override;
};

} // namespace Zeta
