/*
 * Tests StoredOrderProxyModel, a proxy that shows a query model's items in an order kept in a
 * table of (item_id, position) rows and marks items excluded through a second table, shown as
 * check boxes. init fills notes with ids 1 to 10 and empties both tables. setUp names the tables,
 * attaches the source and sorts, after which the tests expect the stored order to be in memory.
 * Checks compare the in-memory order and exclusion lists, the rows the proxy shows and the table
 * contents, including that a save the database refuses leaves all three as they were.
 */
#include "database/database.h"
#include "database/invalidsourcemodel.h"
#include "database/sqlqueryerror.h"
#include "database/storedorderproxymodel.h"
#include "databasetest.h"
#include "testsandbox.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTest>

#include <memory>

using namespace DatabaseTest;

namespace {


// Inclusive on both ends; empty when first is greater than last.
QList<int> range(int first, int last)
{
    QList<int> numbers;
    for (int n = first; n <= last; ++n)
        numbers.append(n);
    return numbers;
}

} // namespace

class TestStoredOrderProxyModel : public QObject
{
    Q_OBJECT

private:
    QString m_path;


    static void fillNotes(int count)
    {
        // A single transaction, so filling 300 rows is one commit.
        QSqlDatabase::database().transaction();
        exec(QStringLiteral("delete from notes"));
        for (int id = 1; id <= count; ++id)
            exec(QStringLiteral("insert into notes values (%1, 'n%1', NULL)").arg(id));
        QSqlDatabase::database().commit();
    }

    // Runs the statement through the sqlite3 helper and reads each output line as an int; a
    // non-numeric line reads as 0.
    QList<int> stored(const QString &statement)
    {
        QList<int> ids;
        for (const QString &line : sqlite3(m_path, statement))
            ids.append(line.toInt());
        return ids;
    }

    QList<int> storedOrder() { return stored(QStringLiteral("select item_id from note_order order by position")); }

    // The ids in the order the proxy shows them.
    static QList<int> shown(const QAbstractItemModel &proxy)
    {
        QList<int> ids;
        for (int row = 0; row < proxy.rowCount(); ++row)
            ids.append(proxy.index(row, 0).data().toInt());
        return ids;
    }

    static void setUp(Zeta::StoredOrderProxyModel &proxy, QAbstractItemModel *source)
    {
        // Both table names have to be set before sort(0), which is where these tests first expect
        // the stored order.
        proxy.orderTable = QStringLiteral("note_order");
        proxy.exclusionsTable = QStringLiteral("note_exclusions");
        proxy.setSourceModel(source);
        proxy.sort(0);
    }

private slots:
    void initTestCase()
    {
        // Extra schema, one statement per line, for the order and exclusions tables.
        m_path = initDatabase(QStringLiteral("order.sqlite3"), "create table note_order (item_id INTEGER, position INTEGER)\n"
                   "create table note_exclusions (item_id INTEGER)\n");
        QVERIFY(!m_path.isEmpty());
    }

    void init()
    {
        fillNotes(10);
        exec(QStringLiteral("delete from note_order"));
        exec(QStringLiteral("delete from note_exclusions"));
    }

    void loadsStoredOrderFirst()
    {
        // 7 and 3 lead as stored; 999 is not a model item, so it is left out of the order, and the
        // remaining ids follow in id order.
        exec(QStringLiteral("insert into note_order values (7, 0), (3, 1), (999, 2)"));
        Notes notes;
        Zeta::StoredOrderProxyModel proxy;
        setUp(proxy, &notes);
        // The tester checks the model's consistency on every change the test makes.
        QAbstractItemModelTester tester(&proxy);
        const QList<int> expected{7, 3, 1, 2, 4, 5, 6, 8, 9, 10};
        QCOMPARE(proxy.order, expected);
        QCOMPARE(shown(proxy), expected);
        // Rewritten for the model's items; other items' rows stay.
        QCOMPARE(stored(QStringLiteral("select item_id from note_order where item_id != 999 order by position")), expected);
        QCOMPARE(stored(QStringLiteral("select count(*) from note_order where item_id = 999")), QList<int>{1});
    }

