/*
 * Checks Zeta::ItemTags, the model of one item's tags, against the tag engine Zeta::Tags over the
 * sandbox SQLite file. Each function starts from a fresh engine with tags 3, 5 and 7 in the tags
 * table. bookTwoModel assigns 7 and 3 to book 2 and takes the model from the engine's factory, so
 * the engine is the model's parent. Engine tag and untag calls must reach the model as row
 * insertions and removals in id order, while the model's own tag and untag go through the engine
 * into the database. Edits made directly in the file show only after reload, and checkOrder pins
 * which exception each operation throws for a missing item or a missing engine.
 */
#include "sqlitefile.h"

#include "models/invalidobjectreference.h"
#include "models/itemtags.h"
#include "models/notaggingengine.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <memory>

using TagTest::book;
using TagTest::song;
using TagTest::tagRef;

// One item's tags as a model that follows the tag engine.
class TestItemTags : public QObject
{
    Q_OBJECT

    std::unique_ptr<Zeta::Tags> tags;

    // Reads column 0 of each row, the tag id, so a test can compare the whole row order as one
    // list.
    static QList<int> shownIds(const Zeta::ItemTags *model)
    {
        QList<int> ids;
        for (int row = 0; row < model->rowCount(); ++row)
            ids << model->data(model->index(row, 0)).toInt();
        return ids;
    }

    // A model from the factory for book 2, which carries the tags 7 and 3.
    Zeta::ItemTags *bookTwoModel()
    {
        // Tagging 7 before 3 means the model's 3-then-7 order must come from sorting by id, not
        // from the order of assignment.
        tags->tag(book(2), tagRef(7));
        tags->tag(book(2), tagRef(3));
        // The factory's model is parented to the engine (checked below), so no test deletes it; it
        // goes when cleanup resets the engine.
        return tags->itemTagsModelFactory(book(2));
    }

private Q_SLOTS:
    void initTestCase()
    {
        TagTest::openDatabase();
    }

    void init()
    {
        // Every tag and assignment is wiped before ids 3, 5 and 7 are inserted, so each function
        // sees the same tag table whatever the previous one left.
        QVERIFY(TagTest::resetTables());
        QVERIFY(TagTest::exec(QStringLiteral("insert into tags values (3, 'three'), (5, 'five'), (7, 'seven')")));
        // A new engine per function, so models and connections from the previous function die with
        // the old engine in cleanup.
        tags = std::make_unique<Zeta::Tags>();
    }

    void cleanup()
    {
        tags.reset();
    }

