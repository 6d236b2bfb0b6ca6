#pragma once

#include <QVariant>

namespace Zeta {

// Used by the XML property reader and writer only (not installed as interface):
// sizes and rectangles to "w,h" / "x,y,w,h" text and back; any other pair of
// value and target type gives the value unchanged. Pieces that are missing or
// not numbers read as 0.
QVariant convertVariant(const QVariant &value, int targetType);

} // namespace Zeta