    void singleMoves()
    {
        Notes notes;
        Zeta::StoredOrderProxyModel proxy;
        setUp(proxy, &notes);
        QAbstractItemModelTester tester(&proxy);
        // The table is emptied so that any write shows up below.
        exec(QStringLiteral("delete from note_order"));

        // Nothing to move, nothing written.
        proxy.moveUp(0);
        proxy.moveTop(0);
        proxy.moveDown(9);
        proxy.moveBottom(9);
        QCOMPARE(proxy.order, range(1, 10));
        QCOMPARE(storedOrder(), QList<int>());

        // Positions outside the order are ignored.
        proxy.moveUp(10);
        proxy.moveUp(-3);
        proxy.moveDown(42);
        proxy.moveTop(-1);
        proxy.moveBottom(-1);
        proxy.moveBottom(50);
        QCOMPARE(proxy.order, range(1, 10));

        // Traced: moveUp(3) gives 1,2,4,3,5,…; moveTop(9) puts 10 first; moveBottom(1) sends 1 to
        // the end; moveDown(0) swaps 10 and 2, giving the list below.
        proxy.moveUp(3);
        QCOMPARE(proxy.order.mid(0, 5), (QList<int>{1, 2, 4, 3, 5}));
        proxy.moveTop(9);
        proxy.moveBottom(1);
        proxy.moveDown(0);
        QCOMPARE(proxy.order, (QList<int>{2, 10, 4, 3, 5, 6, 7, 8, 9, 1}));
        QCOMPARE(storedOrder(), proxy.order);
        QCOMPARE(shown(proxy), proxy.order);
    }

    void blockMoves()
    {
        Notes notes;
        Zeta::StoredOrderProxyModel proxy;
        setUp(proxy, &notes);
        QVERIFY(proxy.moveTo(QList<int>{4, 8}, 0)); // the items 5 and 9
        QCOMPARE(proxy.order.mid(0, 3), (QList<int>{5, 9, 1}));
        QCOMPARE(storedOrder(), proxy.order);
        QCOMPARE(shown(proxy).mid(0, 2), (QList<int>{5, 9}));

        // A position past the end puts the items at the end.
        QTest::ignoreMessage(QtDebugMsg, "Invalid index");
        // The invalid index is logged as "Invalid index" and skipped, so the buffer holds only
        // item 1.
        proxy.cut({notes.index(0, 0), QModelIndex()});
        QCOMPARE(proxy.cutBuffer, QList<int>{1});
        proxy.paste(notes.index(50, 0));
        QCOMPARE(proxy.order.last(), 1);
        QCOMPARE(proxy.order.size(), 10);
    }

    // An index named twice moves its item once.
    void repeatedIndexesCountOnce()
    {
        Notes notes;
        Zeta::StoredOrderProxyModel proxy;
        setUp(proxy, &notes);
        // The moved items keep the order in which they first appear, ahead of everything else.
        QVERIFY(proxy.moveTo(QList<int>{1, 1, 4, 1}, 0)); // the items 2 and 5
        const QList<int> expected{2, 5, 1, 3, 4, 6, 7, 8, 9, 10};
        QCOMPARE(proxy.order, expected);
        QCOMPARE(storedOrder(), expected);
        QCOMPARE(shown(proxy), expected);
    }

    // A save that the database refuses part-way leaves the table as it was,
    // memory as the table holds it, and the error with the caller.
    void failedMoveKeepsTheStoredOrder_data()
    {
        QTest::addColumn<int>("move");
        QTest::newRow("moveUp") << 0;
        QTest::newRow("moveBottom") << 1;
        QTest::newRow("moveTo") << 2;
    }

