/*
 * Checks the tags schema script embedded as a Qt resource and the database it builds. The slots
 * run in declaration order and share one database: createsTablesAndIndex needs a sandbox with no
 * database file yet, the unique-index test leaves one tags_items row, and secondRunKeepsData
 * expects that row and its own tag to survive a second open. TagTest::sqlite3 output is compared
 * as rows joined by newlines, with columns split by '|'.
 */
#include "sqlitefile.h"

#include <QFile>

// The compiled-in tags schema and the tables it creates.
class TestTagSchema : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void scriptIsCompiledIn()
    {
        // Registered when the library was loaded, before any call into it.
        QFile script(QStringLiteral(":/scripts/tags.sql"));
        QVERIFY(script.open(QIODevice::ReadOnly));
        const QByteArray expected =
            "# Tags\n"
            "create table if not exists tags (id INTEGER PRIMARY KEY, name STRING);\n"
            "\n"
            "# Tag assignment\n"
            "create table if not exists tags_items (id INTEGER PRIMARY KEY, tag_id INTEGER, item_id INTEGER, "
            "item_table STRING);\n"
            "\n"
            "# Make tags on each item unique\n"
            "create unique index if not exists unique_item_tags on tags_items (tag_id, item_id, item_table);\n";
        // Pins the length of the expected literal itself, so any edit to the text above must also
        // update this count.
        QCOMPARE(expected.size(), 341);
        QCOMPARE(script.readAll(), expected);
    }

    void createsTablesAndIndex()
    {
        QVERIFY(!QFile::exists(TagTest::databasePath()));
        TagTest::openDatabase();
        QVERIFY(QFile::exists(TagTest::databasePath()));
        QCOMPARE(TagTest::sqlite3(QStringLiteral("select type, name, tbl_name from sqlite_master order by name")),
                 QStringLiteral("table|tags|tags\n"
                                "table|tags_items|tags_items\n"
                                "index|unique_item_tags|tags_items"));
        // Declared types are kept as written.
        QCOMPARE(TagTest::sqlite3(QStringLiteral("select name, type, pk from pragma_table_info('tags')")),
                 QStringLiteral("id|INTEGER|1\nname|STRING|0"));
        QCOMPARE(TagTest::sqlite3(QStringLiteral("select name, type, pk from pragma_table_info('tags_items')")),
                 QStringLiteral("id|INTEGER|1\ntag_id|INTEGER|0\nitem_id|INTEGER|0\nitem_table|STRING|0"));
        QCOMPARE(TagTest::sqlite3(QStringLiteral("select \"unique\", name from pragma_index_list('tags_items')")),
                 QStringLiteral("1|unique_item_tags"));
        QCOMPARE(TagTest::sqlite3(QStringLiteral("select name from pragma_index_info('unique_item_tags')")),
                 QStringLiteral("tag_id\nitem_id\nitem_table"));
    }

    void uniqueIndexRefusesRepeatedAssignment()
    {
        // The second insert hits the unique index on (tag_id, item_id, item_table) and is ignored,
        // so the count stays 1; a plain insert would fail instead.
        QCOMPARE(TagTest::sqlite3(QStringLiteral("insert into tags_items values (NULL, 1, 2, 'books'); "
                                                 "insert or ignore into tags_items values (NULL, 1, 2, 'books'); "
                                                 "select count(*) from tags_items")),
                 QStringLiteral("1"));
    }

    void secondRunKeepsData()
    {
        QVERIFY(TagTest::exec(QStringLiteral("insert into tags values (4, 'kept')")));
        // Reopening runs the script again; the if-not-exists clauses must leave both rows in place
        // and add no second copy of any table or index, hence three entries in sqlite_master.
        TagTest::openDatabase();
        QCOMPARE(TagTest::sqlite3(QStringLiteral("select id, name from tags")), QStringLiteral("4|kept"));
        QCOMPARE(TagTest::sqlite3(QStringLiteral("select tag_id, item_id, item_table from tags_items")),
                 QStringLiteral("1|2|books"));
        QCOMPARE(TagTest::sqlite3(QStringLiteral("select count(*) from sqlite_master")), QStringLiteral("3"));
    }
};

QUILLARY_TEST_GUILESS_MAIN(TestTagSchema)
#include "tst_tagschema.moc"
