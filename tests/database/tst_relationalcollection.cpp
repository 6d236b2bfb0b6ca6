/*
 * Tests Zeta::RelationalCollection through Notes, a table model over a "notes" table shared by all
 * slots. initTestCase builds the database with a "links" table and with triggers that refuse
 * deleting a note named 'locked' and inserting one named 'refused'. init restores four known rows
 * before each slot. The slots cover how relation and field filters build a WHERE clause with bound
 * values, appending and removing with the errors thrown, and editing through the model itself.
 * They also cover what a view over the model sees, with stored rows checked through sqlite3 on the
 * file.
 */
#include "database/cannotaddobjectwithoutfilter.h"
#include "database/database.h"
#include "database/erroraddingtodatabase.h"
#include "database/errorremovingrecord.h"
#include "database/objectvalidationfailed.h"
#include "database/relationalview.h"
#include "databasetest.h"
#include "testsandbox.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QTest>

#include <iterator>
#include <memory>

using namespace DatabaseTest;

namespace {

// Notes whose new objects have no name, so they cannot be stored.
class NamelessNotes : public Notes
{
public:
    Zeta::RelationalObject *getObject() const override
    {
        // Clearing the default name makes Note::isValid false, so appending such an object fails
        // validation.
        auto *note = new Note;
        note->name.clear();
        return note;
    }
};

class LinkedNotes : public Notes
{
public:
    // LinkedNote also deletes its rows in "links" when it is removed.
    Zeta::RelationalObject *getObject() const override { return new LinkedNote; }
};

class OpenNotes : public Notes
{
public:
    using Notes::filterValues;
    using Notes::insertRowIntoTable;
};

Zeta::RelationalObjectRef tagRef(int id)
{
    // Built by hand: the reference needs no row for a filter.
    Zeta::RelationalObjectRef ref;
    ref.table = QStringLiteral("tags");
    ref.fieldName = QStringLiteral("tag");
    ref.id = id;
    return ref;
}

QSqlField field(const QString &name, const QVariant &value)
{
    // The field's type follows the value's meta type, so a QString value gives a string field.
    QSqlField field(name, value.metaType());
    field.setValue(value);
    return field;
}

QStringList names(const QAbstractItemModel &model)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names.append(model.index(row, 1).data().toString());
    return names;
}


} // namespace

class TestRelationalCollection : public QObject
{
    Q_OBJECT

private:
    QString m_path;

    QStringList rows(const QString &statement) { return sqlite3(m_path, statement); }


private slots:
    void initTestCase()
    {
        m_path = initDatabase(QStringLiteral("collection.sqlite3"), "create trigger keep_locked before delete on notes when old.name = 'locked' "
                   "begin select raise(abort, 'locked note'); end\n"
                   "create table links (id INTEGER PRIMARY KEY, note_id INTEGER)\n"
                   "create trigger refuse before insert on notes when new.name = 'refused' "
                   "begin select raise(abort, 'refused note'); end\n");
        QVERIFY(!m_path.isEmpty());
    }

    void init()
    {
        // Renaming first gets past keep_locked, so the delete that follows removes every row.
        exec(QStringLiteral("update notes set name = 'unlocked'"));
        exec(QStringLiteral("delete from notes"));
        // Rows 1 and 2 point to tag 3, row 3 to tag 4, and row 4 to none; 'O''Hara' is SQL's
        // escaped quote.
        exec(QStringLiteral("insert into notes values (1, 'one', 3), (2, 'two', 3), (3, 'O''Hara', 4), (4, 'four', NULL)"));
        exec(QStringLiteral("delete from links"));
    }

