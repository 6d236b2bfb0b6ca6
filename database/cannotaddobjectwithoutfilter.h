#pragma once

#include <exception>

namespace Zeta {

// The collection adds objects only while a relation filter is set.
// Thrown by pointer; whoever catches it deletes it.
class CannotAddObjectWithoutFilter : public std::exception
{
public:
    CannotAddObjectWithoutFilter();
    ~CannotAddObjectWithoutFilter() override;
};

} // namespace Zeta
