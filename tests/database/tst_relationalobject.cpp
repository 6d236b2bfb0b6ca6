/*
 * Exercises the relational object layer against a scratch SQLite file. Notes and tags are saved,
 * loaded, copied, removed and linked, and each outcome is checked both through the object API and
 * by reading the file back with the sqlite3 helper. initTestCase builds the file once with an
 * extra links table, a trigger that aborts deleting a note named locked, and a view over links.
 * init then empties the tables before every test, so each test starts with no rows. Errors are
 * checked by thrown type, either caught as a pointer or through the throws helper.
 */
#include "database/database.h"
#include "database/errorfindingrelated.h"
#include "database/errorremovingrecord.h"
#include "database/errorremovingrelated.h"
#include "database/missingdatabasetable.h"
#include "database/relationalcollectionref.h"
#include "database/relationalobjectref.h"
#include "database/sqlqueryerror.h"
#include "databasetest.h"
#include "testsandbox.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <memory>

using namespace DatabaseTest;

namespace {

// A note stored in a table of another name.
class ElsewhereNote : public Note
{
public:
    explicit ElsewhereNote(const QString &table)
        : m_table(table)
    {
    }
    // Tests use this override to point an otherwise normal note at a table that does not exist
    // (nosuch) or at an upper-case spelling of notes.
    QString table() const override { return m_table; }

private:
    QString m_table;
};

} // namespace

// QTest runs the private slots in declaration order; all of them share the default connection and
// the file at m_path.
class TestRelationalObject : public QObject
{
    Q_OBJECT

private:
    // Path of the SQLite file made in initTestCase, read back by rows() to see what was actually
    // written.
    QString m_path;

    // Each result row comes back as one string with columns joined by '|' and NULL written as
    // NULL, as the expected values below show.
    QStringList rows(const QString &statement) { return sqlite3(m_path, statement); }

private slots:
    void initTestCase()
    {
        // The extra schema is newline-separated statements: links pairs note_id with tag_id,
        // keep_locked makes deleting a note named locked abort, and note_links is a view, which
        // cannot be deleted from.
        m_path = initDatabase(QStringLiteral("objects.sqlite3"), "create table links (id INTEGER PRIMARY KEY, note_id INTEGER, tag_id INTEGER)\n"
                              "create trigger keep_locked before delete on notes when old.name = 'locked' "
                              "begin select raise(abort, 'locked note'); end\n"
                              "create view note_links as select note_id from links\n");
        // An empty path means the file could not be set up, and every later test would fail
        // against it.
        QVERIFY(!m_path.isEmpty());
    }

    void init()
    {
        QSqlQuery query(QSqlDatabase::database());
        // Renaming every note first disarms keep_locked, otherwise the locked note left by
        // failedRemoveKeepsDependencies would make the delete below abort.
        QVERIFY(query.exec(QStringLiteral("update notes set name = 'unlocked'")));
        QVERIFY(query.exec(QStringLiteral("delete from notes")));
        QVERIFY(query.exec(QStringLiteral("delete from tags")));
        QVERIFY(query.exec(QStringLiteral("delete from links")));
    }

    void saveInsertsThenUpdatesOwnRow()
    {
        // A second row makes sure the later update touches only this note's id and not every row.
        Note other;
        other.name = QStringLiteral("other");
        QVERIFY(other.save());

        Note note;
        // An id of -1 marks an object that has no row yet.
        QCOMPARE(note.id, -1);
        QVERIFY(!note.existsInDatabase());
        note.name = QStringLiteral("O'Hara");
        QVERIFY(note.save());
        QVERIFY(note.id != -1);
        QVERIFY(note.id != other.id);
        QVERIFY(note.existsInDatabase());
        // The apostrophe is stored as typed, and the unset tag_id is stored as NULL.
        QCOMPARE(rows(QStringLiteral("select name, tag_id from notes where id = %1").arg(note.id)),
                 QStringList{"O'Hara|NULL"});

        // Statement text inside a value must be stored verbatim; the last check confirms the tags
        // table still exists.
        note.name = QStringLiteral("x'); drop table tags; --");
        note.tag_id = 7;
        const int id = note.id;
        // A second save updates in place: the id stays the same and no row is added.
        QVERIFY(note.save());
        QCOMPARE(note.id, id);
        QCOMPARE(rows(QStringLiteral("select id, name, tag_id from notes order by id")),
                 (QStringList{QStringLiteral("%1|other|NULL").arg(other.id),
                              QStringLiteral("%1|x'); drop table tags; --|7").arg(id)}));
        QCOMPARE(rows(QStringLiteral("select count(*) from sqlite_master where name = 'tags'")), QStringList{"1"});
    }

