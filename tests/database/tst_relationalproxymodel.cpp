/*
 * Checks the relational proxy model over a Notes source, reseeded before every test with five
 * notes and two tags. The proxy must mirror the source's rows, columns, data, flags and headers. A
 * QSqlRelation set on a column must replace that column's values with a looked-up field, and names
 * the database does not know must show nothing. removeRows must delete from the table, and the
 * proxy must reset when its source changes. QAbstractItemModelTester watches several tests for
 * breaches of the model contract, and sqlite3 reads the file to confirm deletions.
 */
#include "database/database.h"
#include "database/relationalproxymodel.h"
#include "databasetest.h"
#include "testsandbox.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

using namespace DatabaseTest;

class TestRelationalProxyModel : public QObject
{
    Q_OBJECT

private:
    QString m_path;

private slots:
    void initTestCase()
    {
        m_path = initDatabase(QStringLiteral("proxy.sqlite3"));
        QVERIFY(!m_path.isEmpty());
    }

    void init()
    {
        QSqlQuery query(QSqlDatabase::database());
        QVERIFY(query.exec(QStringLiteral("delete from notes")));
        QVERIFY(query.exec(QStringLiteral("delete from tags")));
        // The doubled apostrophe stores O'Hara.
        QVERIFY(query.exec(QStringLiteral("insert into tags values (7, 'seven'), (8, 'O''Hara')")));
        // Tag ids cover found tags (7, 8), a dangling one (99) and NULL, which showsRelatedValues
        // relies on.
        QVERIFY(query.exec(QStringLiteral("insert into notes values (1, 'a', 7), (2, 'b', 8), (3, 'c', 99), (4, 'd', NULL), (5, 'e', 7)")));
    }

    void metaObject()
    {
        const QMetaObject &meta = Zeta::RelationalProxyModel::staticMetaObject;
        // The proxy adds exactly one method of its own beyond its base classes: the public
        // invalidate slot.
        QCOMPARE(meta.methodCount() - meta.methodOffset(), 1);
        QCOMPARE(meta.method(meta.methodOffset()).methodSignature(), QByteArray("invalidate()"));
        QCOMPARE(meta.method(meta.methodOffset()).access(), QMetaMethod::Public);
    }

    void passesSourceThrough()
    {
        Notes notes;
        Zeta::RelationalProxyModel proxy;
        proxy.setSourceModel(&notes);
        QAbstractItemModelTester tester(&proxy);
        QCOMPARE(proxy.rowCount(), 5);
        QCOMPARE(proxy.columnCount(), 3);
        for (int row = 0; row < proxy.rowCount(); ++row) {
            for (int column = 0; column < proxy.columnCount(); ++column) {
                QCOMPARE(proxy.index(row, column).data(), notes.index(row, column).data());
                QCOMPARE(proxy.flags(proxy.index(row, column)), notes.flags(notes.index(row, column)));
            }
        }
        // Headers are the column names with the first letter capitalised.
        QCOMPARE(proxy.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Name"));
        QCOMPARE(proxy.headerData(2, Qt::Horizontal).toString(), QStringLiteral("Tag_id"));
        QCOMPARE(proxy.headerData(0, Qt::Vertical), notes.headerData(0, Qt::Vertical));
        QCOMPARE(proxy.mapToSource(proxy.index(2, 1)), notes.index(2, 1));
        QCOMPARE(proxy.mapFromSource(notes.index(2, 1)), proxy.index(2, 1));
        QVERIFY(!proxy.mapToSource(QModelIndex()).isValid());
        QVERIFY(!proxy.parent(proxy.index(1, 1)).isValid());
    }

    void showsRelatedValues()
    {
        Notes notes;
        Zeta::RelationalProxyModel proxy;
        proxy.setSourceModel(&notes);
        // Column 2 shows tags.name looked up by id: 99 and NULL give no value, EditRole still
        // gives the raw 7, and the header becomes Name.
        proxy.relations.insert(2, QSqlRelation(QStringLiteral("tags"), QStringLiteral("id"), QStringLiteral("name")));
        QCOMPARE(proxy.index(0, 2).data().toString(), QStringLiteral("seven"));
        QCOMPARE(proxy.index(1, 2).data().toString(), QStringLiteral("O'Hara"));
        QVERIFY(!proxy.index(2, 2).data().isValid());
        QVERIFY(!proxy.index(3, 2).data().isValid());
        QCOMPARE(proxy.index(0, 2).data(Qt::EditRole).toInt(), 7);
        QCOMPARE(proxy.headerData(2, Qt::Horizontal).toString(), QStringLiteral("Name"));
    }

    void unknownRelationNamesShowNothing_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("shown");
        QTest::newRow("table") << "nosuch" << "id" << "name";
        QTest::newRow("table with statement") << "tags\"; drop table notes; --" << "id" << "name";
        QTest::newRow("key") << "tags" << "nosuch" << "name";
        QTest::newRow("key as text") << "tags" << "\"id\" or 1" << "name";
        QTest::newRow("shown") << "tags" << "id" << "nosuch";
    }

    void unknownRelationNamesShowNothing()
    {
        QFETCH(QString, table);
        QFETCH(QString, key);
        QFETCH(QString, shown);
        Notes notes;
        Zeta::RelationalProxyModel proxy;
        proxy.setSourceModel(&notes);
        proxy.relations.insert(2, QSqlRelation(table, key, shown));
        // The lookup yields an invalid value, and the notes count shows no statement ran against
        // the table.
        QVERIFY(!proxy.index(0, 2).data().isValid());
        QCOMPARE(sqlite3(m_path, QStringLiteral("select count(*) from notes")), QStringList{"5"});
    }

    void removeRowsRemovesThoseShown()
    {
        Notes notes;
        Zeta::RelationalProxyModel proxy;
        proxy.setSourceModel(&notes);
        QAbstractItemModelTester tester(&proxy);
        // Rows 2 and 3 (c and d) leave the table as well as the view, so e becomes the third row.
        QVERIFY(proxy.removeRows(2, 2));
        QCOMPARE(sqlite3(m_path, QStringLiteral("select name from notes order by id")), (QStringList{"a", "b", "e"}));
        QCOMPARE(proxy.rowCount(), 3);
        QCOMPARE(proxy.index(2, 1).data().toString(), QStringLiteral("e"));
    }

    void followsSourceChanges()
    {
        Notes notes;
        notes.requiresRelationFilter = false;
        Zeta::RelationalProxyModel proxy;
        proxy.setSourceModel(&notes);
        QAbstractItemModelTester tester(&proxy);
        QSignalSpy resets(&proxy, &QAbstractItemModel::modelReset);
        // Appending to the source resets the proxy, which then shows six rows ending with new
        // note.
        notes.appendNew();
        QVERIFY(resets.count() > 0);
        QCOMPARE(proxy.rowCount(), 6);
        QCOMPARE(proxy.index(5, 1).data().toString(), QStringLiteral("new note"));

        // A new source: the old one no longer resets the proxy.
        Notes other;
        // Switching source drops the old connection, so appending to the former source no longer
        // resets the proxy.
        proxy.setSourceModel(&other);
        resets.clear();
        notes.appendNew();
        QCOMPARE(resets.count(), 0);
        QCOMPARE(proxy.rowCount(), other.rowCount());
    }
};

QUILLARY_TEST_MAIN(TestRelationalProxyModel)
#include "tst_relationalproxymodel.moc"
