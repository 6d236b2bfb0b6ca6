/*
 * Qt Test suite for the relational table view and combo box, run against a SQLite notes table that
 * init resets to three rows before every test. Each test builds a Notes collection and attaches it
 * to a Zeta::RelationalView or RelationalComboBox, either directly or through a proxy. It then
 * drives selection, removal or editing and checks the emitted signals, the selected object's id
 * and what is left in the database file. initTestCase has to run first: it creates the database
 * and starts the logger whose file one test reads back.
 */
#include "database/database.h"
#include "database/relationalcombobox.h"
#include "database/relationalproxymodel.h"
#include "database/relationalview.h"
#include "databasetest.h"
#include "std/logger.h"
#include "testsandbox.h"

#include <QFile>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTest>

#include <iterator>

using namespace DatabaseTest;

namespace {

// Notes that list the indexes they are asked to remove.
class WatchedNotes : public Notes
{
public:
    using Notes::remove;
    // Records each index before handing it to the base class, so a test can see which model the
    // view's index belongs to after it was mapped out of a proxy.
    void remove(QModelIndex index) override
    {
        asked.append(index);
        Notes::remove(index);
    }
    // Indexes in the order they were received by the index overload; the base class's own work is
    // not tracked here.
    QList<QModelIndex> asked;
};

} // namespace

class TestRelationalView : public QObject
{
    Q_OBJECT

private:
    QString m_path;

    // The log lives in the test sandbox; initTestCase passes this same path to Logger::init, so
    // logText reads what the code under test logged.
    static QString logPath() { return QuillaryTest::Sandbox::path(QStringLiteral("view.log")); }

