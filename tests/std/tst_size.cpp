/*
 * Checks that Zeta::Size keeps the width and height it is given, and that Zeta::LSize holds Length
 * values. A default LSize is zero millimetres with its unit marked, a Length passes in with or
 * without its unit marker, and plain numbers take the unit given. The test runs in the sandbox
 * without widgets.
 */
#include "testsandbox.h"

#include "std/size.h"

class TestSize : public QObject
{
    Q_OBJECT

private slots:
    void sizeKeepsWidthAndHeight()
    {
        const Zeta::Size size(640, 480);
        QCOMPARE(size.width, 640);
        QCOMPARE(size.height, 480);
    }

    void defaultLSizeIsZeroMillimetres()
    {
        const Zeta::LSize size;
        QCOMPARE(size.width.unit(), Length::Millimeter);
        QVERIFY(size.width.hasUnit());
        QCOMPARE(size.width.points(), 0.0);
        QCOMPARE(size.height.points(), 0.0);
    }

    void lengthsAreCopiedWithTheirUnitMarker()
    {
        const Zeta::LSize size(Length(2.0), Length(3, Length::Pica));
        QVERIFY(!size.width.hasUnit());
        QCOMPARE(size.width.points(), 2.0 * 2.83464566929);
        QCOMPARE(size.height.unit(), Length::Pica);
        QCOMPARE(size.height.value(Length::Pica), 3.0);
    }

    void numbersTakeTheGivenUnit()
    {
        const Zeta::LSize size(8.5f, 11.0f, Length::Inch);
        QCOMPARE(size.width.unit(), Length::Inch);
        QCOMPARE(size.height.unit(), Length::Inch);
        // 8.5 inches at 72 points each gives 612 points.
        QCOMPARE(size.width.points(), 8.5 * 72);
        QCOMPARE(size.height.value(Length::Inch), 11.0);
    }
};

QUILLARY_TEST_GUILESS_MAIN(TestSize)
#include "tst_size.moc"
