#pragma once

// A typographic length that remembers the unit it was entered in. It is kept in
// points and converted on demand. A length whose unit is not set behaves as
// millimetres everywhere except in copying, which keeps the "not set" marker.
class Length
{
public:
    // Same numbers as the printer units of the GUI toolkit.
    enum Unit {
        Millimeter = 0,
        Point = 1,
        Inch = 2,
        Pica = 3,
        Didot = 4,
        Cicero = 5,
        DevicePixel = 6
    };

    Length();
    // The number is taken in millimetres; the unit stays not set.
    Length(double millimeters);
    Length(double value, Unit unit);
    Length(const Length &other);
    Length &operator=(const Length &other);
    ~Length();

    // Points per unit; dpi only matters for DevicePixel (72 / dpi, dpi > 0).
    // Any number outside the enumeration counts as points.
    static double multiplierForUnit(int unit, int dpi);

    // The unit, or Millimeter while none is set.
    Unit unit() const;
    // False for a length built from a bare number, which has no unit yet.
    bool hasUnit() const { return m_unit != -1; }
    // Changes the unit and keeps the points, so the value in unit() changes.
    void setUnit(Unit unit);

    double value(int unit, int dpi = 1) const;
    // Points become value times the unit's multiplier (dpi 1). The stored unit
    // does not change.
    void setValue(double value, int unit);

    double points() const { return m_points; }

    Length &operator+=(const Length &other);
    Length &operator-=(const Length &other);
    Length operator+(const Length &other) const;
    Length operator-(const Length &other) const;

    // The number is taken in this length's own unit.
    Length &operator+=(const double &value);
    Length &operator-=(const double &value);
    Length operator+(const double &value) const;
    Length operator-(const double &value) const;

    Length &operator*=(const double &factor);
    Length &operator/=(const double &factor);
    Length operator*(const double &factor) const;
    Length operator/(const double &factor) const;

    // Both sides are compared in the left operand's unit.
    bool operator<(const Length &other) const;
    bool operator>(const Length &other) const;
    bool operator==(const Length &other) const;
    bool operator!=(const Length &other) const;
    bool operator<=(const Length &other) const;
    bool operator>=(const Length &other) const;

private:
    void assign(const Length &other);

    double m_points;
    int m_unit;
};
