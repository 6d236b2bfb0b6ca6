/*
 * Checks Zeta::Tags both as the table model of tag names and as the engine that assigns tags to
 * items of any table, recording them in tags_items. Each function empties the tables, builds a
 * fresh engine and attaches a model tester, and most results are read back through the separate
 * sqlite3 process to show they reached the file. An assignment is keyed by tag, item id and item
 * table and stored once, and each successful tag or untag emits tagAdded or tagRemoved with item
 * and tag. Deleting tags by any route takes their assignments in the same transaction, so a
 * refused delete keeps both and a reused id starts bare.
 */
#include "sqlitefile.h"

#include "database/objectvalidationfailed.h"
#include "database/errorremovingrecord.h"
#include "database/relationalproxymodel.h"
#include "models/tag.h"

#include <QAbstractItemModelTester>
#include <QScopeGuard>
#include <QSignalSpy>

#include <memory>

using TagTest::book;
using TagTest::song;
using TagTest::sqlite3;
using TagTest::tagRef;

// The tag collection as the tag engine: assignments, their signals and what
// lands in the database file.
class TestTags : public QObject
{
    Q_OBJECT

    std::unique_ptr<Zeta::Tags> tags;
    std::unique_ptr<QAbstractItemModelTester> tester;

    // remove signals failure by throwing a heap-allocated ErrorRemovingRecord; this deletes it and
    // reports whether it came, false when the removal went through.
    static bool throwsErrorRemovingRecord(Zeta::Tags &tags, int row)
    {
        try {
            tags.remove(row);
        } catch (Zeta::ErrorRemovingRecord *error) {
            delete error;
            return true;
        }
        return false;
    }

    // Adds a tag through the collection and returns its reference.
    Zeta::RelationalObjectRef addTag(const QString &name)
    {
        tags->append(name);
        // append adds at the end, so the new tag is the last row; tagAt reads its reference from
        // column 0.
        const int row = tags->rowCount() - 1;
        return tags->tagAt(tags->index(row, 0));
    }

private Q_SLOTS:
    void initTestCase()
    {
        TagTest::openDatabase();
    }

    void init()
    {
        QVERIFY(TagTest::resetTables());
        tags = std::make_unique<Zeta::Tags>();
        tester = std::make_unique<QAbstractItemModelTester>(tags.get(),
                                                            QAbstractItemModelTester::FailureReportingMode::QtTest);
    }

    void cleanup()
    {
        // The tester is dropped before the model it watches.
        tester.reset();
        tags.reset();
    }

    void newTagHasDefaultName()
    {
        // getObject hands over a new object with no parent, so the unique_ptr is its only owner.
        std::unique_ptr<Zeta::RelationalObject> object(tags->getObject());
        auto *tag = qobject_cast<Zeta::Tag *>(object.get());
        QVERIFY(tag);
        QCOMPARE(tag->name(), QStringLiteral("Short name for tag"));
        QCOMPARE(tag->table(), QStringLiteral("tags"));
        QCOMPARE(tag->fieldName(), QStringLiteral("tag"));
        QVERIFY(tag->isValid());
        QVERIFY(object->parent() == nullptr);

        QSignalSpy appended(tags.get(), &Zeta::RelationalCollection::newItemAppended);
        // appendNew stores a tag with the default name and announces it with newItemAppended.
        tags->appendNew();
        QCOMPARE(appended.count(), 1);
        QCOMPARE(tags->rowCount(), 1);
        QCOMPARE(sqlite3(QStringLiteral("select name from tags")), QStringLiteral("Short name for tag"));
    }

    void appendStoresName()
    {
        tags->append(QStringLiteral("Serif"));
        // The apostrophe must reach the file intact, as the comparison below shows.
        tags->append(QStringLiteral("it's bold"));
        QCOMPARE(tags->rowCount(), 2);
        QCOMPARE(tags->data(tags->index(1, 1)).toString(), QStringLiteral("it's bold"));
        QCOMPARE(sqlite3(QStringLiteral("select id, name from tags order by id")),
                 QStringLiteral("1|Serif\n2|it's bold"));
    }

