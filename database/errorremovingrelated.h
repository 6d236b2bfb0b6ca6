#pragma once

#include <exception>

namespace Zeta {

// Deleting the rows that refer to an object failed.
// Thrown by pointer; whoever catches it deletes it.
class ErrorRemovingRelated : public std::exception
{
public:
    ErrorRemovingRelated();
    ~ErrorRemovingRelated() override;
};

} // namespace Zeta