    static QString logText()
    {
        QFile file(logPath());
        // Yields an empty string when the file cannot be opened, so a following contains() check
        // fails instead of reading garbage.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    static Zeta::RelationalObjectRef refAt(const QSignalSpy &spy, int call)
    {
        // The call number counts from zero, and the spy must already hold at least call + 1
        // emissions.
        return spy.at(call).first().value<Zeta::RelationalObjectRef>();
    }

private slots:
    void initTestCase()
    {
        // initDatabase returns an empty path on failure; the check stops the run before the logger
        // is pointed at the sandbox.
        m_path = initDatabase(QStringLiteral("view.sqlite3"));
        QVERIFY(!m_path.isEmpty());
        Logger::init(QFile::encodeName(logPath()).toStdString());
    }

    void init()
    {
        QSqlQuery query(QSqlDatabase::database());
        QVERIFY(query.exec(QStringLiteral("delete from notes")));
        // Ids 1 to 3 with the names one, two, three; unsorted, row 1 is therefore id 2, which
        // several tests depend on.
        QVERIFY(query.exec(QStringLiteral("insert into notes values (1, 'one', NULL), (2, 'two', NULL), (3, 'three', NULL)")));
    }

    void setupHidesIdColumn()
    {
        Notes notes;
        Zeta::RelationalView view;
        view.setModel(&notes);
        QVERIFY(view.isColumnHidden(0));
        QVERIFY(!view.isColumnHidden(1));
        QVERIFY(view.header->stretchLastSection());
        // The public header member must be the very header object the table uses, not a separate
        // one.
        QCOMPARE(view.header, view.horizontalHeader());
        QCOMPARE(view.selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(view.selectionMode(), QAbstractItemView::SingleSelection);
        QVERIFY(view.isSortingEnabled());
        QCOMPARE(view.relationalCollection(), &notes);
    }

    void metaObjects()
    {
        const QMetaObject &view = Zeta::RelationalView::staticMetaObject;
        // methodOffset skips inherited methods, so entry i must be the i-th signal or slot
        // declared on the class itself; reordering the declarations fails this check.
        const char *methods[] = {"objectSelected(RelationalObjectRef)", "indexSelected(int)", "setupHeaders()",
                                 "removeSelection()", "startEditor(QModelIndex)"};
        for (int i = 0; i < int(std::size(methods)); ++i)
            QCOMPARE(view.method(view.methodOffset() + i).methodSignature(), QByteArray(methods[i]));
        const QMetaObject &combo = Zeta::RelationalComboBox::staticMetaObject;
        QCOMPARE(combo.method(combo.methodOffset()).methodSignature(), QByteArray("objectSelected(RelationalObjectRef)"));
        QCOMPARE(combo.method(combo.methodOffset() + 1).methodSignature(), QByteArray("selectionChanged(int)"));
    }

    void selectionReportsObject()
    {
        Notes notes;
        Zeta::RelationalView view;
        view.setModel(&notes);
        QVERIFY(!view.selectedObject().isValid());
        QVERIFY(!view.selectedIndex().isValid());

        QSignalSpy indexes(&view, &Zeta::RelationalView::indexSelected);
        QSignalSpy objects(&view, &Zeta::RelationalView::objectSelected);
        // Row 1 is id 2; both the index signal and the object signal fire, and the last emission
        // carries the new selection.
        view.selectRow(1);
        QCOMPARE(indexes.last().first().toInt(), 1);
        QCOMPARE(refAt(objects, objects.count() - 1).id, 2);
        QCOMPARE(view.selectedObject().id, 2);
        QVERIFY(view.selectedObject().isValid());

        // With nothing selected, both signals report -1.
        view.clearSelection();
        QCOMPARE(indexes.last().first().toInt(), -1);
        QCOMPARE(refAt(objects, objects.count() - 1).id, -1);
    }

    // Qt's selection handling calls in; a table that has gone away must not
    // throw through it. The view selects no object and logs why.
    void unreadableRowSelectsNoObject()
    {
        Notes notes;
        Zeta::RelationalView view;
        view.setModel(&notes);
        QSignalSpy indexes(&view, &Zeta::RelationalView::indexSelected);
        QSignalSpy objects(&view, &Zeta::RelationalView::objectSelected);
        // Renaming the table makes the model's lookup fail while the model still holds its rows;
        // the scope guard renames it back even when a check returns early, so later tests find the
        // table.
        QVERIFY(exec(QStringLiteral("alter table notes rename to notes_away")));
        auto restore = qScopeGuard([] { exec(QStringLiteral("alter table notes_away rename to notes")); });

        view.selectRow(1);
        // The row selection is still reported, but exactly one object signal carries an invalid
        // ref with id -1, and the failure ends up in the log.
        QCOMPARE(indexes.count(), 1);
        QCOMPARE(indexes.last().first().toInt(), 1);
        QCOMPARE(objects.count(), 1);
        QCOMPARE(refAt(objects, 0).id, -1);
        QVERIFY(!refAt(objects, 0).isValid());
        QVERIFY2(logText().contains(QStringLiteral("SQL Error")), qPrintable(logText()));
    }

    // Behind a proxy that reorders rows, the view names the object it shows.
    void proxiesAreMapped()
    {
        Notes notes;
        QSortFilterProxyModel sorted;
        sorted.setSourceModel(&notes);
        // Ascending by name gives one, three, two, so proxy row 0 is id 1 and row 2 is id 2.
        sorted.sort(1, Qt::AscendingOrder);
        Zeta::RelationalView view;
        view.setModel(&sorted);
        QCOMPARE(view.relationalCollection(), &notes);
        view.selectRow(0); // "one"
        QCOMPARE(view.selectedObject().id, 1);
        view.selectRow(2); // "two"
        QCOMPARE(view.selectedObject().id, 2);
        // Removes id 2 through the collection found behind the proxy, leaving one and three in the
        // file.
        view.removeSelection();
        QCOMPARE(sqlite3(m_path, QStringLiteral("select name from notes order by id")), (QStringList{"one", "three"}));

        Zeta::RelationalProxyModel related;
        related.setSourceModel(&notes);
        view.setModel(&related);
        QCOMPARE(view.relationalCollection(), &notes);
        // After the removal the rows are ids 1 and 3, so row 1 maps to id 3.
        view.selectRow(1);
        QCOMPARE(view.selectedObject().id, 3);
    }

    void removeSelectionNeedsSelectionAndCollection()
    {
        Notes notes;
        Zeta::RelationalView view;
        view.setModel(&notes);
        // Nothing is selected, so nothing is removed.
        view.removeSelection();
        QCOMPARE(notes.rowCount(), 3);

        // A plain model has no relational collection: removal is a no-op and the selection reports
        // id -1.
        QStandardItemModel plain(2, 2);
        view.setModel(&plain);
        view.selectRow(0);
        QVERIFY(!view.relationalCollection());
        view.removeSelection();
        QCOMPARE(plain.rowCount(), 2);
        QCOMPARE(view.selectedObject().id, -1);

        view.setModel(&notes);
        view.selectRow(0);
        view.removeSelection();
        QCOMPARE(notes.rowCount(), 2);
        QCOMPARE(sqlite3(m_path, QStringLiteral("select count(*) from notes")), QStringList{"2"});

        // The collection is asked through its index overload, with its own row.
        WatchedNotes watched;
        QSortFilterProxyModel sorted;
        sorted.setSourceModel(&watched);
        // Earlier in this test id 1 was removed, so watched holds two and three; descending by
        // name puts "two" at row 0, and removing it leaves only "three".
        sorted.sort(1, Qt::DescendingOrder);
        view.setModel(&sorted);
        view.selectRow(0); // "two"
        view.removeSelection();
        QCOMPARE(watched.asked.size(), 1);
        // The index reaching the collection belongs to the source model, not the proxy.
        QCOMPARE(watched.asked.first().model(), &watched);
        QCOMPARE(sqlite3(m_path, QStringLiteral("select name from notes")), QStringList{"three"});
    }

    void newItemOpensEditorOnItsName()
    {
        Notes notes;
        notes.requiresRelationFilter = false;
        Zeta::RelationalView view;
        view.setModel(&notes);
        view.sortByColumn(1, Qt::AscendingOrder); // the new note comes first, not last
        // Queued, so startEditor runs after appendNew returns; QTRY_VERIFY spins the event loop
        // until the editor appears.
        connect(&notes, &Zeta::RelationalCollection::newItemAppended, &view, &Zeta::RelationalView::startEditor,
                Qt::QueuedConnection);
        // Editing needs a shown, exposed window.
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        // startEditor logs "Editing true" when it opens an editor; QTest fails the test if this
        // expected message never arrives.
        QTest::ignoreMessage(QtDebugMsg, "Editing true");
        notes.appendNew();
        QTRY_VERIFY(view.findChild<QLineEdit *>());
        QCOMPARE(view.findChild<QLineEdit *>()->text(), QStringLiteral("new note"));
        QCOMPARE(view.currentIndex().column(), 1);
        QCOMPARE(view.currentIndex().data().toString(), QStringLiteral("new note"));
        // The row being edited is the new note, whose id column matches the collection's
        // lastInsertId.
        QCOMPARE(view.currentIndex().siblingAtColumn(0).data().toInt(), notes.lastInsertId);
    }

    void editorOnReadOnlyCell()
    {
        Notes notes;
        // On a read-only collection, startEditor still moves the current index but logs "Editing
        // false" and opens no editor, for the name column and the id column alike.
        notes.readOnly = true;
        Zeta::RelationalView view;
        view.setModel(&notes);
        view.show();
        QTest::ignoreMessage(QtDebugMsg, "Editing false");
        view.startEditor(notes.index(0, 1));
        QCOMPARE(view.currentIndex(), notes.index(0, 1));
        QTest::ignoreMessage(QtDebugMsg, "Editing false");
        view.startEditor(notes.index(1, 0));
        QVERIFY(!view.findChild<QLineEdit *>());
    }

    void comboBox()
    {
        Notes notes;
        Zeta::RelationalComboBox combo;
        QSignalSpy objects(&combo, &Zeta::RelationalComboBox::objectSelected);
        // The second argument picks the displayed column; column 1 shows names, so the first entry
        // reads "one".
        combo.setModel(&notes, 1);
        QCOMPARE(combo.modelColumn(), 1);
        QCOMPARE(combo.currentText(), QStringLiteral("one"));
        // Combo row 2 is id 3, and selectedIndex points at column 0 of that source row.
        combo.setCurrentIndex(2);
        QCOMPARE(refAt(objects, objects.count() - 1).id, 3);
        QCOMPARE(combo.selectedIndex(), notes.index(2, 0));
        QCOMPARE(combo.selectedObject().id, 3);
        combo.setCurrentIndex(-1);
        QCOMPARE(refAt(objects, objects.count() - 1).id, -1);
        QVERIFY(!combo.selectedIndex().isValid());

        // A plain model has no objects, so changing the row emits no objectSelected at all.
        QStandardItemModel plain(3, 1);
        Zeta::RelationalComboBox other;
        QSignalSpy none(&other, &Zeta::RelationalComboBox::objectSelected);
        other.setModel(&plain, 0);
        other.setCurrentIndex(2);
        QCOMPARE(none.count(), 0);
        QVERIFY(!other.selectedObject().isValid());
    }
};

QUILLARY_TEST_MAIN(TestRelationalView)
#include "tst_relationalview.moc"