    void appendEmptyNameThrows()
    {
        bool thrown = false;
        try {
            tags->append(QString());
        } catch (Zeta::ObjectValidationFailed *e) {
            thrown = true;
            delete e;
        }
        QVERIFY(thrown);
        QCOMPARE(tags->rowCount(), 0);
        QCOMPARE(sqlite3(QStringLiteral("select count(*) from tags")), QStringLiteral("0"));
    }

    void numericNameIsStoredAsNumber()
    {
        // The name column is declared STRING, which SQLite gives numeric
        // affinity: a name made of digits is stored as a number.
        tags->append(QStringLiteral("007"));
        QCOMPARE(sqlite3(QStringLiteral("select typeof(name), name from tags")), QStringLiteral("integer|7"));
        QCOMPARE(tags->data(tags->index(0, 1)).toString(), QStringLiteral("7"));
        const Zeta::RelationalObjectRef tag = tags->tagAt(tags->index(0, 0));
        tags->tag(book(1), tag);
        // The engine's own lookup returns the name as the text 7 too.
        QCOMPARE(tags->itemTags(book(1)).value(tag.id), QStringLiteral("7"));
    }

    void tagAndUntagItemsOfTwoTables()
    {
        const Zeta::RelationalObjectRef serif = addTag(QStringLiteral("Serif"));
        QSignalSpy added(tags.get(), &Zeta::Tags::tagAdded);
        QSignalSpy removed(tags.get(), &Zeta::Tags::tagRemoved);

        tags->tag(book(2), serif);
        QCOMPARE(added.count(), 1);
        QVERIFY(tags->itemTagged(book(2), serif));
        // The same id in another table is another item.
        QVERIFY(!tags->itemTagged(song(2), serif));
        // No tags for song 2 gives an empty map.
        QVERIFY(tags->itemTags(song(2)).isEmpty());
        QCOMPARE(sqlite3(QStringLiteral("select tag_id, item_id, item_table from tags_items")),
                 QStringLiteral("%1|2|books").arg(serif.id));

        tags->tag(song(2), serif);
        QCOMPARE(added.count(), 2);
        // Book 2 and song 2 share item_id 2, so two rows carry it.
        QCOMPARE(sqlite3(QStringLiteral("select count(*) from tags_items where item_id = 2")), QStringLiteral("2"));

        tags->untag(song(2), serif);
        QCOMPARE(removed.count(), 1);
        QVERIFY(!tags->itemTagged(song(2), serif));
        QVERIFY(tags->itemTagged(book(2), serif));
        QCOMPARE(sqlite3(QStringLiteral("select item_table from tags_items")), QStringLiteral("books"));
    }

    void signalsCarryItemAndTag()
    {
        const Zeta::RelationalObjectRef serif = addTag(QStringLiteral("Serif"));
        Zeta::RelationalObjectRef seenItem;
        Zeta::RelationalObjectRef seenTag;
        connect(tags.get(), &Zeta::Tags::tagAdded, this,
                [&](Zeta::RelationalObjectRef item, Zeta::RelationalObjectRef tag) {
                    seenItem = item;
                    seenTag = tag;
                });
        tags->tag(song(3), serif);
        QVERIFY(seenItem == song(3));
        QVERIFY(seenTag == serif);
    }

    void repeatedAssignmentKeepsOneRow()
    {
        const Zeta::RelationalObjectRef serif = addTag(QStringLiteral("Serif"));
        QSignalSpy added(tags.get(), &Zeta::Tags::tagAdded);
        tags->tag(book(1), serif);
        // The second identical assignment writes nothing and signals nothing.
        tags->tag(book(1), serif);
        QCOMPARE(added.count(), 1);
        QCOMPARE(sqlite3(QStringLiteral("select count(*) from tags_items")), QStringLiteral("1"));
    }

