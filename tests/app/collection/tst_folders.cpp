/*
 * Checks the Folders table model, whose column 0 holds each folder's font count and column 1 its
 * path in native separators. Each test gets a fresh model from init, watched by a
 * QAbstractItemModelTester that fails the test on any broken model rule; cleanup destroys the
 * tester before the model it watches. fontFolder fills sandbox folders with real font files, and
 * counts() reads column 0 row by row so a whole list of counts can be compared at once. The cases
 * cover adding, inserting, editing, removing, resetting and clearing rows, which paths each way of
 * adding drops, and counts that land later through the event loop.
 */
#include "app/collection/folders.h"
#include "app/collection/fontfileoperations.h"

#include "testsandbox.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using Quillary::Folders;

class TestFolders : public QObject
{
    Q_OBJECT

private:
    // The model under test, made new in each init so no rows or counts carry over from one test to
    // the next.
    std::unique_ptr<Folders> folders;
    // Declared after the model and reset first in cleanup, so it never checks a model that is
    // already gone.
    std::unique_ptr<QAbstractItemModelTester> tester;

    // A sandbox folder holding the given number of real font files.
    static QString fontFolder(const QString &name, int fontCount)
    {
        // The same name always maps to the same sandbox folder, so the folder is emptied first; a
        // fontCount of 0 gives an empty folder.
        const QString folder = QuillaryTest::Sandbox::path(name);
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        // The copies cycle through these three fonts and keep the last three letters of the
        // source's name as suffix: for i = 4, 4 % 3 = 1 picks LiberationSans-Regular.ttf, so the
        // copy is named "font4.ttf".
        const QStringList fonts = {"DejaVuSerif.ttf", "LiberationSans-Regular.ttf", "Cantarell-Regular.otf"};
        for (int i = 0; i < fontCount; ++i)
            QuillaryTest::copyInto(QuillaryTest::debianFont(fonts.at(i % fonts.size())), folder,
                                   QStringLiteral("font%1.%2").arg(i).arg(fonts.at(i % fonts.size()).right(3)));
        return folder;
    }

