/*
 * Data-driven tests of three Zeta string helpers: capitalize, prepend and commaSeparatedList. Each
 * _data slot fills a table of named rows. Its matching slot then runs once per row, fetching the
 * inputs and comparing the helper's result with the "expected" column through QTEST.
 */
#include "testsandbox.h"

#include "core/strings.h"

class TestStrings : public QObject
{
    Q_OBJECT

private slots:
    void capitalize_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("lower") << "name" << "Name";
        QTest::newRow("rest unchanged") << "font family_id" << "Font family_id";
        // A leading digit has no upper case, so the text stays as it is; only the first character
        // is ever changed, as the "rest unchanged" row shows.
        QTest::newRow("digit") << "3d view" << "3d view";
        QTest::newRow("upper") << "Name" << "Name";
        // fromUtf8 keeps the accented letter as one character, so the row expects upper-casing to
        // work beyond ASCII.
        QTest::newRow("non-ASCII") << QString::fromUtf8("élan") << QString::fromUtf8("Élan");
        QTest::newRow("one letter") << "x" << "X";
        QTest::newRow("empty") << "" << "";
    }
    void capitalize()
    {
        QFETCH(QString, text);
        QTEST(Zeta::capitalize(text), "expected");
    }

    void prepend_data()
    {
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QStringList>("expected");
        // An empty element still gets the prefix, giving "tags." alone.
        QTest::newRow("each element") << QStringList{"a", "b", ""} << "tags." << QStringList{"tags.a", "tags.b", "tags."};
        QTest::newRow("empty list") << QStringList() << "x" << QStringList();
        QTest::newRow("empty prefix") << QStringList{"a"} << "" << QStringList{"a"};
    }
    void prepend()
    {
        QFETCH(QStringList, list);
        QFETCH(QString, prefix);
        QTEST(Zeta::prepend(list, prefix), "expected");
    }

    void commaSeparatedList_data()
    {
        QTest::addColumn<QList<int>>("numbers");
        QTest::addColumn<QString>("expected");
        // The input order is kept, not sorted, and items are joined by a comma and a space.
        QTest::newRow("order kept") << QList<int>{3, 1, 2} << "3, 1, 2";
        QTest::newRow("one") << QList<int>{42} << "42";
        QTest::newRow("empty") << QList<int>() << "";
        QTest::newRow("negative") << QList<int>{-1, 0} << "-1, 0";
    }
    void commaSeparatedList()
    {
        QFETCH(QList<int>, numbers);
        QTEST(Zeta::commaSeparatedList(numbers), "expected");
    }
};

QUILLARY_TEST_GUILESS_MAIN(TestStrings)
#include "tst_strings.moc"
