#pragma once

#include <exception>

namespace Zeta {

// Thrown (as a pointer the catcher owns) when a tag model has no tag
// collection to do its work through.
class NoTaggingEngine : public std::exception
{
public:
    NoTaggingEngine();
    ~NoTaggingEngine() override;
};

} // namespace Zeta