    void filters()
    {
        Notes notes;
        QAbstractItemModelTester tester(&notes);
        QCOMPARE(notes.rowCount(), 4);
        QCOMPARE(notes.tableName(), QStringLiteral("notes"));

        // Field filters apply only together with a relation filter.
        notes.addFilter(field(QStringLiteral("name"), QStringLiteral("two")));
        // Without a relation filter, the field filter leaves the filter empty and every row shows.
        notes.refreshIfFilterSet();
        QCOMPARE(notes.rowCount(), 4);
        notes.setFilterFromRelationFilters();
        QCOMPARE(notes.filter(), QString());
        QCOMPARE(notes.rowCount(), 4);

        // ShowNone with no relation filter sets the filter "false", which matches no row.
        notes.setDisplayMode(Zeta::CollectionDisplay::ShowNone);
        QCOMPARE(notes.filter(), QStringLiteral("false"));
        QCOMPARE(notes.rowCount(), 0);

        notes.setRelationFilter(tagRef(3));
        // Relation filters come first, then field filters, joined by "and", with each value bound
        // as a "?" placeholder.
        QCOMPARE(notes.filter(), QStringLiteral("\"notes\".\"tag_id\" == ? and \"notes\".\"name\" == ?"));
        QCOMPARE(names(notes), QStringList{"two"});

        notes.setRelationFilters({tagRef(3), tagRef(4)});
        QCOMPARE(notes.filter(), QStringLiteral("\"notes\".\"tag_id\" == ? and \"notes\".\"tag_id\" == ? and \"notes\".\"name\" == ?"));
        // No row has tag_id 3 and 4 at once.
        QCOMPARE(notes.rowCount(), 0);

        notes.fieldFilters.clear();
        // The same reference twice is kept twice, not merged; setRelationFilter then replaces the
        // whole list with one.
        notes.setRelationFilters({tagRef(3), tagRef(3)});
        QCOMPARE(notes.relationFilters.size(), 2);
        QCOMPARE(names(notes), (QStringList{"one", "two"}));
        notes.setRelationFilter(tagRef(4));
        QCOMPARE(notes.relationFilters.size(), 1);
        QCOMPARE(names(notes), QStringList{"O'Hara"});

        // An empty list shows nothing until the display mode is ShowAll.
        notes.setRelationFilters({});
        QCOMPARE(notes.rowCount(), 0);
        notes.setDisplayMode(Zeta::CollectionDisplay::ShowAll);
        QCOMPARE(notes.rowCount(), 4);
    }

    // Slots and signals as other code names them in string connections.
    void metaObject()
    {
        const QMetaObject &meta = Zeta::RelationalCollection::staticMetaObject;
        const char *methods[] = {"modelChanged()", "newItemAppended(QModelIndex)", "append(RelationalObject*)",
                                 "appendNew()", "setFilterFromRelationFilters()", "setRelationFilter(RelationalObjectRef)",
                                 "setRelationFilters(QList<RelationalObjectRef>)", "reload()", "objects()",
                                 "remove(QModelIndex)", "remove(int)", "dump()"};
        // Offsetting by methodOffset skips inherited methods, so index i is the i-th method the
        // class itself declares.
        for (int i = 0; i < int(std::size(methods)); ++i)
            QCOMPARE(meta.method(meta.methodOffset() + i).methodSignature(), QByteArray(methods[i]));
        Notes notes;
        // qt_metacast by this name returns the CollectionBase subobject.
        QCOMPARE(notes.qt_metacast("CollectionBase"), static_cast<void *>(static_cast<Zeta::CollectionBase *>(&notes)));
    }

