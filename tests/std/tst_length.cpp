/*
 * Checks Length, a distance that behaves as a value in points paired with a display unit. Each
 * unit has a points multiplier, and DevicePixel's also depends on a dpi argument; value(unit)
 * divides the points by that multiplier, and setUnit changes only the unit. Arithmetic and
 * comparisons convert the right side into the left side's unit, so results can depend on operand
 * order. A Length built from a bare number reports no unit but still counts as millimetres.
 */
#include "testsandbox.h"

#include "std/length.h"

#include <cmath>
#include <limits>

// Both types are registered so they can be used as QTest data columns and with QFETCH.
Q_DECLARE_METATYPE(Length)
Q_DECLARE_METATYPE(Length::Unit)

class TestLength : public QObject
{
    Q_OBJECT

private slots:
    void multipliers_data()
    {
        QTest::addColumn<int>("unit");
        QTest::addColumn<int>("dpi");
        QTest::addColumn<double>("points");
        // The millimetre multiplier is a rounded constant rather than 72 / 25.4. Unit is fetched
        // as an int so that out-of-range values such as 7 and -3 can be passed; they fall back to
        // a multiplier of 1, as points.
        QTest::newRow("millimeter") << int(Length::Millimeter) << 1 << 2.83464566929;
        QTest::newRow("point") << int(Length::Point) << 1 << 1.0;
        QTest::newRow("inch") << int(Length::Inch) << 1 << 72.0;
        QTest::newRow("pica") << int(Length::Pica) << 1 << 12.0;
        QTest::newRow("didot") << int(Length::Didot) << 1 << 1.065826771;
        QTest::newRow("cicero") << int(Length::Cicero) << 1 << 12.789921252;
        // DevicePixel multiplies to 72 / dpi points: 72 at 1 dpi, 0.75 at 96 dpi.
        QTest::newRow("pixel at 1 dpi") << int(Length::DevicePixel) << 1 << 72.0;
        QTest::newRow("pixel at 96 dpi") << int(Length::DevicePixel) << 96 << 0.75;
        QTest::newRow("unknown 7") << 7 << 1 << 1.0;
        QTest::newRow("unknown -3") << -3 << 1 << 1.0;
    }
    void multipliers()
    {
        QFETCH(int, unit);
        QFETCH(int, dpi);
        QFETCH(double, points);
        // Exact: QCOMPARE's fuzzy match would take 72 / 25.4 for the millimetre constant.
        const double multiplier = Length::multiplierForUnit(unit, dpi);
        QVERIFY2(multiplier == points, qPrintable(QString::number(multiplier, 'g', 17)));
    }

