/*
 * Checks Zeta::OptionsModel, a flat one-column list whose rows show a label under the display role
 * and carry a value under Qt::UserRole, and the default Zeta::Filter. Values are matched exactly,
 * out-of-range rows give empty results, and the filter accepts every type whether or not its flag
 * is set.
 */
#include "testsandbox.h"

#include "models/filter.h"
#include "models/optionsmodel.h"

#include <QAbstractItemModelTester>

// The label/value choice list and the type filter.
class TestOptionsModel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void newModelIsEmpty()
    {
        Zeta::OptionsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.columnCount(), 1);
        // Lookups on an empty model give an empty value and -1, even for an empty string.
        QCOMPARE(model.valueAt(0), QString());
        QCOMPARE(model.indexOfValue(QStringLiteral("a")), -1);
        QCOMPARE(model.indexOfValue(QString()), -1);
        QVERIFY(!model.data(model.index(0, 0)).isValid());
    }

    void labelsAndValues()
    {
        Zeta::OptionsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setOptions({QStringLiteral("a"), QStringLiteral("b")}, {QStringLiteral("First"), QStringLiteral("Second")});
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.rowCount(model.index(0, 0)), 0); // a flat list: no row has children
        const QModelIndex second = model.index(1, 0);
        QCOMPARE(model.data(second, Qt::DisplayRole).toString(), QStringLiteral("Second"));
        QCOMPARE(model.data(second, Qt::UserRole).toString(), QStringLiteral("b"));
        QVERIFY(!model.data(second, Qt::EditRole).isValid());
        // Only the display and user roles carry data.
        QVERIFY(!model.data(second, Qt::UserRole + 1).isValid());
        QCOMPARE(model.indexOfValue(QStringLiteral("b")), 1);
        QCOMPARE(model.indexOfValue(QStringLiteral("B")), -1); // exact, case-sensitive
        QCOMPARE(model.valueAt(0), QStringLiteral("a"));
        // Rows past the end or below zero give an empty value instead of failing.
        QCOMPARE(model.valueAt(5), QString());
        QCOMPARE(model.valueAt(-1), QString());
    }

    void valueWithoutLabel()
    {
        Zeta::OptionsModel model;
        // Three values but one label: labels pair with values by position, and the missing ones
        // stay empty.
        model.setOptions({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a")}, {QStringLiteral("First")});
        QCOMPARE(model.rowCount(), 3);
        // Row 1 has a value but no label, so its display role is invalid.
        QVERIFY(!model.data(model.index(1, 0), Qt::DisplayRole).isValid());
        QCOMPARE(model.data(model.index(1, 0), Qt::UserRole).toString(), QStringLiteral("b"));
        QCOMPARE(model.indexOfValue(QStringLiteral("a")), 0); // the first of two equal values
    }

    void filterAcceptsEveryType_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("any") << int(Zeta::Filter::AnyType);
        QTest::newRow("tag") << int(Zeta::Filter::TagType);
        QTest::newRow("item") << int(Zeta::Filter::ItemType);
    }

    void filterAcceptsEveryType()
    {
        QFETCH(int, type);
        Zeta::Filter filter;
        // A new filter has its flag set.
        QVERIFY(filter.flag);
        QVERIFY(filter.isOfType(static_cast<Zeta::Filter::FilterTypes>(type)));
        filter.flag = false;
        // Clearing the flag does not change which types are accepted.
        QVERIFY(filter.isOfType(static_cast<Zeta::Filter::FilterTypes>(type)));
    }
};

QUILLARY_TEST_GUILESS_MAIN(TestOptionsModel)
#include "tst_optionsmodel.moc"