    void untagWithoutAssignmentIsSilent()
    {
        const Zeta::RelationalObjectRef serif = addTag(QStringLiteral("Serif"));
        tags->tag(book(1), serif);
        QSignalSpy removed(tags.get(), &Zeta::Tags::tagRemoved);
        // Neither pair was assigned, so nothing is removed or signalled; book 1 keeps its row.
        tags->untag(book(2), serif);
        tags->untag(song(1), serif);
        QCOMPARE(removed.count(), 0);
        QCOMPARE(sqlite3(QStringLiteral("select count(*) from tags_items")), QStringLiteral("1"));
    }

    void listsTagEachItem()
    {
        const Zeta::RelationalObjectRef serif = addTag(QStringLiteral("Serif"));
        QSignalSpy added(tags.get(), &Zeta::Tags::tagAdded);
        QSignalSpy removed(tags.get(), &Zeta::Tags::tagRemoved);

        // Empty lists change nothing and send no signals.
        tags->tag(QList<Zeta::RelationalObjectRef>(), serif);
        tags->untag(QList<Zeta::RelationalObjectRef>(), serif);
        QCOMPARE(added.count() + removed.count(), 0);

        tags->tag(book(1), serif);
        // One signal per statement that succeeded: book 1 already carries it.
        tags->tag({book(1), book(2), song(1)}, serif);
        QCOMPARE(added.count(), 3);
        // Signals follow the list order and skip book 1; index 0 is the earlier single assignment
        // to book 1.
        QVERIFY(added.at(1).at(0).value<Zeta::RelationalObjectRef>() == book(2));
        QVERIFY(added.at(2).at(0).value<Zeta::RelationalObjectRef>() == song(1));
        // Book 3 never had the tag, so two removals, book 1 and song 1, leaving only book 2.
        tags->untag({book(1), book(3), song(1)}, serif);
        QCOMPARE(removed.count(), 2);
        QCOMPARE(sqlite3(QStringLiteral("select item_id, item_table from tags_items")), QStringLiteral("2|books"));
    }

    void itemTagsOrderedById()
    {
        const Zeta::RelationalObjectRef a = addTag(QStringLiteral("A"));
        const Zeta::RelationalObjectRef b = addTag(QStringLiteral("B"));
        const Zeta::RelationalObjectRef c = addTag(QStringLiteral("C"));
        QVERIFY(tags->itemTags(book(1)).isEmpty());
        tags->tag(book(1), c);
        tags->tag(book(1), a);
        tags->tag(song(1), b);
        // A map keyed by tag id, so A comes before C though C was assigned first; song 1's B does
        // not belong to book 1.
        const QMap<int, QString> expected{{a.id, QStringLiteral("A")}, {c.id, QStringLiteral("C")}};
        QCOMPARE(tags->itemTags(book(1)), expected);
        QCOMPARE(tags->itemTags(book(1)).keys(), (QList<int>{a.id, c.id}));
    }

    void loadItemTags()
    {
        const Zeta::RelationalObjectRef a = addTag(QStringLiteral("A"));
        const Zeta::RelationalObjectRef b = addTag(QStringLiteral("B"));
        tags->tag(book(2), b);
        tags->tag(book(2), a);
        tags->loadItemTags();
        // item is still unset, so nothing loads.
        QVERIFY(tags->itemTagIds.isEmpty());
        tags->item = book(2);
        tags->loadItemTags();
        // Ids in ascending order, a before b, whatever the order of assignment.
        QCOMPARE(tags->itemTagIds, (QList<int>{a.id, b.id}));
        tags->item = Zeta::RelationalObjectRef();
        tags->loadItemTags();
        // Setting item back to a default reference empties the list again.
        QVERIFY(tags->itemTagIds.isEmpty());
    }

