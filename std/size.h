#pragma once

#include "std/length.h"

namespace Zeta {

// A width and a height in whole units.
class Size
{
public:
    Size() = default;
    Size(int width, int height) : width(width), height(height) {}
    ~Size() = default;

    int width = 0;
    int height = 0;
};

// A width and a height as lengths.
class LSize
{
public:
    LSize();
    LSize(Length width, Length height);
    LSize(float width, float height, Length::Unit unit);
    ~LSize();

    Length width;
    Length height;
};

} // namespace Zeta
