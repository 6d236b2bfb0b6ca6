/*
 * Exercises Zeta::FindFiles on the FindFilesTree layout. init rebuilds the tree before each
 * function and cleanup drops it. Signals are recorded with QSignalSpy and flattened by two
 * helpers: texts for searchingPath announcements and lists for pathsFound batches. In folder mode,
 * each folder holding a file that matches the file globs is reported. In file mode, which applies
 * when the flags include Files or no file globs are set, the entries whose names match the glob
 * are reported. Further functions cover result storage, aborting and how roots are set.
 */
#include "testsandbox.h"

#include "core/findfiles.h"
#include "findfilestree.h"

#include <QSignalSpy>

namespace {

// Takes the first argument of each recorded emission as a string, one entry per emission.
QStringList texts(const QSignalSpy &spy)
{
    QStringList result;
    for (const QList<QVariant> &call : spy)
        result.append(call.at(0).toString());
    return result;
}

// Takes the first argument of each recorded emission as a string list, so each batch stays a
// separate element.
QList<QStringList> lists(const QSignalSpy &spy)
{
    QList<QStringList> result;
    for (const QList<QVariant> &call : spy)
        result.append(call.at(0).toStringList());
    return result;
}

} // namespace

class TestFindFiles : public QObject
{
    Q_OBJECT

    FindFilesTree *m_tree = nullptr;

    QString at(const QString &relative) const { return m_tree->at(relative); }

private slots:
    // A fresh tree for each function. valid() fails where the symbolic link could not be made.
    void init()
    {
        m_tree = new FindFilesTree(QuillaryTest::Sandbox::path(QStringLiteral("finder")));
        QVERIFY(m_tree->valid());
    }
    void cleanup()
    {
        delete m_tree;
        m_tree = nullptr;
    }

    void defaults()
    {
        Zeta::FindFiles finder;
        QCOMPARE(finder.glob(), QStringLiteral("**"));
        QVERIFY(finder.fileGlobs().isEmpty());
        QVERIFY(!finder.aborted());
        QVERIFY(finder.results().isEmpty());
    }

    void glob_data()
    {
        QTest::addColumn<QString>("glob");
        QTest::addColumn<QString>("expected");
        // An empty glob becomes "**". One without a wildcard is wrapped in stars, as in "ttf" to
        // "*ttf*". One containing "*" or "?" is kept as given.
        QTest::newRow("empty") << "" << "**";
        QTest::newRow("plain") << "ttf" << "*ttf*";
        QTest::newRow("star") << "*.ttf" << "*.ttf";
        QTest::newRow("question") << "a?c" << "a?c";
    }
    void glob()
    {
        QFETCH(QString, glob);
        Zeta::FindFiles finder;
        finder.setGlob(glob);
        QTEST(finder.glob(), "expected");
    }

    void folderModeReportsFoldersHoldingFonts()
    {
        // Two roots, searched in the given order.
        Zeta::FindFiles finder(QStringList{at("root"), at("root2")});
        finder.setFileGlobs({"*.ttf", "*.otf"});
        QSignalSpy found(&finder, &Zeta::FindFiles::pathsFound);
        QSignalSpy searching(&finder, &Zeta::FindFiles::searchingPath);
        finder.find();

        // One call per folder, parents before children; case is ignored.
        QCOMPARE(lists(found), (QList<QStringList>{{at("root/a")}, {at("root/a/sub/deep")}, {at("root2/c")}}));
        // Every real folder is visited once; the symbolic links are not entered.
        QCOMPARE(texts(searching), (QStringList{at("root"), at("root/a"), at("root/a/sub"), at("root/a/sub/deep"),
                                                at("root2"), at("root2/c")}));
        // Nothing is kept, since result storage is off by default.
        QVERIFY(finder.results().isEmpty());
    }

