#pragma once

#include <exception>

namespace Zeta {

// The source model is no SQL query model.
// Thrown by pointer; whoever catches it deletes it.
class InvalidSourceModel : public std::exception
{
public:
    InvalidSourceModel();
    ~InvalidSourceModel() override;
};

} // namespace Zeta
