/*
 * Tests the Zeta statement helpers (findOne, selectQuery, deleteRecord(s), replaceStatement) and
 * the text helpers against a notes table that init resets to three rows with tag ids 7, NULL and
 * 7. Small builders turn names and values into the QSqlRecords these helpers take for column
 * lists, where clauses and whole rows. sqlError turns a thrown SqlQueryError pointer into its
 * message. The tests show that values are bound rather than written into the statement, that
 * unknown table or column names fail before anything runs, and that a batch delete is all or
 * nothing.
 */
#include "database/database.h"
#include "database/relationalobjectref.h"
#include "database/sqlqueryerror.h"
#include "database/statements.h"
#include "databasetest.h"
#include "testsandbox.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlField>
#include <QSqlQuery>
#include <QTest>

#include <functional>
#include <memory>

using namespace DatabaseTest;

namespace {

// Text-typed fields with names only and no values, used as the list of columns to read.
QSqlRecord fields(const QStringList &names)
{
    QSqlRecord record;
    for (const QString &name : names)
        record.append(QSqlField(name, QMetaType(QMetaType::QString)));
    return record;
}

// A one-field where record; an invalid value leaves the field null with text type, which
// selectQuery treats as a NULL test, e.g. where("tag_id", QVariant()) matches only id 2.
QSqlRecord where(const QString &name, const QVariant &value)
{
    QSqlRecord record;
    QSqlField field(name, value.isValid() ? value.metaType() : QMetaType(QMetaType::QString));
    if (value.isValid())
        field.setValue(value);
    record.append(field);
    return record;
}

// A complete notes row of id, name and tag_id; an invalid name or tagId leaves that field null.
QSqlRecord row(int id, const QVariant &name, const QVariant &tagId = QVariant())
{
    QSqlRecord record;
    QSqlField idField(QStringLiteral("id"), QMetaType(QMetaType::Int));
    idField.setValue(id);
    record.append(idField);
    QSqlField nameField(QStringLiteral("name"), QMetaType(QMetaType::QString));
    if (name.isValid())
        nameField.setValue(name);
    record.append(nameField);
    QSqlField tagField(QStringLiteral("tag_id"), QMetaType(QMetaType::Int));
    if (tagId.isValid())
        tagField.setValue(tagId);
    record.append(tagField);
    return record;
}

// The message of the SqlQueryError that the call throws; "" when it throws none.
QString sqlError(const std::function<void()> &call)
{
    try {
        call();
    } catch (Zeta::SqlQueryError *error) {
        // Errors are thrown as heap pointers; the unique_ptr deletes the error once its message
        // has been copied. Exceptions of any other type pass through.
        const std::unique_ptr<Zeta::SqlQueryError> owned(error);
        return QString::fromLatin1(error->what());
    }
    return QString();
}

} // namespace

class TestStatements : public QObject
{
    Q_OBJECT

private:
    QString m_path;

    // One "id|name|tag_id" line per row, ordered by id, with NULL written out for null values.
    QStringList notes() { return sqlite3(m_path, QStringLiteral("select id, name, tag_id from notes order by id")); }

private slots:
    void initTestCase()
    {
        m_path = initDatabase(QStringLiteral("statements.sqlite3"));
        QVERIFY(!m_path.isEmpty());
    }

    void init()
    {
        QSqlQuery query(QSqlDatabase::database());
        QVERIFY(query.exec(QStringLiteral("delete from notes")));
        // Rows are (1, one, 7), (2, two, NULL) and (3, three, 7).
        QVERIFY(query.exec(QStringLiteral("insert into notes values (1, 'one', 7), (2, 'two', NULL), (3, 'three', 7)")));
    }

    void findAndSelect()
    {
        // Only the requested columns come back, hence two fields.
        const QSqlRecord found = Zeta::findOne(QStringLiteral("notes"), fields({"id", "name"}), where("id", 2));
        QCOMPARE(found.count(), 2);
        QCOMPARE(found.value("name").toString(), QStringLiteral("two"));

        // No matching row gives an empty record with zero fields.
        QCOMPARE(Zeta::findOne(QStringLiteral("notes"), fields({"id"}), where("id", 99)).count(), 0);

        // Ids 1 and 3 carry tag 7; the check expects id 3 second.
        const QList<QSqlRecord> sevens = Zeta::selectQuery(QStringLiteral("notes"), fields({"id"}), where("tag_id", 7));
        QCOMPARE(sevens.size(), 2);
        QCOMPARE(sevens.at(1).value("id").toInt(), 3);

        // An empty where record reads every row; a null field tests for NULL.
        QCOMPARE(Zeta::selectQuery(QStringLiteral("notes"), fields({"id"}), QSqlRecord()).size(), 3);
        const QList<QSqlRecord> nulls = Zeta::selectQuery(QStringLiteral("notes"), fields({"id"}), where("tag_id", QVariant()));
        QCOMPARE(nulls.size(), 1);
        QCOMPARE(nulls.first().value("id").toInt(), 2);
        // A null text is a null too.
        QCOMPARE(Zeta::selectQuery(QStringLiteral("NOTES"), fields({"ID"}), where("tag_id", QString())).size(), 1);
    }

