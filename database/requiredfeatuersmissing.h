#pragma once

#include <exception>

namespace Zeta {

// The SQL driver cannot report the ids of new rows.
// Thrown by pointer; whoever catches it deletes it.
class RequiredFeatuersMissing : public std::exception
{
public:
    RequiredFeatuersMissing();
    ~RequiredFeatuersMissing() override;
};

} // namespace Zeta
