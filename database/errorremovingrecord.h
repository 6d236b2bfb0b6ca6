#pragma once

#include <exception>

namespace Zeta {

// Deleting an object's row failed.
// Thrown by pointer; whoever catches it deletes it.
class ErrorRemovingRecord : public std::exception
{
public:
    ErrorRemovingRecord();
    ~ErrorRemovingRecord() override;
};

} // namespace Zeta
