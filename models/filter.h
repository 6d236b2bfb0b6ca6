#pragma once

namespace Zeta {

// A type test that accepts every type; kept as a hook for filters that will
// tell item types apart.
class Filter
{
public:
    enum FilterTypes {
        AnyType = 0,
        TagType = 1,
        ItemType = 2
    };

    Filter();

    bool isOfType(FilterTypes type);

    bool flag;
};

} // namespace Zeta