    void filterValuesAreBound_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("quote") << "O'Hara" << QStringList{"O'Hara"};
        // Values that would alter the statement if pasted in match only literally, so they show
        // nothing, delete nothing and never appear in the filter text.
        QTest::newRow("always true") << "x' or '1'='1" << QStringList();
        QTest::newRow("statement") << "x'); delete from notes; --" << QStringList();
    }

    void filterValuesAreBound()
    {
        QFETCH(QString, value);
        QFETCH(QStringList, shown);
        Notes notes;
        notes.addFilter(field(QStringLiteral("name"), value));
        notes.setRelationFilter(tagRef(4));
        QCOMPARE(names(notes), shown);
        QVERIFY(!notes.filter().contains(value));
        QCOMPARE(rows(QStringLiteral("select count(*) from notes")), QStringList{"4"});
    }

    void unknownFilterColumnsShowNothing_data()
    {
        QTest::addColumn<QString>("fieldName");
        QTest::newRow("unknown") << "nosuch";
        QTest::newRow("always true") << "tag_id == tag_id or 1 --";
        QTest::newRow("quoted") << "\"name\" or 1 or \"x";
    }

    void unknownFilterColumnsShowNothing()
    {
        QFETCH(QString, fieldName);
        Notes notes;
        Zeta::RelationalObjectRef ref = tagRef(3);
        ref.fieldName = fieldName;
        notes.setRelationFilter(ref);
        // An unknown column makes the select fail: no rows show, lastError is set and the table is
        // untouched.
        QCOMPARE(notes.rowCount(), 0);
        QVERIFY(notes.lastError().isValid());
        QCOMPARE(rows(QStringLiteral("select count(*) from notes")), QStringList{"4"});

        // A field filter on a column the table lacks.
        Notes byField;
        byField.addFilter(field(fieldName, QStringLiteral("nosuch")));
        byField.setRelationFilter(tagRef(3));
        QCOMPARE(byField.rowCount(), 0);
    }

    void append()
    {
        Notes notes;
        QAbstractItemModelTester tester(&notes);
        Note note;
        note.name = QStringLiteral("new");
        // While requiresRelationFilter holds and no relation filter is set, append throws, and
        // appendNew adds nothing and emits no signal.
        QVERIFY(throws<Zeta::CannotAddObjectWithoutFilter>([&] { notes.append(&note); }));
        QCOMPARE(notes.rowCount(), 4);

        QSignalSpy appended(&notes, &Zeta::RelationalCollection::newItemAppended);
        notes.appendNew();
        QCOMPARE(appended.count(), 0);
        QCOMPARE(rows(QStringLiteral("select count(*) from notes")), QStringList{"4"});

        notes.setRelationFilter(tagRef(4));
        QSignalSpy changed(&notes, &Zeta::RelationalCollection::modelChanged);
        // The relation filter supplies tag_id 4. The note's own id stays -1, while the stored
        // row's id is found in lastInsertId.
        notes.append(&note);
        QVERIFY(changed.count() > 0);
        QCOMPARE(note.id, -1);
        QCOMPARE(names(notes), (QStringList{"O'Hara", "new"}));
        QCOMPARE(rows(QStringLiteral("select name, tag_id from notes where id = %1").arg(notes.lastInsertId)),
                 QStringList{"new|4"});

        notes.requiresRelationFilter = false;
        notes.clearRelationFilters();
        note.name = QStringLiteral("free");
        note.tag_id = -1;
        // tag_id -1 is stored as NULL; six rows show because the collection is unfiltered.
        notes.append(&note);
        QCOMPARE(notes.rowCount(), 6);
        QCOMPARE(rows(QStringLiteral("select tag_id from notes where name = 'free'")), QStringList{"NULL"});

        note.name.clear();
        QVERIFY(throws<Zeta::ObjectValidationFailed>([&] { notes.append(&note); }));
        QCOMPARE(notes.rowCount(), 6);
    }

    void failedInsertIsReported()
    {
        Notes notes;
        QAbstractItemModelTester tester(&notes);
        notes.requiresRelationFilter = false;
        Note note;
        note.name = QStringLiteral("refused");
        // The trigger's abort text is logged at debug level, and the failed insert leaves
        // lastInsertId at -1 and the model unchanged.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("refused note")));
        std::unique_ptr<Zeta::ErrorAddingToDatabase> error;
        try {
            notes.append(&note);
        } catch (Zeta::ErrorAddingToDatabase *e) {
            error.reset(e);
        }
        QVERIFY(error);
        QCOMPARE(error->what(), "Error adding record to database");
        QCOMPARE(notes.lastInsertId, -1);
        QCOMPARE(rows(QStringLiteral("select count(*) from notes")), QStringList{"4"});
        QCOMPARE(notes.rowCount(), 4);
        QCOMPARE(names(notes), (QStringList{"one", "two", "O'Hara", "four"}));
    }

    void appendNewAnnouncesItsRow()
    {
        Notes notes;
        notes.requiresRelationFilter = false;
        notes.setSort(1, Qt::AscendingOrder);
        notes.select();
        QSignalSpy appended(&notes, &Zeta::RelationalCollection::newItemAppended);
        notes.appendNew();
        QCOMPARE(appended.count(), 1);
        const QModelIndex index = appended.first().first().value<QModelIndex>();
        QCOMPARE(index.column(), 0);
        // Sorted by name, "new note" stands between "four" and "one", not last.
        QCOMPARE(index.data().toInt(), notes.lastInsertId);
        QCOMPARE(index.siblingAtColumn(1).data().toString(), QStringLiteral("new note"));
        // Binary ordering puts upper case first (O'Hara, four, new note, one, two), so the new row
        // lands at 2.
        QCOMPARE(index.row(), 2);

        NamelessNotes nameless;
        nameless.requiresRelationFilter = false;
        QSignalSpy none(&nameless, &Zeta::RelationalCollection::newItemAppended);
        // Validation fails before any row is announced.
        QVERIFY(throws<Zeta::ObjectValidationFailed>([&] { nameless.appendNew(); }));
        QCOMPARE(none.count(), 0);
    }

    // Rows appended and removed show at once in a view over the collection.
    void viewFollowsAppendAndRemove()
    {
        Notes notes;
        notes.requiresRelationFilter = false;
        QAbstractItemModelTester tester(&notes);
        Zeta::RelationalView view;
        view.setModel(&notes);
        view.show();

        notes.appendNew();
        QCOMPARE(view.model()->rowCount(), 5);
        QCOMPARE(names(notes).last(), QStringLiteral("new note"));
        // Vertical headers number shown rows from 1, and still do so after a removal.
        for (int row = 0; row < notes.rowCount(); ++row)
            QCOMPARE(notes.headerData(row, Qt::Vertical).toString(), QString::number(row + 1));

        const int before = Note::dependencyRemovals;
        // remove calls removeDependencies once on the row's object, as Note's static counter
        // shows.
        notes.remove(notes.index(0, 1));
        QCOMPARE(Note::dependencyRemovals, before + 1);
        QCOMPARE(notes.rowCount(), 4);
        QCOMPARE(names(notes), (QStringList{"two", "O'Hara", "four", "new note"}));
        QCOMPARE(rows(QStringLiteral("select count(*) from notes where id = 1")), QStringList{"0"});
        for (int row = 0; row < notes.rowCount(); ++row)
            QCOMPARE(notes.headerData(row, Qt::Vertical).toString(), QString::number(row + 1));

        // Out-of-range rows and an invalid index are ignored.
        notes.remove(-1);
        notes.remove(QModelIndex());
        notes.remove(99);
        QCOMPARE(notes.rowCount(), 4);
    }

    void failedRemoveIsReported()
    {
        exec(QStringLiteral("update notes set name = 'locked' where id = 2"));
        Notes notes;
        QAbstractItemModelTester tester(&notes);
        // The trigger refuses deleting 'locked', so ErrorRemovingRecord is thrown and all four
        // rows stay in model and table.
        QVERIFY(throws<Zeta::ErrorRemovingRecord>([&] { notes.remove(1); }));
        QCOMPARE(notes.rowCount(), 4);
        QCOMPARE(notes.index(1, 1).data().toString(), QStringLiteral("locked"));
        QCOMPARE(notes.headerData(1, Qt::Vertical).toString(), QStringLiteral("2"));
        QCOMPARE(rows(QStringLiteral("select count(*) from notes")), QStringList{"4"});
    }

    // A row that cannot be deleted keeps what depends on it.
    void failedRemoveKeepsDependants()
    {
        exec(QStringLiteral("update notes set name = 'locked' where id = 2"));
        exec(QStringLiteral("insert into links (note_id) values (1), (2), (2)"));
        LinkedNotes notes;
        QVERIFY(throws<Zeta::ErrorRemovingRecord>([&] { notes.remove(1); }));
        // Note 2's links survive its failed delete, while removing note 1 later takes its own link
        // with it.
        QCOMPARE(rows(QStringLiteral("select note_id from links order by id")), (QStringList{"1", "2", "2"}));
        QCOMPARE(notes.rowCount(), 4);

        notes.remove(0);
        QCOMPARE(rows(QStringLiteral("select note_id from links order by id")), (QStringList{"2", "2"}));
        QCOMPARE(rows(QStringLiteral("select count(*) from notes where id = 1")), QStringList{"0"});
        QCOMPARE(names(notes), (QStringList{"locked", "O'Hara", "four"}));
    }

    // A select with bound filter values resets views once, and the table
    // model's own editing works on the rows it read.
    void editingUnderBoundFilter()
    {
        Notes notes;
        QAbstractItemModelTester tester(&notes);
        notes.setRelationFilter(tagRef(3));
        QSignalSpy resets(&notes, &QAbstractItemModel::modelReset);
        QVERIFY(notes.select());
        QCOMPARE(resets.count(), 1);
        QCOMPARE(names(notes), (QStringList{"one", "two"}));

        // setData(row, column, value) writes through to the table at once.
        QVERIFY(notes.setData(1, 1, QStringLiteral("deux")));
        QCOMPARE(rows(QStringLiteral("select id, name, tag_id from notes order by id")),
                 (QStringList{"1|one|3", "2|deux|3", "3|O'Hara|4", "4|four|NULL"}));
        QCOMPARE(names(notes), (QStringList{"one", "deux"}));

        // A row moved out of the filter no longer shows.
        QVERIFY(notes.setData(0, 2, 4));
        QCOMPARE(rows(QStringLiteral("select tag_id from notes where id = 1")), QStringList{"4"});
        // Setting tag_id to 4 moves row 1 out of the tag-3 filter.
        QCOMPARE(names(notes), QStringList{"deux"});

        notes.setRelationFilter(tagRef(4));
        notes.sort(1, Qt::DescendingOrder);
        // Descending, lower-case 'one' comes before 'O'Hara'.
        QCOMPARE(names(notes), (QStringList{"one", "O'Hara"}));
        QVERIFY(notes.removeRows(0, 1));
        QCOMPARE(rows(QStringLiteral("select id from notes order by id")), (QStringList{"2", "3", "4"}));
        QCOMPARE(names(notes), QStringList{"O'Hara"});
        QVERIFY(!notes.lastError().isValid());
    }

    void headersAndFlags()
    {
        Notes notes;
        QCOMPARE(notes.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Name"));
        QCOMPARE(notes.headerData(2, Qt::Horizontal).toString(), QStringLiteral("Tag_id"));
        QVERIFY(notes.flags(notes.index(0, 1)) & Qt::ItemIsEditable);
        notes.readOnly = true;
        // readOnly drops ItemIsEditable from the cell's flags.
        QVERIFY(!(notes.flags(notes.index(0, 1)) & Qt::ItemIsEditable));

        exec(QStringLiteral("delete from notes"));
        notes.reload();
        // With no rows, header data is invalid in both orientations.
        QVERIFY(!notes.headerData(1, Qt::Horizontal).isValid());
        QVERIFY(!notes.headerData(0, Qt::Vertical).isValid());
    }

    void setDataWritesThrough()
    {
        Notes notes;
        QVERIFY(notes.setData(1, 1, QStringLiteral("zwei'")));
        QCOMPARE(rows(QStringLiteral("select name from notes where id = 2")), QStringList{"zwei'"});
        QCOMPARE(notes.index(1, 1).data().toString(), QStringLiteral("zwei'"));
    }

    void dumpEmptiesWholeTable()
    {
        Notes notes;
        notes.setRelationFilter(tagRef(3));
        QCOMPARE(notes.rowCount(), 2);
        // dump deletes every row in the table, not only those the filter shows.
        notes.dump();
        QCOMPARE(notes.rowCount(), 0);
        QCOMPARE(rows(QStringLiteral("select count(*) from notes")), QStringList{"0"});
    }

    void emptyInsertStatement()
    {
        OpenNotes notes;
        notes.lastInsertId = 17;
        QSqlRecord nothing;
        nothing.append(field(QStringLiteral("name"), QStringLiteral("x")));
        // The only field is not generated, so the insert has no column to write: it fails with a
        // statement error and lastInsertId keeps 17.
        nothing.setGenerated(0, false);
        QVERIFY(!notes.insertRowIntoTable(nothing));
        QCOMPARE(notes.lastError().text(), QStringLiteral("No Fields to update"));
        QCOMPARE(notes.lastError().type(), QSqlError::StatementError);
        QCOMPARE(notes.lastInsertId, 17);
    }

    // SQLite models hand out 256 rows at a time.
    void manyRows()
    {
        exec(QStringLiteral("delete from notes"));
        // 300 rows exceed one 256-row batch.
        QSqlDatabase::database().transaction();
        for (int id = 1; id <= 300; ++id)
            exec(QStringLiteral("insert into notes values (%1, 'n%1', NULL)").arg(id));
        QSqlDatabase::database().commit();

        Notes notes;
        // objects() reads past the first batch, so all 300 references come back.
        const QList<Zeta::RelationalObjectRef> refs = notes.objects();
        QCOMPARE(refs.size(), 300);
        QCOMPARE(refs.last().id, 300);
        QVERIFY(refs.last().isValid());

        Notes sorted;
        sorted.setSort(1, Qt::AscendingOrder);
        sorted.select();
        // "n12" sorts before "n1..." rows such as "n120"; the ids match exactly.
        QCOMPARE(sorted.findObject(tagRef(1)).siblingAtColumn(1).data().toString(), QStringLiteral("n1"));
        QCOMPARE(sorted.findObject(tagRef(12)).siblingAtColumn(1).data().toString(), QStringLiteral("n12"));
        QCOMPARE(sorted.findObject(tagRef(299)).siblingAtColumn(1).data().toString(), QStringLiteral("n299"));
        QVERIFY(!sorted.findObject(tagRef(301)).isValid());

        // Removing while rows are still unread.
        Notes unread;
        // Only the first batch is read, yet remove(0) still deletes id 1 and the next row moves
        // up.
        QVERIFY(unread.canFetchMore());
        unread.remove(0);
        QCOMPARE(rows(QStringLiteral("select count(*) from notes")), QStringList{"299"});
        QCOMPARE(rows(QStringLiteral("select count(*) from notes where id = 1")), QStringList{"0"});
        QCOMPARE(unread.index(0, 1).data().toString(), QStringLiteral("n2"));
    }
};

QUILLARY_TEST_MAIN(TestRelationalCollection)
#include "tst_relationalcollection.moc"