    void referencePropertiesReadBack()
    {
        Note note;
        note.name = QStringLiteral("n");
        note.tag_id = 7;
        note.save();
        Note loaded;
        loaded.load(note.id);
        QCOMPARE(loaded.tag_id, 7);
        QCOMPARE(loaded.name, QStringLiteral("n"));

        // Setting tag_id to -1 writes NULL, and loading NULL gives back -1, overwriting the 3 set
        // just before.
        note.tag_id = -1;
        note.save();
        QCOMPARE(rows(QStringLiteral("select tag_id is null from notes")), QStringList{"1"});
        loaded.tag_id = 3;
        loaded.load(note.id);
        QCOMPARE(loaded.tag_id, -1);
    }

    void rowGoneMeansNotStored()
    {
        Note note;
        note.name = QStringLiteral("n");
        note.save();
        // The row is deleted without the object knowing; its id stays set, yet existsInDatabase
        // reports false, so the check consults the table.
        QSqlQuery(QSqlDatabase::database()).exec(QStringLiteral("delete from notes"));
        QVERIFY(!note.existsInDatabase());
        // record() for a row that is gone yields a null id.
        QVERIFY(note.record(QStringList()).isNull(QStringLiteral("id")));
        // Saving again inserts a fresh row, leaving a count of 1.
        QVERIFY(note.save());
        QCOMPARE(rows(QStringLiteral("select count(*) from notes")), QStringList{"1"});
    }

    void missingTable()
    {
        ElsewhereNote note(QStringLiteral("nosuch"));
        note.name = QStringLiteral("n");
        // save reports the missing table by throwing a heap pointer; unique_ptr takes ownership so
        // the error is freed when the test ends.
        std::unique_ptr<Zeta::MissingDatabaseTable> error;
        try {
            note.save();
        } catch (Zeta::MissingDatabaseTable *e) {
            error.reset(e);
        }
        QVERIFY(error);
        QCOMPARE(error->table, QStringLiteral("nosuch"));
        // With no table there are no columns, so blankRecord is empty.
        QVERIFY(note.blankRecord().isEmpty());
        // Table lookup ignores case: NOTES finds notes.
        QVERIFY(ElsewhereNote(QStringLiteral("NOTES")).tableExists());
        QVERIFY(!note.tableExists());
    }

    void tableSql()
    {
        Tag tag;
        // The expected statements are compared as exact strings, so spacing and case matter.
        QCOMPARE(tag.tableSql(), QStringLiteral("CREATE TABLE tags (id INTEGER PRIMARY KEY, name TEXT NOT NULL)"));
        Note note;
        QCOMPARE(note.tableSql(), QStringLiteral("CREATE TABLE notes (id INTEGER PRIMARY KEY, name TEXT NOT NULL)"));
    }