    void removedTagTakesItsAssignments()
    {
        tags->append(QStringLiteral("Old"));
        const Zeta::RelationalObjectRef old = addTag(QStringLiteral("Newest"));
        tags->tag(book(1), old);
        tags->tag(song(3), old);
        // Counts items from both tables.
        QCOMPARE(tags->tagItemCount(old), 2);

        // The last row is Newest; Old stays.
        tags->remove(tags->rowCount() - 1);
        QCOMPARE(tags->rowCount(), 1);
        QCOMPARE(sqlite3(QStringLiteral("select count(*) from tags_items")), QStringLiteral("0"));
        QVERIFY(!tags->itemTagged(book(1), old));

        // SQLite hands the freed highest id to the next tag; it starts bare.
        const Zeta::RelationalObjectRef fresh = addTag(QStringLiteral("Fresh"));
        QCOMPARE(fresh.id, old.id);
        QVERIFY(tags->itemTags(book(1)).isEmpty());
        QVERIFY(tags->itemTags(song(3)).isEmpty());
        QCOMPARE(tags->tagItemCount(fresh), 0);
        QCOMPARE(sqlite3(QStringLiteral("select count(*) from tags_items where tag_id = %1").arg(fresh.id)),
                 QStringLiteral("0"));
    }

    // Whichever way tags are deleted, their assignments go with them, so a
    // new tag that SQLite gives a freed id starts bare.
    void deletedTagsTakeTheirAssignments_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("dump") << "dump";
        QTest::newRow("model removeRows") << "model";
        QTest::newRow("relational proxy removeRows") << "proxy";
    }

    void deletedTagsTakeTheirAssignments()
    {
        QFETCH(QString, way);
        const Zeta::RelationalObjectRef kept = addTag(QStringLiteral("Kept"));
        const Zeta::RelationalObjectRef priv = addTag(QStringLiteral("Private"));
        tags->tag(book(1), kept);
        tags->tag(book(1), priv);
        tags->tag(song(2), priv);

        // A relational proxy over the collection, used by the third way.
        Zeta::RelationalProxyModel proxy;
        proxy.setSourceModel(tags.get());
        if (way == QLatin1String("dump")) {
            // dump deletes every tag, so every assignment goes.
            tags->dump();
            QCOMPARE(sqlite3(QStringLiteral("select count(*) from tags_items")), QStringLiteral("0"));
        } else {
            if (way == QLatin1String("model"))
                QVERIFY(tags->removeRows(1, 1));
            else
                QVERIFY(proxy.removeRows(1, 1));
            // Only row 1, Private, goes; Kept's assignment to book 1 stays.
            QCOMPARE(sqlite3(QStringLiteral("select tag_id, item_id, item_table from tags_items")),
                     QStringLiteral("%1|1|books").arg(kept.id));
        }

        const Zeta::RelationalObjectRef pub = addTag(QStringLiteral("Public"));
        // SQLite gives the new tag the highest free id.
        QCOMPARE(pub.id, way == QLatin1String("dump") ? kept.id : priv.id);
        // The id reused from Private or Kept must not bring back their items.
        QVERIFY(!tags->itemTagged(book(1), pub));
        QVERIFY(!tags->itemTagged(song(2), pub));
        QVERIFY(!tags->itemTags(book(1)).values().contains(QStringLiteral("Public")));
    }

    // A tag that cannot be deleted keeps its assignments: both go in one
    // transaction.
    void refusedDeleteKeepsAssignments_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("dump") << "dump";
        QTest::newRow("model removeRows") << "model";
        QTest::newRow("remove") << "remove";
    }

    void refusedDeleteKeepsAssignments()
    {
        QFETCH(QString, way);
        const Zeta::RelationalObjectRef a = addTag(QStringLiteral("A"));
        const Zeta::RelationalObjectRef b = addTag(QStringLiteral("B"));
        tags->tag(book(1), a);
        tags->tag(book(2), b);
        // The trigger aborts any delete of B, making that tag's delete fail.
        QVERIFY(TagTest::exec(QStringLiteral("create trigger keep_b before delete on tags when old.name = 'B' "
                                             "begin select raise(abort, 'B stays'); end")));
        auto dropTrigger = qScopeGuard([] { TagTest::exec(QStringLiteral("drop trigger keep_b")); });

        // dump fails as a whole: A and its assignment stay too, as the comparisons below require.
        if (way == QLatin1String("dump"))
            tags->dump();
        else if (way == QLatin1String("model"))
            QVERIFY(!tags->removeRows(1, 1));
        else
            QVERIFY(throwsErrorRemovingRecord(*tags, 1));
        QCOMPARE(sqlite3(QStringLiteral("select tag_id, item_id from tags_items order by tag_id")),
                 QStringLiteral("%1|1\n%2|2").arg(a.id).arg(b.id));
        QCOMPARE(sqlite3(QStringLiteral("select name from tags order by id")), QStringLiteral("A\nB"));
    }

    void removingOneTagKeepsOthers()
    {
        const Zeta::RelationalObjectRef a = addTag(QStringLiteral("A"));
        const Zeta::RelationalObjectRef b = addTag(QStringLiteral("B"));
        tags->tag(book(1), a);
        tags->tag(book(1), b);
        // The index overload removes row 0, tag A.
        tags->remove(tags->index(0, 0));
        QCOMPARE(sqlite3(QStringLiteral("select tag_id, item_id, item_table from tags_items")),
                 QStringLiteral("%1|1|books").arg(b.id));
        QCOMPARE(tags->itemTags(book(1)).keys(), QList<int>{b.id});
    }

    void tagAtNamesTheRow()
    {
        addTag(QStringLiteral("A"));
        const Zeta::RelationalObjectRef b = addTag(QStringLiteral("B"));
        // Any column of the row names the same tag.
        const Zeta::RelationalObjectRef at = tags->tagAt(tags->index(1, 1));
        QVERIFY(at == b);
        QVERIFY(at.isValid());
        QCOMPARE(at.table, QStringLiteral("tags"));
        QCOMPARE(at.fieldName, QStringLiteral("tag"));
    }

    void placeholders()
    {
        const Zeta::RelationalObjectRef a = addTag(QStringLiteral("A"));
        tags->tag(book(1), a);
        // tagItems gives an empty collection with a default object reference even for a tag that
        // has an item.
        const Zeta::RelationalCollectionRef items = tags->tagItems(a);
        QVERIFY(items.ids.isEmpty());
        QVERIFY(items.objectRef == Zeta::RelationalObjectRef());
        // An id that names no tag counts zero.
        QCOMPARE(tags->tagItemCount(tagRef(-1)), 0);
    }

    void signalsAreNamedWithoutNamespace()
    {
        // Other code connects to them by these signature texts.
        const QMetaObject &meta = Zeta::Tags::staticMetaObject;
        QCOMPARE(QString::fromLatin1(meta.className()), QStringLiteral("Zeta::Tags"));
        // Signal signatures use the type name without its namespace.
        QVERIFY(meta.indexOfSignal("tagAdded(RelationalObjectRef,RelationalObjectRef)") >= 0);
        QVERIFY(meta.indexOfSignal("tagRemoved(RelationalObjectRef,RelationalObjectRef)") >= 0);
        // The class adds exactly two meta methods of its own.
        QCOMPARE(meta.methodCount() - meta.methodOffset(), 2);
    }

    void flagsAndDataComeFromTheTable()
    {
        addTag(QStringLiteral("A"));
        const QModelIndex name = tags->index(0, 1);
        // Names are editable but carry no check box flag.
        QVERIFY(tags->flags(name) & Qt::ItemIsEditable);
        QVERIFY(!(tags->flags(name) & Qt::ItemIsUserCheckable));
        QCOMPARE(tags->data(name, Qt::EditRole).toString(), QStringLiteral("A"));
    }
};

QUILLARY_TEST_GUILESS_MAIN(TestTags)
#include "tst_tags.moc"