    void symbolicLinkRootIsSkipped()
    {
        // The root itself is a symbolic link, so nothing is announced or found.
        Zeta::FindFiles finder(at("linkroot"));
        finder.setFileGlobs({"*.ttf"});
        QSignalSpy found(&finder, &Zeta::FindFiles::pathsFound);
        QSignalSpy searching(&finder, &Zeta::FindFiles::searchingPath);
        finder.find();
        QVERIFY(found.isEmpty());
        QVERIFY(searching.isEmpty());
        // Called on a file or a missing path, find returns true and announces nothing. It returns
        // false only after an abort, as abortMidWalk shows.
        QVERIFY(finder.find(at("root2/notes.txt")));
        QVERIFY(finder.find(at("missing")));
        QVERIFY(searching.isEmpty());
    }

    void notRecursive()
    {
        Zeta::FindFiles finder(at("root/a"));
        finder.setFileGlobs({"*.ttf", "*.otf"});
        // Only the root folder is searched, not its subfolders.
        finder.setRecursive(false);
        QSignalSpy found(&finder, &Zeta::FindFiles::pathsFound);
        QSignalSpy searching(&finder, &Zeta::FindFiles::searchingPath);
        finder.find();
        QCOMPARE(lists(found), QList<QStringList>{{at("root/a")}});
        QCOMPARE(texts(searching), QStringList{at("root/a")});
    }

    void fileModeListsMatchingEntries()
    {
        Zeta::FindFiles finder(at("root"));
        // Files in the flags: file mode, the file globs are ignored.
        finder.setFileGlobs({"*.ttf"});
        finder.setFlags(QDir::Files);
        // "y" becomes "*y*" and, ignoring case, matches only Y.OTF. No other file or folder name
        // in the tree contains a y.
        finder.setGlob(QStringLiteral("y"));
        finder.setStoreResults(true);
        QSignalSpy found(&finder, &Zeta::FindFiles::pathsFound);
        finder.find();
        QCOMPARE(lists(found), QList<QStringList>{{at("root/a/sub/deep/Y.OTF")}});
        QCOMPARE(finder.results(), QStringList{at("root/a/sub/deep/Y.OTF")});

        // A new search starts from an empty result list.
        finder.setGlob(QStringLiteral("*.ttf"));
        finder.find();
        // Y.OTF from the first search is gone; only the new match remains.
        QCOMPARE(finder.results(), QStringList{at("root/a/x.ttf")});
    }

