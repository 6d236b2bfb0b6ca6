#pragma once

#include <exception>

namespace Zeta {

// Looking for rows that refer to an object failed.
// Thrown by pointer; whoever catches it deletes it.
class ErrorFindingRelated : public std::exception
{
public:
    ErrorFindingRelated();
    ~ErrorFindingRelated() override;
};

} // namespace Zeta
