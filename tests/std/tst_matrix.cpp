/*
 * Checks how the matrix helpers pick a grid for an item count, starting from dimensions that may
 * be zero (not given) or too small.
 */
#include "testsandbox.h"

#include "std/matrix.h"

class TestMatrix : public QObject
{
    Q_OBJECT

private slots:
    void fixDimentions_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("expectedRows");
        QTest::addColumn<int>("expectedColumns");
        // Rows of {count, rows, columns}: the results match rows = floor(sqrt(count)) and columns
        // = count / rows rounded up, so 13 gives 3 rows and 5 columns.
        const int grid[][3] = {{1, 1, 1},  {2, 1, 2},  {3, 1, 3},  {4, 2, 2},  {5, 2, 3},
                               {6, 2, 3},  {7, 2, 4},  {8, 2, 4},  {9, 3, 3},  {10, 3, 4},
                               {11, 3, 4}, {12, 3, 4}, {13, 3, 5}, {14, 3, 5}, {15, 3, 5}, {16, 4, 4}};
        for (const auto &row : grid)
            QTest::addRow("none given, %d items", row[0]) << 0 << 0 << row[0] << row[1] << row[2];
        // A given dimension is kept and the other grows to fit: 2 rows for 5 items need 3 columns,
        // while a 3x3 grid that already holds 5 is left alone.
        QTest::newRow("2x2 too small for 5") << 2 << 2 << 5 << 2 << 3;
        QTest::newRow("3x3 holds 5") << 3 << 3 << 5 << 3 << 3;
        QTest::newRow("1x1 for 7") << 1 << 1 << 7 << 1 << 7;
        QTest::newRow("only columns 4 for 9") << 0 << 4 << 9 << 3 << 4;
        QTest::newRow("only columns 3 for 9") << 0 << 3 << 9 << 3 << 3;
        QTest::newRow("only rows 2 for 5") << 2 << 0 << 5 << 2 << 3;
        // A count of zero resets both dimensions to 0, even given ones.
        QTest::newRow("count 0 clears given") << 3 << 4 << 0 << 0 << 0;
        QTest::newRow("count 0 none given") << 0 << 0 << 0 << 0 << 0;
    }
    void fixDimentions()
    {
        QFETCH(int, rows);
        QFETCH(int, columns);
        QFETCH(int, count);
        Zeta::Matrix::fixDimentions(rows, columns, count);
        QTEST(rows, "expectedRows");
        QTEST(columns, "expectedColumns");
        if (count > 0)
            QVERIFY(rows * columns >= count);
    }

    void fixFirstDimentionRoundsUp_data()
    {
        QTest::addColumn<int>("divisor");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("expected");
        QTest::newRow("exact") << 3 << 9 << 3;
        QTest::newRow("remainder") << 3 << 10 << 4;
        QTest::newRow("fewer than divisor") << 4 << 1 << 1;
    }
    void fixFirstDimentionRoundsUp()
    {
        QFETCH(int, divisor);
        QFETCH(int, count);
        // Starting at -1 shows the output is overwritten; the result is count / divisor rounded
        // up, so 10 / 3 gives 4.
        int first = -1;
        Zeta::Matrix::fixFirstDimention(first, divisor, count);
        QTEST(first, "expected");
    }
};

QUILLARY_TEST_GUILESS_MAIN(TestMatrix)
#include "tst_matrix.moc"