    void failedMoveKeepsTheStoredOrder()
    {
        QFETCH(int, move);
        const QList<int> before{3, 1, 2, 4, 5, 6, 7, 8, 9, 10};
        // Stores item 3 first, then 1, 2, 4 to 10, at positions 0 to 9.
        for (int position = 0; position < before.size(); ++position)
            exec(QStringLiteral("insert into note_order values (%1, %2)").arg(before.at(position)).arg(position));
        Notes notes;
        Zeta::StoredOrderProxyModel proxy;
        setUp(proxy, &notes);
        QCOMPARE(proxy.order, before);
        // The trigger refuses storing item 5 in the order table; each move below saves the whole
        // order, so the save fails after some rows were already written.
        QVERIFY(exec(QStringLiteral("create trigger refuse_five before insert on note_order when new.item_id = 5 "
                                    "begin select raise(abort, 'refused'); end")));
        auto dropTrigger = qScopeGuard([] { exec(QStringLiteral("drop trigger refuse_five")); });

        QVERIFY(throws<Zeta::SqlQueryError>([&] {
            if (move == 0)
                proxy.moveUp(9);
            else if (move == 1)
                proxy.moveBottom(0);
            else
                proxy.moveTo(QList<int>{9}, 0);
        }));
        // After the error, the table, the memory order and the shown rows all still match before,
        // and the cut buffer is empty.
        QCOMPARE(storedOrder(), before);
        QCOMPARE(proxy.order, before);
        QCOMPARE(shown(proxy), before);
        QVERIFY(proxy.cutBuffer.isEmpty());

        // The trigger is dropped here explicitly so the reload runs without it; dismissing the
        // guard stops it from dropping the trigger a second time.
        dropTrigger.dismiss();
        QVERIFY(exec(QStringLiteral("drop trigger refuse_five")));
        // Reloading from the table gives the same order, which shows the table itself was left
        // untouched.
        proxy.loadOrder();
        QCOMPARE(proxy.order, before);
    }

    void failedToggleKeepsTheStoredExclusions()
    {
        exec(QStringLiteral("insert into note_exclusions values (3), (7)"));
        Notes notes;
        Zeta::StoredOrderProxyModel proxy;
        setUp(proxy, &notes);
        proxy.loadExclusions();
        QCOMPARE(proxy.exclusions, (QList<int>{3, 7}));
        QVERIFY(exec(QStringLiteral("create trigger refuse_five before insert on note_exclusions when new.item_id = 5 "
                                    "begin select raise(abort, 'refused'); end")));
        auto dropTrigger = qScopeGuard([] { exec(QStringLiteral("drop trigger refuse_five")); });

        // With no stored order, proxy row 4 is item 5.
        const QModelIndex fifth = proxy.index(4, 0);
        QCOMPARE(fifth.data().toInt(), 5);
        // Unchecking item 5 needs an insert into the exclusions table; the trigger refuses it, so
        // the list, the table and the shown check state all stay as they were.
        QVERIFY(throws<Zeta::SqlQueryError>([&] { proxy.setData(fifth, int(Qt::Unchecked), Qt::CheckStateRole); }));
        QCOMPARE(stored(QStringLiteral("select item_id from note_exclusions order by item_id")), (QList<int>{3, 7}));
        QCOMPARE(proxy.exclusions, (QList<int>{3, 7}));
        QCOMPARE(fifth.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));

