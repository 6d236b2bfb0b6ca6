#pragma once

#include <exception>

namespace Zeta {

// An object refused to be stored (its isValid() is false).
// Thrown by pointer; whoever catches it deletes it.
class ObjectValidationFailed : public std::exception
{
public:
    ObjectValidationFailed();
    ~ObjectValidationFailed() override;
};

} // namespace Zeta