    void remove()
    {
        Note unsaved;
        // Removing an unsaved object throws nothing, keeps id -1 and counts no dependencies.
        unsaved.remove(Zeta::RemoveRecordOnly);
        QCOMPARE(unsaved.id, -1);
        QCOMPARE(unsaved.dependenciesRemoved, 0);

        Note note;
        note.name = QStringLiteral("n");
        note.save();
        Note kept;
        kept.name = QStringLiteral("kept");
        kept.save();
        // RemoveWithDependencies counts one dependency here, and resets id to -1 while keeping the
        // other fields; only kept stays in the table.
        note.remove(Zeta::RemoveWithDependencies);
        QCOMPARE(note.dependenciesRemoved, 1);
        QCOMPARE(note.id, -1);
        QCOMPARE(note.name, QStringLiteral("n"));
        QCOMPARE(rows(QStringLiteral("select name from notes")), QStringList{"kept"});

        // A method value outside the named ones still deletes the row but removes no dependencies.
        kept.remove(Zeta::RemoveMethod(7));
        QCOMPARE(kept.dependenciesRemoved, 0);
        QCOMPARE(rows(QStringLiteral("select count(*) from notes")), QStringList{"0"});

        // After removal the same object can be saved again as a new row.
        QVERIFY(note.save());
        QVERIFY(note.id != -1);

        ElsewhereNote nowhere(QStringLiteral("nosuch"));
        // Called with no argument, remove on a missing table throws ErrorRemovingRecord.
        QVERIFY(throws<Zeta::ErrorRemovingRecord>([&] { nowhere.remove(); }));
    }

    // A row that cannot be deleted keeps its dependencies.
    void failedRemoveKeepsDependencies()
    {
        // Both notes get links rows below; only the one named locked is blocked by the trigger.
        LinkedNote locked;
        locked.name = QStringLiteral("locked");
        locked.save();
        LinkedNote other;
        other.name = QStringLiteral("other");
        other.save();
        QSqlQuery query(QSqlDatabase::database());
        QVERIFY(query.exec(QStringLiteral("insert into links (note_id) values (%1), (%1), (%2)").arg(locked.id).arg(other.id)));

        const int id = locked.id;
        // The trigger aborts the delete. The error is thrown, dependenciesRemoved reads 1 and the
        // id is kept. Both of locked's links rows remain, so the link deletion was undone along
        // with it.
        QVERIFY(throws<Zeta::ErrorRemovingRecord>([&] { locked.remove(Zeta::RemoveWithDependencies); }));
        QCOMPARE(locked.dependenciesRemoved, 1);
        QCOMPARE(locked.id, id);
        QCOMPARE(rows(QStringLiteral("select count(*) from links where note_id = %1").arg(id)), QStringList{"2"});
        QCOMPARE(rows(QStringLiteral("select count(*) from notes")), QStringList{"2"});

        // The other note's single link and its row go, leaving only locked's two links.
        other.remove(Zeta::RemoveWithDependencies);
        QCOMPARE(rows(QStringLiteral("select note_id from links")), (QStringList{QString::number(id), QString::number(id)}));
        QCOMPARE(rows(QStringLiteral("select name from notes")), QStringList{"locked"});

        // Inside a transaction of the caller the removal is the caller's to keep.
        LinkedNote third;
        third.name = QStringLiteral("third");
        third.save();
        // Inside a transaction the caller opened, remove does not commit on its own, so the
        // rollback brings third back.
        QVERIFY(QSqlDatabase::database().transaction());
        third.remove(Zeta::RemoveWithDependencies);
        QVERIFY(QSqlDatabase::database().rollback());
        QCOMPARE(rows(QStringLiteral("select count(*) from notes where name = 'third'")), QStringList{"1"});
    }

    void loadAndCopy()
    {
        Note note;
        note.name = QStringLiteral("unchanged");
        note.tag_id = 4;
        // Loading an id with no row leaves every field as it was, including id -1.
        note.load(12345);
        QCOMPARE(note.name, QStringLiteral("unchanged"));
        QCOMPARE(note.tag_id, 4);
        QCOMPARE(note.id, -1);

        Tag tag;
        tag.name = QStringLiteral("tag name");
        tag.id = 9;
        tag.setObjectName(QStringLiteral("tagobject"));
        // copy takes name, id and objectName from the tag; tag_id keeps 4.
        note.copy(&tag);
        QCOMPARE(note.name, QStringLiteral("tag name"));
        QCOMPARE(note.id, 9);
        QCOMPARE(note.tag_id, 4);
        QCOMPARE(note.objectName(), QStringLiteral("tagobject"));

        // setDefaults resets id and tag_id to -1 but leaves name alone.
        note.setDefaults();
        QCOMPARE(note.id, -1);
        QCOMPARE(note.tag_id, -1);
        QCOMPARE(note.name, QStringLiteral("tag name"));
    }

