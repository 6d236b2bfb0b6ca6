/*
 * Length keeps every distance as a number of points in m_points, plus a unit that only decides how
 * values are read, written and combined. multiplierForUnit gives points per unit; value divides by
 * it and setValue multiplies by it. An m_unit of -1 marks a length made from millimetres alone and
 * reads as Millimeter, and copies keep that mark. Operators with another Length convert both sides
 * into the left side's unit, while operators with a plain number treat it as a count of that unit
 * or as a bare factor.
 */
#include "std/length.h"

namespace {

// Kept as the historical constants (not 72 / 25.4), so 25.4 mm is a hair
// short of one inch.
const double millimeterPoints = 2.83464566929;
const float inchPoints = 72.0f;
const float picaPoints = 12.0f;
const double didotPoints = 1.065826771;
// A cicero is twelve didot points: 12 × 1.065826771 = 12.789921252.
const double ciceroPoints = 12.789921252;

} // namespace

Length::Length()
    : m_points(0.0)
    , m_unit(Millimeter)
{
}

Length::Length(double millimeters)
    : m_points(millimeters * millimeterPoints)
    , m_unit(-1)
{
}

Length::Length(double value, Unit unit)
    : m_points(0.0)
    , m_unit(unit)
{
    // The unit is stored first, so this->unit() here is the one just given.
    setValue(value, this->unit());
}

Length::Length(const Length &other)
    : m_points(0.0)
    , m_unit(-1)
{
    // Both fields are set before assign overwrites them.
    assign(other);
}

Length &Length::operator=(const Length &other)
{
    if (this != &other)
        assign(other);
    return *this;
}

Length::~Length() = default;

void Length::assign(const Length &other)
{
    // Keeping -1 apart from Millimeter lets a copy stay unmarked, though both read as millimetres.
    m_unit = other.m_unit == -1 ? -1 : other.unit();
    // Reading and writing with the same unit and dpi cancels the multiplier, so the points carry
    // over up to rounding.
    setValue(other.value(other.unit(), 1), unit());
}

double Length::multiplierForUnit(int unit, int dpi)
{
    switch (unit) {
    case Millimeter:
        return millimeterPoints;
    case Point:
        return 1.0;
    case Inch:
        return inchPoints;
    case Pica:
        return picaPoints;
    case Didot:
        return didotPoints;
    case Cicero:
        return ciceroPoints;
    case DevicePixel:
        // Points per pixel depend on the resolution: at dpi 96 a pixel is 0.75 points, so 72
        // points read as 96 pixels.
        return 72.0 / dpi;
    default:
        // An unknown unit counts as points.
        return 1.0;
    }
}

Length::Unit Length::unit() const
{
    return m_unit == -1 ? Millimeter : static_cast<Unit>(m_unit);
}

void Length::setUnit(Unit unit)
{
    m_unit = unit;
}

double Length::value(int unit, int dpi) const
{
    return m_points / multiplierForUnit(unit, dpi);
}

void Length::setValue(double value, int unit)
{
    // Pixels are converted at dpi 1 here, where one pixel is 72 points.
    m_points = multiplierForUnit(unit, 1) * value;
}

Length &Length::operator+=(const Length &other)
{
    const Unit u = unit();
    // Both sides are read in this length's unit: 10 mm plus 1 inch gives about 10 + 25.4 = 35.4
    // mm.
    setValue(value(u, 1) + other.value(u, 1), u);
    return *this;
}

Length &Length::operator-=(const Length &other)
{
    const Unit u = unit();
    setValue(value(u, 1) - other.value(u, 1), u);
    return *this;
}

Length Length::operator+(const Length &other) const
{
    Length result(*this);
    result += other;
    return result;
}

Length Length::operator-(const Length &other) const
{
    Length result(*this);
    result -= other;
    return result;
}

Length &Length::operator+=(const double &value)
{
    // The number counts in this length's unit, so a millimetre length grows by 2.83464566929
    // points per 1.0 added.
    m_points += multiplierForUnit(unit(), 1) * value;
    return *this;
}

Length &Length::operator-=(const double &value)
{
    m_points -= multiplierForUnit(unit(), 1) * value;
    return *this;
}

Length Length::operator+(const double &value) const
{
    Length result(*this);
    result += value;
    return result;
}

Length Length::operator-(const double &value) const
{
    Length result(*this);
    result -= value;
    return result;
}

Length &Length::operator*=(const double &factor)
{
    // A factor scales the points directly, whatever the unit.
    m_points *= factor;
    return *this;
}

Length &Length::operator/=(const double &factor)
{
    m_points /= factor;
    return *this;
}

Length Length::operator*(const double &factor) const
{
    Length result(*this);
    result *= factor;
    return result;
}

Length Length::operator/(const double &factor) const
{
    Length result(*this);
    result /= factor;
    return result;
}

bool Length::operator<(const Length &other) const
{
    const Unit u = unit();
    // Both sides divide by the same multiplier, so this orders the lengths as their points do,
    // apart from rounding.
    return value(u, 1) < other.value(u, 1);
}

bool Length::operator>(const Length &other) const
{
    const Unit u = unit();
    return value(u, 1) > other.value(u, 1);
}

bool Length::operator==(const Length &other) const
{
    const Unit u = unit();
    // Equality compares the converted doubles exactly, so lengths that differ only by rounding
    // count as unequal.
    return value(u, 1) == other.value(u, 1);
}

bool Length::operator!=(const Length &other) const
{
    return !(*this == other);
}

bool Length::operator<=(const Length &other) const
{
    return *this < other || *this == other;
}

bool Length::operator>=(const Length &other) const
{
    return *this > other || *this == other;
}