    void modeFollowsFlagsAndFileGlobs_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<QStringList>("fileGlobs");
        QTest::addColumn<QStringList>("expected");
        const QStringList fonts{"*.ttf", "*.otf"};
        // In folder mode, root/a is reported because it holds x.ttf. With no file globs, the "**"
        // glob lists the folder entries, including the link to a folder. With Files added, x.ttf
        // is listed too and the font globs no longer filter.
        QTest::newRow("dirs: folder mode") << int(QDir::Dirs) << fonts << QStringList{"root/a"};
        QTest::newRow("dirs without dot entries: folder mode")
            << int(QDir::Dirs | QDir::NoDotAndDotDot) << fonts << QStringList{"root/a"};
        QTest::newRow("dirs without file globs: file mode")
            << int(QDir::Dirs) << QStringList() << QStringList{"root/a/loop", "root/a/sub"};
        QTest::newRow("files too: file mode, file globs ignored")
            << int(QDir::Dirs | QDir::Files) << fonts << QStringList{"root/a/loop", "root/a/sub", "root/a/x.ttf"};
    }
    void modeFollowsFlagsAndFileGlobs()
    {
        QFETCH(int, flags);
        QFETCH(QStringList, fileGlobs);
        QFETCH(QStringList, expected);
        Zeta::FindFiles finder(at("root/a"));
        finder.setRecursive(false);
        finder.setFlags(QDir::Filters(flags));
        finder.setFileGlobs(fileGlobs);
        QSignalSpy found(&finder, &Zeta::FindFiles::pathsFound);
        finder.find();
        QStringList paths;
        for (const QString &relative : expected)
            paths.append(at(relative));
        // The whole listing of root/a arrives in one emission.
        QCOMPARE(lists(found), QList<QStringList>{paths});
    }

    void emptyGlobListsEveryEntry()
    {
        Zeta::FindFiles finder(at("root/a"));
        finder.setFlags(QDir::Files | QDir::Dirs);
        finder.setRecursive(false);
        QSignalSpy found(&finder, &Zeta::FindFiles::pathsFound);
        finder.find();
        // Sorted by name ignoring case; the link is an entry like any other.
        QCOMPARE(lists(found), (QList<QStringList>{{at("root/a/loop"), at("root/a/sub"), at("root/a/x.ttf")}}));
    }

    void abortMidWalk()
    {
        Zeta::FindFiles finder(QStringList{at("root"), at("root2")});
        finder.setFileGlobs({"*.ttf", "*.otf"});
        QSignalSpy found(&finder, &Zeta::FindFiles::pathsFound);
        QSignalSpy searching(&finder, &Zeta::FindFiles::searchingPath);
        // Aborted while the folder "a" is being processed.
        connect(&finder, &Zeta::FindFiles::pathsFound, &finder, [&finder, this](const QStringList &paths) {
            if (paths == QStringList{at("root/a")})
                finder.abort();
        });
        finder.find();
        QVERIFY(finder.aborted());
        // The folder being searched finishes its step; the next one returns at
        // once; the remaining root is announced and nothing more is reported.
        QCOMPARE(lists(found), QList<QStringList>{{at("root/a")}});
        QCOMPARE(texts(searching), (QStringList{at("root"), at("root/a"), at("root/a/sub"), at("root2")}));
        // Once aborted, find returns false at once.
        QVERIFY(!finder.find(at("root2/c")));

        // The next search clears the flag.
        found.clear();
        // Removes the lambda, whose context object is the finder. The spies are not connected
        // through that receiver and keep recording.
        finder.disconnect(&finder);
        finder.find();
        QVERIFY(!finder.aborted());
        // All three font folders are reported again.
        QCOMPARE(found.size(), 3);
    }

    void abortAsAFolderIsAnnounced()
    {
        Zeta::FindFiles finder(QStringList{at("root"), at("root2")});
        finder.setFileGlobs({"*.ttf", "*.otf"});
        QSignalSpy found(&finder, &Zeta::FindFiles::pathsFound);
        QSignalSpy searching(&finder, &Zeta::FindFiles::searchingPath);
        // Aborts when root/a is announced, before any folder is reported. Its subfolders are then
        // never announced, but root2 still is.
        connect(&finder, &Zeta::FindFiles::searchingPath, &finder, [&finder, this](const QString &path) {
            if (path == at("root/a"))
                finder.abort();
        });
        finder.find();
        QVERIFY(found.isEmpty());
        QCOMPARE(texts(searching), (QStringList{at("root"), at("root/a"), at("root2")}));
    }

    void abortBeforeFindIsCleared()
    {
        Zeta::FindFiles finder(at("root2"));
        finder.setFileGlobs({"*.otf"});
        QSignalSpy found(&finder, &Zeta::FindFiles::pathsFound);
        // The flag set before the search is cleared by find, which then runs normally.
        finder.abort();
        QVERIFY(finder.aborted());
        finder.find();
        QCOMPARE(lists(found), QList<QStringList>{{at("root2/c")}});
    }

    void setRootVariants()
    {
        Zeta::FindFiles finder;
        finder.setFileGlobs({"*.otf"});
        QSignalSpy searching(&finder, &Zeta::FindFiles::searchingPath);
        // The roots are walked in the order given, not sorted. Passing a single path afterwards
        // replaces the whole list.
        finder.setRoot(QStringList{at("root2/c"), at("root/a/sub/deep")});
        finder.find();
        QCOMPARE(texts(searching), (QStringList{at("root2/c"), at("root/a/sub/deep")}));
        searching.clear();
        finder.setRoot(at("root2/c"));
        finder.find();
        QCOMPARE(texts(searching), QStringList{at("root2/c")});
    }
};

QUILLARY_TEST_GUILESS_MAIN(TestFindFiles)
#include "tst_findfiles.moc"