    void factoryModelShowsTagsInIdOrder()
    {
        Zeta::ItemTags *model = bookTwoModel();
        // The tester watches every later signal of the model and fails the test on any breach of
        // the item model rules.
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model->parent(), tags.get());
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(model->columnCount(), 2);
        // Row 0 holds tag 3 although 7 was assigned first: rows are sorted by id, with the id in
        // column 0 and the name in column 1.
        QCOMPARE(model->data(model->index(0, 0)), QVariant(3));
        QCOMPARE(model->data(model->index(0, 1)), QVariant(QStringLiteral("three")));
        QCOMPARE(model->data(model->index(1, 0)), QVariant(7));
        QCOMPARE(model->data(model->index(1, 1)), QVariant(QStringLiteral("seven")));
        // Only the display role carries data; the edit role and a third column give an invalid
        // variant.
        QVERIFY(!model->data(model->index(1, 1), Qt::EditRole).isValid());
        QVERIFY(!model->data(model->index(1, 2)).isValid());
        QVERIFY(!model->headerData(0, Qt::Horizontal).isValid());
        // Compared as a whole int, so adding or dropping any flag on a name cell fails here; the
        // invalid index has no flags at all.
        QCOMPARE(int(model->flags(model->index(0, 1))), 33);
        QCOMPARE(int(model->flags(QModelIndex())), 0);
    }

    void engineTagInsertsWhereIdSorts()
    {
        Zeta::ItemTags *model = bookTwoModel();
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        // Tag 5 sorts between 3 and 7, so the single insertion must run from row 1 to row 1, the
        // rowsInserted arguments after the parent.
        tags->tag(book(2), tagRef(5));
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.at(0).at(1).toInt(), 1);
        QCOMPARE(inserted.at(0).at(2).toInt(), 1);
        QCOMPARE(shownIds(model), (QList<int>{3, 5, 7}));
        QCOMPARE(model->data(model->index(1, 1)).toString(), QStringLiteral("five"));
    }

    void otherItemsLeaveModelAlone()
    {
        Zeta::ItemTags *model = bookTwoModel();
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        // Book 1 is another item in the same table, so the model for book 2 must ignore it.
        tags->tag(book(1), tagRef(5));
        tags->tag(song(2), tagRef(5)); // same id, other table
        tags->untag(song(2), tagRef(5));
        // Neither insertions nor removals: the model filters engine signals by both table and id.
        QCOMPARE(inserted.count() + removed.count(), 0);
        QCOMPARE(shownIds(model), (QList<int>{3, 7}));
    }

    void engineUntagRemovesThatRow()
    {
        Zeta::ItemTags *model = bookTwoModel();
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        tags->untag(book(2), tagRef(5)); // never assigned: no signal, no change
        QCOMPARE(removed.count(), 0);
        tags->untag(book(2), tagRef(7));
        QCOMPARE(removed.count(), 1);
        // Tag 7 sat in row 1 after tag 3, so that is the row removed.
        QCOMPARE(removed.at(0).at(1).toInt(), 1);
        QCOMPARE(shownIds(model), QList<int>{3});
    }

    void modelTagsThroughTheEngine()
    {
        Zeta::ItemTags *model = bookTwoModel();
        // The model forwards to the engine, which writes tags_items and signals back; the new row
        // then appears through that signal.
        model->tag(tagRef(5));
        QCOMPARE(shownIds(model), (QList<int>{3, 5, 7}));
        // Read with the separate sqlite3 process, so the assignment must already be in the file.
        QCOMPARE(TagTest::sqlite3(QStringLiteral("select tag_id from tags_items where item_id = 2 order by tag_id")),
                 QStringLiteral("3\n5\n7"));
        model->untag(tagRef(3));
        QCOMPARE(shownIds(model), (QList<int>{5, 7}));
        QVERIFY(!tags->itemTagged(book(2), tagRef(3)));
    }

    void removeTagByName()
    {
        // Both shown tags now share the name twin, so removal by name is tested against
        // duplicates.
        QVERIFY(TagTest::exec(QStringLiteral("update tags set name = 'twin' where id in (3, 7)")));
        Zeta::ItemTags *model = bookTwoModel();
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model->removeTag(QStringLiteral("nobody"));
        model->removeTag(QStringLiteral("Twin")); // case-sensitive
        QCOMPARE(shownIds(model), (QList<int>{3, 7}));
        // Only one of the two same-named rows goes: tag 3, the one with the lower id in row 0.
        model->removeTag(QStringLiteral("twin"));
        QCOMPARE(shownIds(model), QList<int>{7});
        // An id that is not shown changes nothing and does not throw.
        model->removeTag(42);
        QCOMPARE(shownIds(model), QList<int>{7});
    }

    void addingShownIdReplacesName()
    {
        Zeta::ItemTags *model = bookTwoModel();
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        // Id 7 is already in row 1, so instead of a new row only the name cell (1, 1) changes and
        // one dataChanged is sent.
        model->addTag(7, QStringLiteral("renamed"));
        QCOMPARE(inserted.count(), 0);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex(), model->index(1, 1));
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(model->data(model->index(1, 1)).toString(), QStringLiteral("renamed"));
    }

    void addTagByReference()
    {
        Zeta::ItemTags *model = bookTwoModel();
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        bool thrown = false;
        try {
            // A song reference is not a tag reference; the model throws a heap-allocated
            // InvalidObjectReference, which the catcher must delete.
            model->addTag(song(1));
        } catch (Zeta::InvalidObjectReference *e) {
            thrown = true;
            delete e;
        }
        QVERIFY(thrown);
        QCOMPARE(model->rowCount(), 2);
        // A tag row that does not exist loads nothing: id -1, no name.
        model->addTag(tagRef(99));
        // The unloaded tag gets id -1, which sorts before 3 and 7 into row 0.
        QCOMPARE(shownIds(model), (QList<int>{-1, 3, 7}));
        QCOMPARE(model->data(model->index(0, 1)).toString(), QString());
    }

    void reloadSeesDatabaseChanges()
    {
        Zeta::ItemTags *model = bookTwoModel();
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The sqlite3 process changes the file behind the program's connection: book 2 loses tag 3
        // and gains tag 5, leaving two assignment rows.
        QCOMPARE(TagTest::sqlite3(QStringLiteral("delete from tags_items where tag_id = 3; "
                                                 "insert into tags_items values (NULL, 5, 2, 'books'); "
                                                 "select count(*) from tags_items")),
                 QStringLiteral("2"));
        // Until reload the model still shows what it loaded, 3 and 7.
        QCOMPARE(shownIds(model), (QList<int>{3, 7}));
        QSignalSpy reset(model, &QAbstractItemModel::modelReset);
        // Reload rereads the item's tags as one model reset, not as row-by-row changes.
        model->reload();
        QCOMPARE(reset.count(), 1);
        QCOMPARE(shownIds(model), (QList<int>{5, 7}));
    }

    void invalidItemEmptiesOnReload()
    {
        // Built directly on the stack with the engine as parent, for a book id that is not in the
        // books table.
        Zeta::ItemTags model(book(42), tags.get()); // no such book
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // addTag puts a row in the model without touching the database; reload replaces it with
        // what the database holds for book 42, which is nothing.
        model.addTag(3, QStringLiteral("three"));
        model.reload();
        QCOMPARE(model.rowCount(), 0);
    }

    void checkOrder_data()
    {
        // Each row pairs item validity and whether the parent is the engine with one operation, 0
        // tag, 1 untag, 2 reload, and the exception expected, empty when none.
        QTest::addColumn<bool>("validItem");
        QTest::addColumn<bool>("engineParent");
        QTest::addColumn<int>("operation");
        QTest::addColumn<QString>("expected");
        const QStringList names{QStringLiteral("tag"), QStringLiteral("untag"), QStringLiteral("reload")};
        for (int operation = 0; operation < 3; ++operation) {
            const QByteArray name = names.at(operation).toLatin1();
            // A default item fails tag and untag with invalid even when the engine is there, while
            // its reload throws nothing.
            QTest::newRow(name + " default item, engine") << false << true << operation
                                                          << (operation == 2 ? QString() : QStringLiteral("invalid"));
            QTest::newRow(name + " default item, no engine") << false << false << operation
                                                             << (operation == 2 ? QString() : QStringLiteral("invalid"));
            // A valid item under a plain parent has no engine, so all three operations throw
            // NoTaggingEngine.
            QTest::newRow(name + " valid item, no engine") << true << false << operation << QStringLiteral("engine");
            QTest::newRow(name + " valid item, engine") << true << true << operation << QString();
        }
    }

    void checkOrder()
    {
        QFETCH(bool, validItem);
        QFETCH(bool, engineParent);
        QFETCH(int, operation);
        QFETCH(QString, expected);
        QObject plainParent;
        // The cast gives both branches one pointer type; plainParent is a QObject that is not the
        // engine.
        Zeta::ItemTags model(validItem ? book(1) : Zeta::RelationalObjectRef(),
                             engineParent ? static_cast<QObject *>(tags.get()) : &plainParent);
        // Stays empty when nothing is thrown, matching the rows that expect no exception.
        QString thrown;
        try {
            if (operation == 0)
                model.tag(tagRef(3));
            else if (operation == 1)
                model.untag(tagRef(3));
            else
                model.reload();
        } catch (Zeta::InvalidObjectReference *e) {
            thrown = QStringLiteral("invalid");
            delete e;
        } catch (Zeta::NoTaggingEngine *e) {
            thrown = QStringLiteral("engine");
            delete e;
        }
        QCOMPARE(thrown, expected);
    }
};

QUILLARY_TEST_GUILESS_MAIN(TestItemTags)
#include "tst_itemtags.moc"