    void deletes()
    {
        Zeta::deleteRecord(QStringLiteral("notes"), where("id", 1));
        QCOMPARE(notes(), (QStringList{"2|two|NULL", "3|three|7"}));

        // A failure part-way deletes nothing, not even the rows before it.
        const QString message = sqlError([] {
            // The unknown column fails on the second record, and the deletion of id 2 from the
            // first record is undone with it.
            Zeta::deleteRecords(QStringLiteral("notes"), {where("id", 2), where("nosuch", 3), where("id", 3)});
        });
        QVERIFY(!message.isEmpty());
        QCOMPARE(notes(), (QStringList{"2|two|NULL", "3|three|7"}));
        // The same when the database itself refuses a row after others went.
        QSqlQuery query(QSqlDatabase::database());
        // The trigger aborts the deletion of id 3 after id 2 has already gone; the whole batch
        // must roll back and the trigger's text must reach the message.
        QVERIFY(query.exec(QStringLiteral("create trigger keep_three before delete on notes when old.id = 3 "
                                          "begin select raise(abort, 'three stays'); end")));
        QVERIFY(sqlError([] {
            Zeta::deleteRecords(QStringLiteral("notes"), {where("id", 2), where("id", 3)});
        }).contains(QStringLiteral("three stays")));
        QCOMPARE(notes(), (QStringList{"2|two|NULL", "3|three|7"}));
        QVERIFY(query.exec(QStringLiteral("drop trigger keep_three")));
        Zeta::deleteRecords(QStringLiteral("notes"), {where("id", 2)});
        QCOMPARE(notes(), QStringList{"3|three|7"});

        // An empty where record deletes every row.
        Zeta::deleteRecord(QStringLiteral("notes"), QSqlRecord());
        QCOMPARE(notes(), QStringList());
    }

    void valuesAreStoredAsGiven_data()
    {
        QTest::addColumn<QString>("name");
        // Each value looks like SQL syntax, a quote, a placeholder or a format marker, or ends in
        // blanks, and must be stored byte for byte.
        QTest::newRow("quote") << "O'Hara";
        QTest::newRow("statement") << "x'); drop table tags; --";
        QTest::newRow("double quotes") << "\"; delete from notes; --";
        QTest::newRow("placeholder") << "? :item_id %1 %2";
        QTest::newRow("trailing blanks") << "kept  ";
    }

    void valuesAreStoredAsGiven()
    {
        QFETCH(QString, name);
        // replaceStatement returns the id of the written row, here 10.
        QCOMPARE(Zeta::replaceStatement(QStringLiteral("notes"), row(10, name)), 10);
        QCOMPARE(sqlite3(m_path, QStringLiteral("select name from notes where id = 10")), QStringList{name});
        QCOMPARE(sqlite3(m_path, QStringLiteral("select count(*) from notes")), QStringList{"4"});
        // The tags table still exists, so no text inside a value ran as a statement.
        QCOMPARE(sqlite3(m_path, QStringLiteral("select count(*) from sqlite_master where name = 'tags'")), QStringList{"1"});
        // Finding and deleting by the same value must match it exactly, trailing blanks included.
        const QSqlRecord found = Zeta::findOne(QStringLiteral("notes"), fields({"id"}), where("name", name));
        QCOMPARE(found.value("id").toInt(), 10);
        Zeta::deleteRecord(QStringLiteral("notes"), where("name", name));
        QCOMPARE(sqlite3(m_path, QStringLiteral("select count(*) from notes")), QStringList{"3"});
    }

