/*
 * Checks LengthSpinBox, a spin box whose value is a Length with a unit. It covers the defaults,
 * how typed text is validated, parsed and range-checked, how stepping and limits work in the
 * value's own unit, and how changing the unit or the decimals rewrites the shown text. Most tests
 * are data-driven: a _data function supplies rows that the matching test fetches by column name.
 * Each test builds its own box, so no state passes between them.
 */
#include "testsandbox.h"
#include "widgets/lengthspinbox.h"

#include <QSignalSpy>

// Opens the protected step test to the checks below.
class ProbeSpinBox : public LengthSpinBox
{
public:
    using LengthSpinBox::stepEnabled;
};

namespace {

// Types the text over the box's contents and finishes editing with Return.
void typeAndFinish(LengthSpinBox &box, const QString &text)
{
    // Selecting and deleting first makes the typed text replace the whole contents instead of
    // joining the current number and suffix. Return then ends the edit, so the box parses and
    // range-checks what was typed.
    box.selectAll();
    QTest::keyClick(&box, Qt::Key_Delete);
    QTest::keyClicks(&box, text);
    QTest::keyClick(&box, Qt::Key_Return);
}

} // namespace

class TestLengthSpinBox : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newBoxShowsZeroMillimetres()
    {
        LengthSpinBox box;
        QCOMPARE(box.text(), QStringLiteral("0.00mm"));
        QCOMPARE(box.value().value(Length::Millimeter), 0.0);
        // The text shows mm, yet the default value carries no unit; values that were set or typed
        // do have one.
        QVERIFY(!box.value().hasUnit());
        QCOMPARE(box.property("maximum").toDouble(), 100.0);
        QCOMPARE(box.property("minimum").toDouble(), 0.0);
        QCOMPARE(box.property("decimals").toInt(), 2);
        QCOMPARE(box.property("singleStep").toDouble(), 1.0);
    }

    void typingALength_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("unit");
        QTest::addColumn<double>("number");
        QTest::addColumn<QString>("shown");

        QTest::newRow("points") << "12.5pt" << true << int(Length::Point) << 12.5 << "12.50pt";
        QTest::newRow("no suffix") << "3" << true << int(Length::Millimeter) << 3.0 << "3.00mm";
        QTest::newRow("plus sign") << "+4mm" << true << int(Length::Millimeter) << 4.0 << "4.00mm";
        QTest::newRow("comma") << "12,5mm" << true << int(Length::Millimeter) << 12.5 << "12.50mm";
        QTest::newRow("inches") << "1.5\"" << true << int(Length::Inch) << 1.5 << "1.50\"";
        QTest::newRow("device pixels") << "1px" << true << int(Length::DevicePixel) << 1.0 << "1.00px";
        QTest::newRow("empty") << "" << true << int(Length::Millimeter) << 0.0 << "0.00mm";
        // Rejected rows expect the 7 mm set before typing to survive with no signal, so a failed
        // edit leaves the previous value and its text.
        QTest::newRow("negative") << "-5mm" << false << int(Length::Millimeter) << 7.0 << "7.00mm";
        QTest::newRow("above maximum") << "101" << false << int(Length::Millimeter) << 7.0 << "7.00mm";
        // 300 points are about 105.8 millimetres.
        QTest::newRow("above maximum in points") << "300pt" << false << int(Length::Millimeter) << 7.0 << "7.00mm";
    }

    void typingALength()
    {
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        QFETCH(int, unit);
        QFETCH(double, number);
        QFETCH(QString, shown);

        LengthSpinBox box;
        // A non-zero start value lets rejected rows show that the old value is kept, and lets the
        // empty row show that empty text reads as 0 mm.
        box.setValue(Length(7, Length::Millimeter));
        QList<Length> emitted;
        connect(&box, &LengthSpinBox::valueChanged, this, [&](Length &l) { emitted.append(l); });

        typeAndFinish(box, typed);

        QCOMPARE(emitted.size(), accepted ? 1 : 0);
        QCOMPARE(int(box.value().unit()), unit);
        QVERIFY(box.value().hasUnit());
        // qFuzzyCompare cannot compare against zero, so both sides are shifted by 1; the empty row
        // compares 1 + 0.0 with 1 + 0.0.
        QVERIFY(qFuzzyCompare(1 + box.value().value(unit), 1 + number));
        QCOMPARE(box.text(), shown);
        if (accepted)
            QVERIFY(qFuzzyCompare(1 + emitted.first().value(unit), 1 + number));
    }

    void validatorFollowsThePattern_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("state");
        // The validator checks only the text's form. A negative number is Acceptable here even
        // though typing it is rejected, because the range is checked later.
        QTest::newRow("number and unit") << "-1.25mm" << int(QValidator::Acceptable);
        QTest::newRow("comma") << "1,5pt" << int(QValidator::Acceptable);
        QTest::newRow("empty") << "" << int(QValidator::Acceptable);
        // "2p" could still become "2pt", so it is Intermediate rather than Invalid.
        QTest::newRow("half a suffix") << "2p" << int(QValidator::Intermediate);
        QTest::newRow("space") << "2 mm" << int(QValidator::Invalid);
        QTest::newRow("upper case") << "2MM" << int(QValidator::Invalid);
        QTest::newRow("other unit") << "2cm" << int(QValidator::Invalid);
        QTest::newRow("pica") << "2pica" << int(QValidator::Invalid);
    }

    void validatorFollowsThePattern()
    {
        QFETCH(QString, text);
        QFETCH(int, state);
        LengthSpinBox box;
        int pos = int(text.size());
        QCOMPARE(int(box.validate(text, pos)), state);

        // fixup replaces text that does not match with zero millimetres, written with one decimal
        // even though the box shows two.
        QString broken = QStringLiteral("abc");
        box.fixup(broken);
        QCOMPARE(broken, QStringLiteral("0.0mm"));
    }

    void readingText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("unit");
        QTest::addColumn<double>("points");
        // valueFromText falls back to 0 mm when the text does not match, and it applies no range:
        // -2 inches reads as -144 points, at 72 points per inch.
        QTest::newRow("pica text does not match") << "2pica" << int(Length::Millimeter) << 0.0;
        QTest::newRow("lone point") << "." << int(Length::Millimeter) << 0.0;
        QTest::newRow("negative inch") << "-2\"" << int(Length::Inch) << -144.0;
        QTest::newRow("comma in points") << "0,5pt" << int(Length::Point) << 0.5;
    }

    void readingText()
    {
        QFETCH(QString, text);
        QFETCH(int, unit);
        QFETCH(double, points);
        LengthSpinBox box;
        const Length read = box.valueFromText(text);
        QVERIFY(read.hasUnit());
        QCOMPARE(int(read.unit()), unit);
        QVERIFY(qFuzzyCompare(1 + read.points(), 1 + points));
    }

    void steppingInTheValuesUnit_data()
    {
        QTest::addColumn<double>("start");
        QTest::addColumn<int>("unit");
        QTest::addColumn<double>("step");
        QTest::addColumn<QString>("afterUp");
        QTest::addColumn<QString>("afterDown");
        QTest::newRow("millimetres") << 10.0 << int(Length::Millimeter) << 1.0 << "11.00mm" << "10.00mm";
        QTest::newRow("points") << 10.0 << int(Length::Point) << 2.5 << "12.50pt" << "10.00pt";
        QTest::newRow("inches") << 1.0 << int(Length::Inch) << 0.5 << "1.50\"" << "1.00\"";
    }

    void steppingInTheValuesUnit()
    {
        QFETCH(double, start);
        QFETCH(int, unit);
        QFETCH(double, step);
        QFETCH(QString, afterUp);
        QFETCH(QString, afterDown);

        LengthSpinBox box;
        // The step is set before the value, so each row steps by its own amount in the value's
        // unit: 10 pt plus 2.5 gives 12.50pt.
        box.setSingleStep(step);
        box.setValue(Length(start, Length::Unit(unit)));
        QTest::keyClick(&box, Qt::Key_Up);
        QCOMPARE(box.text(), afterUp);
        QCOMPARE(int(box.value().unit()), unit);
        QTest::keyClick(&box, Qt::Key_Down);
        QCOMPARE(box.text(), afterDown);
    }

    void steppingStopsShortOfTheLimits()
    {
        ProbeSpinBox box;
        // With a step of 1 and a maximum of 100, a step from 99 mm would reach the maximum
        // exactly, and that already disables stepping up. From 98.5 mm the step lands on 99.5, so
        // stepping up stays on.
        box.setValue(Length(99, Length::Millimeter));
        QCOMPARE(box.stepEnabled(), QAbstractSpinBox::StepDownEnabled);
        box.setValue(Length(98.5, Length::Millimeter));
        QCOMPARE(box.stepEnabled(), QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled);
        box.setValue(Length(0, Length::Millimeter));
        QCOMPARE(box.stepEnabled(), QAbstractSpinBox::StepUpEnabled);

        // Arrow keys do nothing where stepping is off.
        QTest::keyClick(&box, Qt::Key_Down);
        QCOMPARE(box.text(), QStringLiteral("0.00mm"));
    }

    void pointsUnitKeepsTheMillimetreLimits()
    {
        LengthSpinBox box;
        // Switching to points converts the limits too: the 100 mm maximum becomes 100 × 72 / 25.4
        // ≈ 283.4646 points.
        box.setUnit(QPrinter::Point);
        QCOMPARE(box.value().unit(), Length::Point);
        QVERIFY(qFuzzyCompare(box.property("maximum").toDouble(), 283.464566929));

        box.setValue(Length(283.46, Length::Point));
        QCOMPARE(box.text(), QStringLiteral("283.46pt"));
        // 283.47 pt is above that maximum, so the value is held at the limit, shown rounded as
        // 283.46pt.
        box.setValue(Length(283.47, Length::Point));
        QCOMPARE(box.text(), QStringLiteral("283.46pt"));

        // Limits written by number are taken in the value's unit.
        QVERIFY(box.setProperty("maximum", 50.0));
        // 50 points divided by 2.83464566929 points per millimetre gives a stored limit of about
        // 17.64 mm.
        QVERIFY(qFuzzyCompare(box.maximumLength().value(Length::Millimeter), 50 / 2.83464566929));
        box.setRange(Length(10, Length::Inch), Length(1, Length::Inch));
        // Limits given as a Length read back in the value's unit: one inch reads as 72 points.
        QVERIFY(qFuzzyCompare(box.property("minimum").toDouble(), 72.0));
    }

    // The shown text follows the unit and the decimals at once, so finishing
    // an edit without typing keeps the value and its unit.
    void unitAndDecimalsRewriteTheText()
    {
        LengthSpinBox box;
        box.setValue(Length(10, Length::Millimeter));
        QCOMPARE(box.text(), QStringLiteral("10.00mm"));

        box.setUnit(QPrinter::Point);
        // 10 mm is 28.346 points, shown with the box's two decimals as 28.35pt.
        QCOMPARE(box.text(), QStringLiteral("28.35pt"));
        box.setDecimals(1);
        QCOMPARE(box.text(), QStringLiteral("28.3pt"));
        QVERIFY(box.setProperty("decimals", 3));
        QCOMPARE(box.text(), QStringLiteral("28.346pt"));

        QSignalSpy changed(&box, &LengthSpinBox::valueChanged);
        // Return with the text untouched re-reads "28.346pt", so the value must stay within 0.001
        // mm of 10 mm and keep its point unit.
        QTest::keyClick(&box, Qt::Key_Return);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(box.value().unit(), Length::Point);
        QCOMPARE(box.text(), QStringLiteral("28.346pt"));
        QVERIFY(qAbs(box.value().value(Length::Millimeter) - 10.0) < 0.001);
    }

    void otherUnitsShowTheirSuffix_data()
    {
        QTest::addColumn<int>("unit");
        QTest::addColumn<QString>("shown");
        QTest::newRow("pica") << int(Length::Pica) << "1.000pica";
        QTest::newRow("didot") << int(Length::Didot) << "1.000didot";
        QTest::newRow("cicero") << int(Length::Cicero) << "1.000cicero";
    }

    void otherUnitsShowTheirSuffix()
    {
        QFETCH(int, unit);
        QFETCH(QString, shown);
        LengthSpinBox box;
        box.setDecimals(3);
        box.setValue(Length(1, Length::Unit(unit)));
        QCOMPARE(box.text(), shown);
    }
};

QUILLARY_TEST_MAIN(TestLengthSpinBox)
#include "tst_lengthspinbox.moc"