    void conversions_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<Length::Unit>("from");
        QTest::addColumn<Length::Unit>("to");
        QTest::addColumn<double>("expected");
        QTest::newRow("1 in in pt") << 1.0 << Length::Inch << Length::Point << 72.0;
        QTest::newRow("1 in in pica") << 1.0 << Length::Inch << Length::Pica << 6.0;
        // 1 cicero is 12.789921252 points and 1 didot is 1.065826771, a ratio of exactly 12.
        QTest::newRow("1 cicero in didot") << 1.0 << Length::Cicero << Length::Didot << 12.0;
        QTest::newRow("10 mm in pt") << 10.0 << Length::Millimeter << Length::Point << 28.3464566929;
        QTest::newRow("36 pt in in") << 36.0 << Length::Point << Length::Inch << 0.5;
        QTest::newRow("2 pica in pt") << 2.0 << Length::Pica << Length::Point << 24.0;
    }
    void conversions()
    {
        QFETCH(double, value);
        QFETCH(Length::Unit, from);
        QFETCH(Length::Unit, to);
        QFETCH(double, expected);
        const Length length(value, from);
        QCOMPARE(length.unit(), from);
        QCOMPARE(length.value(to), expected);
        QCOMPARE(length.value(from), value);
    }

    void defaultIsZeroMillimetres()
    {
        const Length length;
        QCOMPARE(length.unit(), Length::Millimeter);
        QVERIFY(length.hasUnit());
        QCOMPARE(length.points(), 0.0);
    }

    void bareNumberHasNoUnitAndCopiesKeepThat()
    {
        // A bare number reports no unit and is read as millimetres: 2 × 2.83464566929 =
        // 5.66929133858 points. Copy construction and assignment carry the missing unit along.
        const Length length(2.0);
        QVERIFY(!length.hasUnit());
        QCOMPARE(length.unit(), Length::Millimeter);
        QCOMPARE(length.points(), 5.66929133858);
        const Length copy(length);
        QVERIFY(!copy.hasUnit());
        QCOMPARE(copy.points(), length.points());
        Length assigned(1.0, Length::Inch);
        assigned = length;
        QVERIFY(!assigned.hasUnit());
        QCOMPARE(assigned.points(), length.points());
        Length withUnit(3.0, Length::Pica);
        const Length copied(withUnit);
        QCOMPARE(copied.unit(), Length::Pica);
        QCOMPARE(copied.value(Length::Pica), 3.0);
        // Self-assignment must leave the value intact.
        withUnit = withUnit;
        QCOMPARE(withUnit.value(Length::Pica), 3.0);
    }

    void inchEqualsSeventyTwoPoints()
    {
        QVERIFY(Length(1, Length::Inch) == Length(72, Length::Point));
        QVERIFY(!(Length(1, Length::Inch) != Length(72, Length::Point)));
    }

    void millimetreConstantMakesInchLonger()
    {
        // 25.4 * 2.83464566929 is a hair under 72.
        QVERIFY(Length(25.4, Length::Millimeter) < Length(1, Length::Inch));
        QVERIFY(Length(1, Length::Inch) > Length(25.4, Length::Millimeter));
        QVERIFY(Length(25.4, Length::Millimeter) != Length(1, Length::Inch));
    }

    void ciceroEqualsTwelveDidot()
    {
        QVERIFY(Length(1, Length::Cicero) == Length(12, Length::Didot));
        QVERIFY(Length(12, Length::Didot) == Length(1, Length::Cicero));
    }

    void devicePixel()
    {
        const Length pixel(1, Length::DevicePixel);
        // Without a dpi the pixel converts as at 1 dpi, giving 72 points; read back at 96 dpi, 72
        // / 0.75 gives 96.
        QCOMPARE(pixel.points(), 72.0);
        QCOMPARE(pixel.value(Length::DevicePixel, 96), 96.0);
        Length other(0, Length::Point);
        // setValue converts through the given unit but leaves the stored unit as Point.
        other.setValue(1, Length::DevicePixel);
        QCOMPARE(other.points(), 72.0);
        QCOMPARE(other.unit(), Length::Point);
    }

    void unknownUnitBehavesAsPoints()
    {
        // 42 falls back to the multiplier 1, like 7 and -3 in the multiplier table, so the points
        // come back unchanged.
        QCOMPARE(Length(5, Length::Point).value(42), 5.0);
    }

    void addNumberInOwnUnit()
    {
        Length length(1, Length::Inch);
        // A plain number is taken in the length's own unit: 1 in + 1 = 2 in, and 10 pt + 2 = 12 pt
        // below.
        length += 1.0;
        QCOMPARE(length.value(Length::Inch), 2.0);
        QCOMPARE(length.unit(), Length::Inch);
        length -= 0.5;
        QCOMPARE(length.value(Length::Inch), 1.5);
        const Length sum = Length(10, Length::Point) + 2.0;
        QCOMPARE(sum.points(), 12.0);
        const Length difference = Length(10, Length::Point) - 2.0;
        QCOMPARE(difference.points(), 8.0);
    }

    void addLengthKeepsLeftUnit()
    {
        Length length(1, Length::Inch);
        // The right side is converted into the left unit: 36 pt is 0.5 in, so 1 in becomes 1.5 in.
        length += Length(36, Length::Point);
        QCOMPARE(length.value(Length::Inch), 1.5);
        QCOMPARE(length.unit(), Length::Inch);

        const Length left(1, Length::Inch);
        const Length sum = left + Length(36, Length::Point);
        QCOMPARE(sum.value(Length::Inch), 1.5);
        QCOMPARE(sum.unit(), Length::Inch);
        // Binary + leaves its left operand unchanged.
        QCOMPARE(left.value(Length::Inch), 1.0);

        // 24 pt - 6 pt = 18 pt, which is 1.5 pica.
        const Length difference = Length(2, Length::Pica) - Length(6, Length::Point);
        QCOMPARE(difference.value(Length::Pica), 1.5);
        QCOMPARE(difference.unit(), Length::Pica);

        Length bare(2.0);
        // The result stays without a unit; its points are the bare 2 mm plus the inch's 72.
        bare += Length(1, Length::Inch);
        QVERIFY(!bare.hasUnit());
        QCOMPARE(bare.points(), 2.0 * 2.83464566929 + 72.0);
    }

    void scaling()
    {
        Length length(3, Length::Pica);
        // Scaling keeps the unit: 3 pica × 2 = 6, then / 4 = 1.5.
        length *= 2.0;
        QCOMPARE(length.value(Length::Pica), 6.0);
        length /= 4.0;
        QCOMPARE(length.value(Length::Pica), 1.5);
        QCOMPARE((Length(10, Length::Point) * 3.0).points(), 30.0);
        QCOMPARE((Length(10, Length::Point) / 4.0).points(), 2.5);
    }

    void comparisonsUseLeftUnit_data()
    {
        QTest::addColumn<Length>("left");
        QTest::addColumn<Length>("right");
        QTest::addColumn<bool>("less");
        QTest::addColumn<bool>("equal");
        QTest::newRow("pt < in") << Length(1, Length::Point) << Length(1, Length::Inch) << true << false;
        QTest::newRow("in > mm") << Length(1, Length::Inch) << Length(1, Length::Millimeter) << false << false;
        QTest::newRow("same") << Length(3, Length::Pica) << Length(36, Length::Point) << false << true;
    }
    void comparisonsUseLeftUnit()
    {
        QFETCH(Length, left);
        QFETCH(Length, right);
        QFETCH(bool, less);
        QFETCH(bool, equal);
        QCOMPARE(left < right, less);
        QCOMPARE(left == right, equal);
        QCOMPARE(left != right, !equal);
        // The derived operators must agree with < and ==; for example, >= is true exactly when <
        // is false.
        QCOMPARE(left <= right, less || equal);
        QCOMPARE(left >= right, !less);
        QCOMPARE(left > right, !less && !equal);
    }

    void comparisonIsInTheLeftUnit()
    {
        // Two neighbouring point values: apart in inches, one value in millimetres.
        const double points = 100.0;
        Length inches(points, Length::Point);
        inches.setUnit(Length::Inch);
        Length millimetres(std::nextafter(points, 200.0), Length::Point);
        millimetres.setUnit(Length::Millimeter);
        QVERIFY(inches.value(Length::Inch) != millimetres.value(Length::Inch));
        QVERIFY(inches.value(Length::Millimeter) == millimetres.value(Length::Millimeter));

        // Each comparison converts both sides into the left unit, so != and < hold with inches on
        // the left while == holds with millimetres on the left; equality here is not symmetric.
        QVERIFY(inches != millimetres);
        QVERIFY(inches < millimetres);
        QVERIFY(millimetres == inches);
        QVERIFY(!(millimetres > inches));
        QVERIFY(millimetres >= inches);
    }

    void notANumberEqualsNothing()
    {
        const Length nan(std::numeric_limits<double>::quiet_NaN(), Length::Point);
        // A NaN length equals nothing, itself included, and != stays the negation of ==.
        QVERIFY(!(nan == nan));
        QVERIFY(nan != nan);
        QVERIFY(!(nan <= nan));
    }

    void setUnitKeepsPoints()
    {
        Length length(72, Length::Point);
        // setUnit changes only the unit: the 72 points stay and now read back as 1 inch.
        length.setUnit(Length::Inch);
        QCOMPARE(length.unit(), Length::Inch);
        QCOMPARE(length.points(), 72.0);
        QCOMPARE(length.value(length.unit()), 1.0);
    }
};

QUILLARY_TEST_GUILESS_MAIN(TestLength)
#include "tst_length.moc"
