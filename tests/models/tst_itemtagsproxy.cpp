/*
 * Checks Zeta::ItemTagsProxy, which shows the whole tag collection of Zeta::Tags with a check
 * state per tag for the items in its public items list. Each function builds a fresh engine, a
 * proxy parented to it and a model tester; cleanup drops the tester, then the engine, which takes
 * the proxy with it. The check state is computed from the engine's assignments of a tag to the
 * listed items, and setting it tags or untags all of them, with the result read back through the
 * sqlite3 tool. Errors from a missing tags table are logged to a sandbox file instead of thrown,
 * and the collection's inserts, removals, renames and reloads must reach the proxy as matching
 * signals.
 */
#include "sqlitefile.h"

#include "models/itemtagsproxy.h"
#include "std/logger.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>

#include <memory>

using TagTest::book;
using TagTest::song;
using TagTest::sqlite3;

// The check-box view of the tag collection over a set of items.
class TestItemTagsProxy : public QObject
{
    Q_OBJECT

    std::unique_ptr<Zeta::Tags> tags;
    // Not owned here: the engine is its parent and deletes it.
    Zeta::ItemTagsProxy *proxy = nullptr;
    // Held so it can be destroyed before the engine and proxy it watches.
    std::unique_ptr<QAbstractItemModelTester> tester;

    // The check state of the name column, as an int to compare with Qt::CheckState values.
    int checkState(int row) const
    {
        return proxy->data(proxy->index(row, 1), Qt::CheckStateRole).toInt();
    }

    static QString logPath() { return QuillaryTest::Sandbox::path(QStringLiteral("itemtagsproxy.log")); }