    // Reads the display value of column 0 in every row, in row order.
    QList<int> counts() const
    {
        QList<int> result;
        for (int row = 0; row < folders->rowCount(); ++row)
            result << folders->index(row, 0).data().toInt();
        return result;
    }

private slots:
    void init()
    {
        folders = std::make_unique<Folders>();
        // The tester watches the model from its first change on, so every call a test makes is
        // checked against the model rules.
        tester = std::make_unique<QAbstractItemModelTester>(folders.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    }

    void cleanup()
    {
        // The tester goes before the model so it never checks a model that no longer exists.
        tester.reset();
        folders.reset();
    }

    void cellsAndHeaders()
    {
        const QString folder = fontFolder(QStringLiteral("cells"), 2);
        // addFolder answers with the new number of rows, here 1, and counts the folder's fonts at
        // once.
        QCOMPARE(folders->addFolder(folder), 1);
        QCOMPARE(folders->columnCount(), 2);
        QCOMPARE(folders->index(0, 0).data(), QVariant(2));
        QCOMPARE(folders->index(0, 1).data().toString(), QDir::toNativeSeparators(folder));
        // The path column answers only the display role: neither an edit value nor a tooltip.
        QVERIFY(!folders->index(0, 1).data(Qt::EditRole).isValid());
        QVERIFY(!folders->index(0, 1).data(Qt::ToolTipRole).isValid());
        // A listed folder is counted again on request.
        QuillaryTest::copyInto(QuillaryTest::debianFont(QStringLiteral("DejaVuSerif.ttf")), folder, QStringLiteral("more.ttf"));
        // The count is kept from when the folder was added: the third font copied in shows only
        // after updateFontCounts.
        QCOMPARE(folders->index(0, 0).data(), QVariant(2));
        folders->updateFontCounts();
        QCOMPARE(folders->index(0, 0).data(), QVariant(3));

        QCOMPARE(folders->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Fonts"));
        QCOMPARE(folders->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Path"));
        // Only horizontal headers of the two columns have text, and only in the display role.
        QVERIFY(!folders->headerData(0, Qt::Vertical).isValid());
        QVERIFY(!folders->headerData(2, Qt::Horizontal).isValid());
        QVERIFY(!folders->headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
        // The flags hold no ItemIsEditable, though setData on column 1 is accepted (see
        // editingThePath).
        QCOMPARE(folders->flags(folders->index(0, 1)), Qt::ItemIsSelectable | Qt::ItemIsEnabled);

        QCOMPARE(folders->folderAt(folders->index(0, 1)), folder);
        QVERIFY(folders->folderAt(QModelIndex()).isEmpty());
        QCOMPARE(folders->indexOf(folder), 0);
        // indexOf matches the path exactly, so the upper-cased path is not found; addFolders,
        // below, matches regardless of case.
        QCOMPARE(folders->indexOf(folder.toUpper()), -1);
    }

    void editingThePath()
    {
        // The path need not exist: a folder is listed by its path alone.
        folders->addFolder(QStringLiteral("/nowhere/a"));
        QSignalSpy changed(folders.get(), &Folders::dataChanged);
        QVERIFY(folders->setData(folders->index(0, 1), QStringLiteral("/nowhere/b"), Qt::EditRole));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(folders->folders(), QStringList({"/nowhere/b"}));
        // Only column 1 in the edit role takes a new value; the count, the display role and an
        // invalid index are refused without a signal, so the spy stays at 1.
        QVERIFY(!folders->setData(folders->index(0, 0), 5, Qt::EditRole));
        QVERIFY(!folders->setData(folders->index(0, 1), QStringLiteral("/x"), Qt::DisplayRole));
        QVERIFY(!folders->setData(QModelIndex(), QStringLiteral("/x"), Qt::EditRole));
        QCOMPARE(changed.count(), 1);
    }

    void addFoldersKeepsOnlyNewOnes()
    {
        const QString known = QuillaryTest::Sandbox::path(QStringLiteral("Known"));
        folders->addFolder(known);
        QSignalSpy inserted(folders.get(), &Folders::rowsInserted);
        const QString fresh = QuillaryTest::Sandbox::path(QStringLiteral("fresh"));
        const QString systemFolder = Quillary::systemFontPaths().first();
        // Of these five paths only the first fresh is added: known and the system folder are
        // listed or left out whatever their case, and the second fresh and its upper-cased form
        // repeat a path already taken in this same call. The answer is the number of folders
        // added.
        QCOMPARE(folders->addFolders({known.toUpper(), systemFolder.toUpper(), fresh, fresh, fresh.toUpper()}), 1);
        QCOMPARE(folders->folders(), QStringList({known, fresh}));
        QCOMPARE(inserted.count(), 1);
        // rowsInserted carries (parent, first, last): a single insertion of row 1 alone.
        QCOMPARE(inserted.at(0).at(1).toInt(), 1);
        QCOMPARE(inserted.at(0).at(2).toInt(), 1);

        // A path already listed adds nothing and emits no rowsInserted, even in another case.
        QCOMPARE(folders->addFolders({known, fresh.toLower()}), 0);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(folders->addFolders({}), 0);

        // Adding by hand takes any folder, even one listed already.
        QCOMPARE(folders->addFolder(known), 3);
        QCOMPARE(folders->folders(), QStringList({known, fresh, known}));
    }

    void countsFollowTheirFolders()
    {
        const QString one = fontFolder(QStringLiteral("one"), 1);
        const QString two = fontFolder(QStringLiteral("two"), 2);
        const QString three = fontFolder(QStringLiteral("three"), 3);
        // setFolders leaves the counts to updateFontCounts.
        folders->setFolders({one, two, three});
        folders->updateFontCounts();
        QCOMPARE(counts(), QList<int>({1, 2, 3}));

        // A folder added by hand is counted as it comes in.
        folders->insertFolder(fontFolder(QStringLiteral("four"), 4));
        // insertFolder puts the folder at row 0 and counts it at once.
        QCOMPARE(counts(), QList<int>({4, 1, 2, 3}));

        // removeFolder answers with the row before the removed one: removing row 1 of four gives
        // 0.
        QCOMPARE(folders->removeFolder(1), 0);
        QCOMPARE(counts(), QList<int>({4, 2, 3}));
        QCOMPARE(folders->folders(), QStringList({QuillaryTest::Sandbox::path(QStringLiteral("four")), two, three}));
        // The folder added again goes to the end, and addFolder answers with the new row count, 4.
        QCOMPARE(folders->addFolder(one), 4);
        QCOMPARE(counts(), QList<int>({4, 2, 3, 1}));
        QCOMPARE(folders->removeFolder(3), 2);
        QCOMPARE(counts(), QList<int>({4, 2, 3}));
        // A folder that does not exist counts 0 fonts.
        folders->insertFolder(QuillaryTest::Sandbox::path(QStringLiteral("no-such-folder")));
        QCOMPARE(counts(), QList<int>({0, 4, 2, 3}));
    }

    void foundFoldersAreCountedInTheBackground()
    {
        const QString one = fontFolder(QStringLiteral("found-one"), 1);
        const QString two = fontFolder(QStringLiteral("found-two"), 2);
        const QString three = fontFolder(QStringLiteral("found-three"), 3);
        folders->addFolder(one);
        QSignalSpy changed(folders.get(), &Folders::dataChanged);
        // addFolders returns the number of folders added, 2, before their counts are known.
        QCOMPARE(folders->addFolders({two, three}), 2);
        // The counts land through the event loop, once for the whole batch.
        QCOMPARE(counts(), QList<int>({1, 0, 0}));
        // QTRY_COMPARE turns the event loop until the counts arrive.
        QTRY_COMPARE(counts(), QList<int>({1, 2, 3}));
        QCOMPARE(changed.count(), 1);
        // The single dataChanged spans rows 1 to 2 of column 0, the two rows of the batch.
        QCOMPARE(changed.at(0).at(0).toModelIndex(), folders->index(1, 0));
        QCOMPARE(changed.at(0).at(1).toModelIndex(), folders->index(2, 0));

        // A row that moves before its count lands still gets its own count.
        const QString four = fontFolder(QStringLiteral("found-four"), 4);
        const QString five = fontFolder(QStringLiteral("found-five"), 5);
        // four and five land at rows 3 and 4; removing row 3 drops four before its count arrives,
        // and inserting one at the top moves five down to row 4, where its count of 5 must still
        // land.
        QCOMPARE(folders->addFolders({four, five}), 2);
        QCOMPARE(folders->removeFolder(3), 2);
        folders->insertFolder(one);
        QCOMPARE(folders->folders(), (QStringList{one, one, two, three, five}));
        QTRY_COMPARE(counts(), QList<int>({1, 1, 2, 3, 5}));
    }

    void removeFolderResult()
    {
        folders->addFolder(QStringLiteral("/a"));
        // Removing the last row answers -1, as no row is left before or after it.
        QCOMPARE(folders->removeFolder(0), -1);
        folders->setFolders({"/a", "/b", "/c", "/d", "/e"});
        QCOMPARE(folders->removeFolder(3), 2);
        // Removing row 0 while rows remain answers 0.
        QCOMPARE(folders->removeFolder(0), 0);
        QCOMPARE(folders->folders(), QStringList({"/b", "/c", "/e"}));
    }

    void rowsOutOfRangeAreIgnored()
    {
        folders->setFolders({"/a", "/b"});
        QSignalSpy removed(folders.get(), &Folders::rowsRemoved);
        QSignalSpy changed(folders.get(), &Folders::dataChanged);
        // Row 2 is one past the end of the two rows and -1 is before the first: both are refused,
        // with no removal, no dataChanged and no change of rowCount.
        QCOMPARE(folders->removeFolder(2), -1);
        QCOMPARE(folders->removeFolder(-1), -1);
        folders->updateFontCount(2);
        folders->updateFontCount(-1);
        QCOMPARE(removed.count(), 0);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(folders->rowCount(), 2);
    }

    void setFoldersLeavesOutTheFontsFolder()
    {
        const QString systemFolder = Quillary::systemFontPaths().first();
        // Counting an empty list must not break the reset that follows.
        folders->updateFontCounts();
        QSignalSpy resets(folders.get(), &Folders::modelReset);
        // The system folder is left out in either case, but the second "/a" stays: setFolders
        // drops no repeated paths, unlike addFolders.
        folders->setFolders({"/a", systemFolder.toUpper(), "/b", "/a", systemFolder});
        QCOMPARE(resets.count(), 1);
        QCOMPARE(folders->folders(), QStringList({"/a", "/b", "/a"}));
    }

    void blankFolder()
    {
        folders->addFolder(QStringLiteral("/a"));
        QSignalSpy blank(folders.get(), &Folders::blankFolderAdded);
        // The blank row is appended under the name "Font folder"; addBlankFolder answers with the
        // new row count, and blankFolderAdded carries the same number.
        QCOMPARE(folders->addBlankFolder(), 2);
        QCOMPARE(blank.count(), 1);
        QCOMPARE(blank.at(0).at(0).toInt(), 2);
        QCOMPARE(folders->folders().last(), QStringLiteral("Font folder"));
    }

    void removeFoldersWithoutFonts()
    {
        const QString withFonts = fontFolder(QStringLiteral("with"), 2);
        // A folder with no files counts 0, like the text-only folder and the missing folder gone.
        const QString empty = fontFolder(QStringLiteral("empty"), 0);
        const QString textOnly = fontFolder(QStringLiteral("text"), 0);
        QFile text(textOnly + QStringLiteral("/notes.txt"));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.close();
        const QString otherFonts = fontFolder(QStringLiteral("other"), 3);
        // A folder of font collections only (.ttc) is a font folder too.
        const QString collections = fontFolder(QStringLiteral("collections"), 0);
        const QString wqy = QuillaryTest::debianFont(QStringLiteral("wqy-microhei.ttc"));
        QVERIFY(!QuillaryTest::copyInto(wqy, collections).isEmpty());
        const QString gone = QuillaryTest::Sandbox::path(QStringLiteral("gone"));
        folders->setFolders({empty, withFonts, gone, textOnly, collections, otherFonts});
        folders->updateFontCounts();
        // The collections folder counts 1: a .ttc file counts as one file.
        QCOMPARE(counts(), QList<int>({0, 2, 0, 0, 1, 3}));

        QSignalSpy resets(folders.get(), &Folders::modelReset);
        QSignalSpy removed(folders.get(), &Folders::rowsRemoved);
        // The rows without fonts go in a single model reset, not row by row, and each remaining
        // folder keeps its count.
        folders->removeFoldersWithoutFonts();
        QCOMPARE(resets.count(), 1);
        QCOMPARE(removed.count(), 0);
        QCOMPARE(folders->folders(), QStringList({withFonts, collections, otherFonts}));
        QCOMPARE(counts(), QList<int>({2, 1, 3}));
    }

    void clearDropsEverything()
    {
        folders->setFolders({fontFolder(QStringLiteral("c1"), 1)});
        folders->updateFontCounts();
        folders->clear();
        // clear empties the list and its counts: the row added after it shows 0, not the count of
        // 1 the cleared row had.
        QCOMPARE(folders->rowCount(), 0);
        folders->addFolder(QStringLiteral("/x"));
        QCOMPARE(counts(), QList<int>({0}));
    }
};

QUILLARY_TEST_GUILESS_MAIN(TestFolders)
#include "tst_folders.moc"