    // Names that are not the database's own are refused before anything runs:
    // with SQLite's rules a quoted unknown column would compare as a text and
    // match every row.
    void unknownNamesAreRefused_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("driverText");
        // driverText is how SQLite's own message begins after the "SQL Error " prefix.
        QTest::newRow("column") << "notes" << "nosuch" << "no such column: notes.nosuch";
        QTest::newRow("column as text") << "notes" << "name\" or \"1\"=\"1" << "no such column";
        QTest::newRow("table") << "nosuch" << "id" << "no such table: nosuch";
        QTest::newRow("table with statement") << "notes\" where 1=1; --" << "id" << "no such table";
        QTest::newRow("empty table") << "" << "id" << "no such table";
    }

    void unknownNamesAreRefused()
    {
        QFETCH(QString, table);
        QFETCH(QString, column);
        QFETCH(QString, driverText);
        // The error must name SQLite's complaint and the DELETE being run, and the row count shows
        // nothing was deleted.
        const QString message = sqlError([&] { Zeta::deleteRecord(table, where(column, QStringLiteral("nosuch"))); });
        QVERIFY2(message.startsWith(QStringLiteral("SQL Error ") + driverText), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral(", Executing query DELETE FROM")), qPrintable(message));
        // The value never stands in the statement.
        QVERIFY2(!message.contains(QStringLiteral("'nosuch'")), qPrintable(message));
        QCOMPARE(notes().size(), 3);

        QVERIFY(!sqlError([&] { Zeta::findOne(table, fields({"id"}), where(column, 1)); }).isEmpty());
        QVERIFY(!sqlError([&] { Zeta::selectQuery(table, fields({column}), QSqlRecord()); }).isEmpty());
        // replaceStatement reports failure by returning -1 instead of throwing.
        QCOMPARE(Zeta::replaceStatement(table, where(column, 5)), -1);
        QCOMPARE(notes().size(), 3);
    }

    void emptyFieldListFails()
    {
        // Reading with no columns at all raises an error.
        QVERIFY(!sqlError([] { Zeta::findOne(QStringLiteral("notes"), QSqlRecord(), QSqlRecord()); }).isEmpty());
    }

    void replaceExistingRow()
    {
        // Replacing id 2 overwrites both name and tag and returns 2.
        QCOMPARE(Zeta::replaceStatement(QStringLiteral("notes"), row(2, QStringLiteral("deux"), 7)), 2);
        QCOMPARE(notes(), (QStringList{"1|one|7", "2|deux|7", "3|three|7"}));
        QCOMPARE(Zeta::replaceStatement(QStringLiteral("nosuch"), row(2, QStringLiteral("x"))), -1);
    }

    void textHelpers()
    {
        // getIdField appends "_id"; for an empty ref that leaves just "_id".
        QCOMPARE(Zeta::getIdField(QStringLiteral("tag")), QStringLiteral("tag_id"));
        Note note;
        QCOMPARE(Zeta::getIdField(&note), QStringLiteral("note_id"));
        QCOMPARE(Zeta::getIdField(Zeta::RelationalObjectRef()), QStringLiteral("_id"));
        QVERIFY(Zeta::isRelatedProperty(QStringLiteral("tag_id")));
        QVERIFY(!Zeta::isRelatedProperty(QStringLiteral("id")));
        // The "_id" suffix is matched case-sensitively.
        QVERIFY(!Zeta::isRelatedProperty(QStringLiteral("tag_ID")));

        QSqlRecord record = where("id", 5);
        record.append(QSqlField(QStringLiteral("name"), QMetaType(QMetaType::QString)));
        // repr writes "name = value, " for every field, NULL for a null value, keeps the trailing
        // separator and leaves %1-style markers untouched.
        QCOMPARE(Zeta::repr(record), QStringLiteral("id = 5, name = NULL, "));
        QCOMPARE(Zeta::repr(QSqlRecord()), QString());
        QCOMPARE(Zeta::repr(where("name", QString())), QStringLiteral("name = NULL, "));
        QCOMPARE(Zeta::repr(where("name", QStringLiteral(""))), QStringLiteral("name = , "));
        QCOMPARE(Zeta::repr(where("name", QStringLiteral("%2 and %1"))), QStringLiteral("name = %2 and %1, "));
        QCOMPARE(Zeta::fieldNames(fields({"a", "b", "c"})), QStringList());
        // Text is quoted with inner quotes doubled and trailing blanks dropped, numbers stay bare,
        // and a null string or an invalid variant becomes NULL.
        QCOMPARE(Zeta::formatSqlValue(QStringLiteral("O'Hara  ")), QStringLiteral("'O''Hara'"));
        QCOMPARE(Zeta::formatSqlValue(42), QStringLiteral("42"));
        QCOMPARE(Zeta::formatSqlValue(QString()), QStringLiteral("NULL"));
        QCOMPARE(Zeta::formatSqlValue(QVariant()), QStringLiteral("NULL"));
    }

    void formatQuery()
    {
        QSqlQuery query(QSqlDatabase::database());
        QVERIFY(query.exec(QStringLiteral("select id, name from notes order by id")));
        QVERIFY(query.next());
        // The query already stands on row 1, and formatQuery returns the rows after it, each with
        // its columns joined by ", ". A second call finds the query exhausted.
        QCOMPARE(Zeta::formatQuery(query), (QStringList{"2, two", "3, three"}));
        QCOMPARE(Zeta::formatQuery(query), QStringList());
    }
};

QUILLARY_TEST_GUILESS_MAIN(TestStatements)
#include "tst_statements.moc"