    // Reads the whole log written by Logger; empty if the file cannot be opened.
    static QString logText()
    {
        QFile file(logPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        TagTest::openDatabase();
        // Logged SQL errors land in the sandbox file that logText reads.
        Logger::init(QFile::encodeName(logPath()).toStdString());
    }

    void init()
    {
        QVERIFY(TagTest::resetTables());
        // Serif is row 0 and Sans row 1, by id.
        QVERIFY(TagTest::exec(QStringLiteral("insert into tags values (1, 'Serif'), (2, 'Sans')")));
        tags = std::make_unique<Zeta::Tags>();
        proxy = new Zeta::ItemTagsProxy(tags.get());
        // Attached before any test step, so every signal the proxy sends is checked.
        tester = std::make_unique<QAbstractItemModelTester>(proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
    }

    void cleanup()
    {
        // The tester goes first, so it is never left watching the proxy that destroying the engine
        // deletes.
        tester.reset();
        tags.reset(); // owns the proxy
        proxy = nullptr;
    }

    void mirrorsTheCollection()
    {
        QCOMPARE(static_cast<QObject *>(proxy)->parent(), tags.get());
        QCOMPARE(proxy->sourceModel(), tags.get());
        // The item list starts empty.
        QVERIFY(proxy->items.isEmpty());
        QCOMPARE(proxy->rowCount(), 2);
        QCOMPARE(proxy->columnCount(), tags->columnCount());
        QCOMPARE(proxy->data(proxy->index(1, 1)).toString(), QStringLiteral("Sans"));
        // Rows and columns map one to one onto the collection.
        QCOMPARE(proxy->mapToSource(proxy->index(1, 1)), tags->index(1, 1));
        QCOMPARE(proxy->mapFromSource(tags->index(0, 1)), proxy->index(0, 1));
        QVERIFY(!proxy->mapToSource(QModelIndex()).isValid());
        QVERIFY(!proxy->index(2, 0).isValid());
        QVERIFY(!proxy->parent(proxy->index(0, 0)).isValid());
        // No check box flag is added: the flags are the collection's.
        QCOMPARE(proxy->flags(proxy->index(0, 1)), tags->flags(tags->index(0, 1)));
    }

    void noItemsShowUnchecked()
    {
        // With no items, every tag shows unchecked.
        QCOMPARE(checkState(0), int(Qt::Unchecked));
        QCOMPARE(checkState(1), int(Qt::Unchecked));
        QSignalSpy changed(proxy, &QAbstractItemModel::dataChanged);
        QSignalSpy added(tags.get(), &Zeta::Tags::tagAdded);
        const QModelIndex serif = proxy->index(0, 1);
        // Checking with no items tags nothing and returns false, yet the cell is still announced
        // as changed once.
        QVERIFY(!proxy->setData(serif, int(Qt::Checked), Qt::CheckStateRole));
        QCOMPARE(added.count(), 0);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex(), serif);
        QCOMPARE(sqlite3(QStringLiteral("select count(*) from tags_items")), QStringLiteral("0"));
        // An invalid index is refused without a signal.
        QVERIFY(!proxy->setData(QModelIndex(), int(Qt::Checked), Qt::CheckStateRole));
        QCOMPARE(changed.count(), 1);
    }

    void checkStates_data()
    {
        QTest::addColumn<QList<int>>("taggedBooks");
        QTest::addColumn<int>("expected");
        QTest::newRow("none") << QList<int>{} << int(Qt::Unchecked);
        // Any proper subset of the three books gives a partial state, whichever book it is.
        QTest::newRow("first only") << QList<int>{1} << int(Qt::PartiallyChecked);
        QTest::newRow("last only") << QList<int>{3} << int(Qt::PartiallyChecked);
        QTest::newRow("all") << QList<int>{1, 2, 3} << int(Qt::Checked);
    }

    void checkStates()
    {
        QFETCH(QList<int>, taggedBooks);
        QFETCH(int, expected);
        // Row 0 is Serif, the tag whose state is checked.
        const Zeta::RelationalObjectRef serif = tags->tagAt(tags->index(0, 0));
        for (int id : taggedBooks)
            tags->tag(book(id), serif);
        // Songs with the same ids carry it too: they are other items.
        tags->tag(song(2), serif);
        // Only these three books count; the tagged song 2 does not.
        proxy->items = {book(1), book(2), book(3)};
        QCOMPARE(checkState(0), expected);
        // The public checkState on a tag reference agrees with the data role.
        QCOMPARE(int(proxy->checkState(serif)), expected);
        // Sans carries no assignments, so it stays unchecked.
        QCOMPARE(checkState(1), int(Qt::Unchecked));
    }

    void settingToggles()
    {
        const Zeta::RelationalObjectRef serif = tags->tagAt(tags->index(0, 0));
        tags->tag(book(1), serif);
        proxy->items = {book(1), book(2)};
        const QModelIndex index = proxy->index(0, 1);
        // One of the two listed items carries the tag: partial.
        QCOMPARE(checkState(0), int(Qt::PartiallyChecked));

        QSignalSpy added(tags.get(), &Zeta::Tags::tagAdded);
        QSignalSpy removed(tags.get(), &Zeta::Tags::tagRemoved);
        QSignalSpy changed(proxy, &QAbstractItemModel::dataChanged);
        // Whatever value is given, a partial or full state clears the tag...
        QVERIFY(!proxy->setData(index, int(Qt::Checked), Qt::CheckStateRole));
        QCOMPARE(removed.count(), 1);
        QCOMPARE(checkState(0), int(Qt::Unchecked));
        QCOMPARE(sqlite3(QStringLiteral("select count(*) from tags_items")), QStringLiteral("0"));
        // ...and an empty state sets it on every item.
        QVERIFY(!proxy->setData(index, int(Qt::Unchecked), Qt::CheckStateRole));
        // One tagAdded per item, books 1 and 2, since the previous step left both bare.
        QCOMPARE(added.count(), 2);
        QCOMPARE(checkState(0), int(Qt::Checked));
        QCOMPARE(sqlite3(QStringLiteral("select item_id, item_table from tags_items order by item_id")),
                 QStringLiteral("1|books\n2|books"));
        // One dataChanged per setData call, though both returned false.
        QCOMPARE(changed.count(), 2);
    }

    void editRoleRenamesTag()
    {
        // The edit role goes straight to the collection, which stores the name; here setData
        // returns true.
        QVERIFY(proxy->setData(proxy->index(1, 1), QStringLiteral("Sans Serif"), Qt::EditRole));
        QCOMPARE(tags->data(tags->index(1, 1)).toString(), QStringLiteral("Sans Serif"));
        QCOMPARE(proxy->data(proxy->index(1, 1)).toString(), QStringLiteral("Sans Serif"));
        QCOMPARE(sqlite3(QStringLiteral("select name from tags where id = 2")), QStringLiteral("Sans Serif"));
    }

    // Views ask for check states from Qt's event handling; a tag table that
    // has gone away must not throw through it. No state, and the log says why.
    void unreadableTagShowsNoCheckState()
    {
        proxy->items = {book(1)};
        QVERIFY(TagTest::exec(QStringLiteral("alter table tags rename to tags_away")));
        // The guard renames the table back even when a check below fails and returns early, so
        // later functions find it.
        auto restore = qScopeGuard([] { TagTest::exec(QStringLiteral("alter table tags_away rename to tags")); });

        // Reading the state gives an invalid variant instead of throwing.
        QVERIFY(!proxy->data(proxy->index(0, 1), Qt::CheckStateRole).isValid());
        QVERIFY(!proxy->setData(proxy->index(0, 1), int(Qt::Checked), Qt::CheckStateRole));
        QCOMPARE(sqlite3(QStringLiteral("select count(*) from tags_items")), QStringLiteral("0"));
        // The read and the write above must log at least two SQL Error lines between them; the
        // whole log is printed if not.
        QVERIFY2(logText().count(QStringLiteral("SQL Error")) >= 2, qPrintable(logText()));
    }

    void followsCollectionChanges()
    {
        QSignalSpy reset(proxy, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(proxy, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(proxy, &QAbstractItemModel::rowsRemoved);
        // Appended as row 2 under the root, after Serif and Sans; the proxy also sees at least one
        // reset while it is stored.
        tags->append(QStringLiteral("Mono"));
        QCOMPARE(inserted.count(), 1);
        QVERIFY(!inserted.at(0).at(0).toModelIndex().isValid());
        QCOMPARE(inserted.at(0).at(1).toInt(), 2);
        QCOMPARE(inserted.at(0).at(2).toInt(), 2);
        QCOMPARE(proxy->rowCount(), 3);
        QCOMPARE(proxy->data(proxy->index(2, 1)).toString(), QStringLiteral("Mono"));
        QVERIFY(reset.count() > 0);

        // A new row dropped before it is stored leaves without a reset.
        reset.clear();
        inserted.clear();
        // Row 3 exists only in the model until it is stored.
        QVERIFY(tags->insertRow(3));
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.at(0).at(1).toInt(), 3);
        QCOMPARE(proxy->rowCount(), 4);
        // Reverting removes exactly row 3 with rowsRemoved and no reset.
        tags->revertRow(3);
        QCOMPARE(removed.count(), 1);
        QVERIFY(!removed.at(0).at(0).toModelIndex().isValid());
        QCOMPARE(removed.at(0).at(1).toInt(), 3);
        QCOMPARE(removed.at(0).at(2).toInt(), 3);
        QCOMPARE(proxy->rowCount(), 3);
        QCOMPARE(reset.count(), 0);

        // Removing a stored tag resets, and Sans moves up to row 0.
        tags->remove(0);
        QVERIFY(reset.count() > 0);
        QCOMPARE(proxy->rowCount(), 2);
        QCOMPARE(proxy->data(proxy->index(0, 1)).toString(), QStringLiteral("Sans"));

        // A changed name is announced with the proxy's own index.
        QSignalSpy changed(proxy, &QAbstractItemModel::dataChanged);
        // The change is forwarded with the proxy's index (0, 1) as both corners of the range.
        tags->setData(tags->index(0, 1), QStringLiteral("Grotesque"));
        QVERIFY(!changed.isEmpty());
        QCOMPARE(changed.at(0).at(0).toModelIndex(), proxy->index(0, 1));
        QCOMPARE(changed.at(0).at(1).toModelIndex(), proxy->index(0, 1));
        QCOMPARE(proxy->data(proxy->index(0, 1)).toString(), QStringLiteral("Grotesque"));

        // Inserted behind the collection's back; only reload brings in the third row, with a
        // reset.
        QVERIFY(TagTest::exec(QStringLiteral("insert into tags values (9, 'Script')")));
        reset.clear();
        tags->reload();
        QVERIFY(reset.count() > 0);
        QCOMPARE(proxy->rowCount(), 3);
    }
};

QUILLARY_TEST_GUILESS_MAIN(TestItemTagsProxy)
#include "tst_itemtagsproxy.moc"