        // Other toggles still store.
        QVERIFY(proxy.setData(proxy.index(2, 0), QVariant(), Qt::CheckStateRole));
        QCOMPARE(stored(QStringLiteral("select item_id from note_exclusions")), QList<int>{7});
    }

    void checkBoxes()
    {
        Notes notes;
        Zeta::StoredOrderProxyModel proxy;
        setUp(proxy, &notes);
        QAbstractItemModelTester tester(&proxy);
        const QModelIndex first = proxy.index(0, 0);
        // Checked means not excluded; only column 0 is checkable, and it is not editable.
        QCOMPARE(first.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QVERIFY(first.flags() & Qt::ItemIsUserCheckable);
        QVERIFY(!(first.flags() & Qt::ItemIsEditable));
        QVERIFY(!proxy.index(0, 1).data(Qt::CheckStateRole).isValid());
        QVERIFY(!(proxy.index(0, 1).flags() & Qt::ItemIsUserCheckable));

        // 999 is not a model item; the toggles below leave its row in place.
        exec(QStringLiteral("insert into note_exclusions values (999)"));
        // Each setData on the check state flips the item, whatever value is passed: first item 1
        // is excluded, then it is included again.
        QVERIFY(proxy.setData(first, int(Qt::Checked), Qt::CheckStateRole));
        QCOMPARE(first.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QCOMPARE(stored(QStringLiteral("select item_id from note_exclusions order by item_id")), (QList<int>{1, 999}));
        QVERIFY(proxy.setData(first, int(Qt::Unchecked), Qt::CheckStateRole));
        QCOMPARE(first.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QCOMPARE(stored(QStringLiteral("select item_id from note_exclusions")), QList<int>{999});

        // Exclusions come back at the source's next reset.
        proxy.setData(proxy.index(2, 0), QVariant(), Qt::CheckStateRole);
        // With the memory list cleared, the {3} seen after select() can only come from reloading
        // the table when the source resets.
        proxy.exclusions.clear();
        notes.select();
        QCOMPARE(proxy.exclusions, QList<int>{3});
    }

    void emptySourceRemovesNothing()
    {
        // The stored row for item 5 must survive clearing and saving when the source has no items.
        exec(QStringLiteral("insert into note_order values (5, 0)"));
        exec(QStringLiteral("delete from notes"));
        Notes notes;
        Zeta::StoredOrderProxyModel proxy;
        setUp(proxy, &notes);
        QVERIFY(proxy.clearOrder());
        QVERIFY(proxy.clearExclusions());
        proxy.saveOrder();
        QCOMPARE(storedOrder(), QList<int>{5});
    }

    // SQLite models hand out 256 rows at a time; the order covers them all.
    void manyItems()
    {
        fillNotes(300);
        exec(QStringLiteral("insert into note_order values (300, 0)"));
        Notes notes;
        Zeta::StoredOrderProxyModel proxy;
        setUp(proxy, &notes);
        QCOMPARE(proxy.modelItemIDs().size(), 300);
        QCOMPARE(proxy.order.size(), 300);
        QCOMPARE(proxy.order.first(), 300);
        QCOMPARE(stored(QStringLiteral("select count(*) from note_order")), QList<int>{300});
        QCOMPARE(proxy.rowCount(), 300);
        QCOMPARE(shown(proxy), proxy.order);

        // Moving the first of 300 items to the bottom rewrites all 300 positions, and the last
        // proxy row shows item 300.
        proxy.moveBottom(0);
        QCOMPARE(proxy.order.last(), 300);
        QCOMPARE(storedOrder(), proxy.order);
        QCOMPARE(proxy.index(299, 0).data().toInt(), 300);
    }

    void tableNamesAreChecked_data()
    {
        QTest::addColumn<QString>("table");
        // An empty name, an unknown table, SQL-like text and a real table lacking item_id must
        // each be refused.
        QTest::newRow("empty") << "";
        QTest::newRow("unknown") << "nosuch";
        QTest::newRow("statement") << "note_order; drop table notes";
        QTest::newRow("notes without item_id") << "notes";
    }

    void tableNamesAreChecked()
    {
        QFETCH(QString, table);
        Notes notes;
        Zeta::StoredOrderProxyModel proxy;
        proxy.setSourceModel(&notes);
        proxy.orderTable = table;
        proxy.exclusionsTable = table;
        // Both calls throw before any statement changes data, as the unchanged notes count shows.
        QVERIFY(throws<Zeta::SqlQueryError>([&] { proxy.saveOrder(); }));
        QVERIFY(throws<Zeta::SqlQueryError>([&] { proxy.clearExclusions(); }));
        QCOMPARE(stored(QStringLiteral("select count(*) from notes")), QList<int>{10});
    }

    void sourceMustBeQueryModel()
    {
        QStandardItemModel plain(3, 1);
        Zeta::StoredOrderProxyModel proxy;
        proxy.setSourceModel(&plain);
        // Item ids can only be read from a query model; itemId reports -1 with a debug message for
        // a plain model's index and for an invalid index.
        QVERIFY(throws<Zeta::InvalidSourceModel>([&] { proxy.modelItemIDs(); }));
        QTest::ignoreMessage(QtDebugMsg, "Invalid model");
        QCOMPARE(proxy.itemId(plain.index(0, 0)), -1);
        QTest::ignoreMessage(QtDebugMsg, "Invalid index");
        QCOMPARE(proxy.itemId(QModelIndex()), -1);
    }
};

QUILLARY_TEST_MAIN(TestStoredOrderProxyModel)
#include "tst_storedorderproxymodel.moc"
