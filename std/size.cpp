/*
 * Builds sizes from two lengths, or from two numbers in one unit that are converted to points
 * after the unit is set.
 */
#include "std/size.h"

namespace Zeta {

LSize::LSize() = default;

LSize::LSize(Length width, Length height)
    : width(width)
    , height(height)
{
}

LSize::LSize(float width, float height, Length::Unit unit)
{
    this->width.setUnit(unit);
    this->height.setUnit(unit);
    this->width.setValue(width, this->width.unit());
    this->height.setValue(height, this->height.unit());
}

LSize::~LSize() = default;

} // namespace Zeta