    void relations()
    {
        Tag tag;
        tag.name = QStringLiteral("t");
        tag.save();
        Note a, b, c;
        a.name = b.name = c.name = QStringLiteral("n");
        // setRelations with a tag reference fills the note's tag_id with the tag's id.
        a.setRelations({Zeta::RelationalObjectRef(&tag)});
        b.setRelations({Zeta::RelationalObjectRef(&tag)});
        QCOMPARE(a.tag_id, tag.id);
        a.save();
        b.save();
        c.save();
        Tag other;
        // A tag given a note reference gets no id from it; its id stays -1.
        other.setRelations({Zeta::RelationalObjectRef(&a)});
        QCOMPARE(other.id, -1);

        // Without a link table: the notes that point to the tag.
        const QList<Zeta::RelationalObjectRef> notes = tag.manyRelated(Zeta::RelationalObjectRef(&c));
        // a and b point to the tag and c does not, so two refs come back, a first, both for table
        // notes and valid.
        QCOMPARE(notes.size(), 2);
        QCOMPARE(notes.at(0).id, a.id);
        QCOMPARE(notes.at(1).table, QStringLiteral("notes"));
        QVERIFY(notes.at(1).isValid());

        // With a link table: the tags that the links pair with the note.
        QSqlQuery query(QSqlDatabase::database());
        QVERIFY(query.exec(QStringLiteral("insert into links (note_id, tag_id) values (%1, %2)").arg(c.id).arg(tag.id)));
        // With links as the link table, the single row pairing c with the tag yields exactly that
        // tag; an unknown link table gives an empty list instead of throwing.
        const QList<Zeta::RelationalObjectRef> tags = c.manyRelated(Zeta::RelationalObjectRef(&tag), QStringLiteral("links"));
        QCOMPARE(tags.size(), 1);
        QCOMPARE(tags.first(), Zeta::RelationalObjectRef(&tag));
        QVERIFY(c.manyRelated(Zeta::RelationalObjectRef(&tag), QStringLiteral("nosuch")).isEmpty());

        // c has a links row, seen both in links and through the note_links view; deleting through
        // the view throws ErrorRemovingRelated.
        QVERIFY(c.hasRelated(QStringLiteral("links")));
        QVERIFY(c.hasRelated(QStringLiteral("note_links")));
        QVERIFY(throws<Zeta::ErrorRemovingRelated>([&] { c.deleteRelated(QStringLiteral("note_links")); }));
        QVERIFY(!a.hasRelated(QStringLiteral("links")));
        QVERIFY(tag.hasRelated(&a));
        // a has no links rows, so 0 rows are deleted.
        QCOMPARE(a.deleteRelated(QStringLiteral("links")), 0);
        // Given a note, the tag deletes the notes pointing at it: a and b, 2 rows, leaving only c.
        QCOMPARE(tag.deleteRelated(&a), 2);
        QCOMPARE(rows(QStringLiteral("select count(*) from notes")), QStringList{"1"});
        // Upper-case table and field names are accepted, and c's one link row is deleted.
        QCOMPARE(c.deleteRelated(QStringLiteral("LINKS"), QStringLiteral("NOTE_ID")), 1);

        // findById keeps the ids in the order given, {3, 1}, and records the tag as the owning
        // reference.
        const Zeta::RelationalCollectionRef found = tag.findById({3, 1});
        QCOMPARE(found.ids, (QList<int>{3, 1}));
        QCOMPARE(found.objectRef.table, QStringLiteral("tags"));
        QCOMPARE(found.objectRef.id, tag.id);
    }

    // Hand-written statements accept only the database's own names.
    void relatedNamesAreChecked_data()
    {
        // Each row names something that is not a real table or column; field is empty for the
        // table-only cases.
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("field");
        QTest::newRow("unknown column") << "notes" << "nosuch";
        QTest::newRow("column with statement") << "notes" << "id or 1=1";
        QTest::newRow("quoted column") << "notes" << "\"nosuch\"";
        QTest::newRow("unknown table") << "nosuch" << "";
        QTest::newRow("table with statement") << "notes; drop table tags" << "";
        QTest::newRow("empty table") << "" << "";
    }

    void relatedNamesAreChecked()
    {
        QFETCH(QString, table);
        QFETCH(QString, field);
        Tag tag;
        tag.name = QStringLiteral("t");
        tag.save();
        Note note;
        note.name = QStringLiteral("n");
        note.save();
        // Both calls must reject the names by throwing; the counts below show that no notes were
        // deleted and that tags still exists.
        QVERIFY(throws<Zeta::ErrorRemovingRelated>([&] { tag.deleteRelated(table, field); }));
        QVERIFY(throws<Zeta::ErrorFindingRelated>([&] { tag.hasRelated(table, field); }));
        QCOMPARE(rows(QStringLiteral("select count(*) from notes")), QStringList{"1"});
        QCOMPARE(rows(QStringLiteral("select count(*) from sqlite_master where name = 'tags'")), QStringList{"1"});
    }

    void references()
    {
        // Default references compare equal, have id -1 and are invalid, as is one built from a
        // null object.
        QCOMPARE(Zeta::RelationalObjectRef(), Zeta::RelationalObjectRef());
        QCOMPARE(Zeta::RelationalObjectRef().id, -1);
        QVERIFY(!Zeta::RelationalObjectRef().isValid());
        QVERIFY(!Zeta::RelationalObjectRef(static_cast<Zeta::RelationalObject *>(nullptr)).isValid());

        Note note;
        note.name = QStringLiteral("n");
        // A reference to an unsaved object takes its id -1 and is invalid.
        const Zeta::RelationalObjectRef unsaved(&note);
        QCOMPARE(unsaved.id, -1);
        QVERIFY(!unsaved.isValid());
        note.save();

        const Zeta::RelationalObjectRef ref(&note);
        QVERIFY(ref.isValid());
        QCOMPARE(ref.fieldName, QStringLiteral("note"));
        const Zeta::RelationalObjectRef missing(QStringLiteral("notes"), QStringLiteral("note"), note.id + 100);
        // A reference to an id with no row, here note.id + 100, is not valid.
        QVERIFY(!missing.isValid());
        Zeta::RelationalObjectRef invalidCopy = ref;
        // Equality ignores the valid flag: the copy with valid cleared still equals ref, while a
        // different id does not.
        invalidCopy.valid = false;
        QVERIFY(invalidCopy == ref);
        QVERIFY(missing != ref);

        QCOMPARE(ref.record().value(QStringLiteral("name")).toString(), QStringLiteral("n"));
        // After removal the record is empty and exists() is false, yet isValid keeps the value it
        // had when built.
        note.remove();
        QVERIFY(ref.record().isEmpty());
        QVERIFY(ref.isValid());
        QVERIFY(!ref.exists());

        // An unknown or empty table name makes construction throw SqlQueryError.
        QVERIFY(throws<Zeta::SqlQueryError>([] { Zeta::RelationalObjectRef(QStringLiteral("nosuch"), QStringLiteral("x"), 1); }));
        QVERIFY(throws<Zeta::SqlQueryError>([] { Zeta::RelationalObjectRef(QString(), QString(), 1); }));
    }

    void idLists()
    {
        Note note;
        Tag tag;
        Zeta::RelationalCollectionRef empty;
        // A collection with no owner reference accepts nothing, so the note is not added.
        empty << &note;
        QVERIFY(empty.ids.isEmpty());
        QVERIFY(!empty.allowedObject(&note));

        Zeta::RelationalCollectionRef notes(Zeta::RelationalObjectRef(&note), {});
        // With a note reference as owner, notes are appended and the tag is refused, leaving two
        // -1 ids.
        notes << &note << &tag << &note;
        QCOMPARE(notes.ids, (QList<int>{-1, -1}));
        note.name = QStringLiteral("n");
        note.save();
        // Once saved, appending the same note adds its real id at the end.
        notes << &note;
        QCOMPARE(notes.ids.last(), note.id);
    }
};

QUILLARY_TEST_GUILESS_MAIN(TestRelationalObject)
#include "tst_relationalobject.moc"
