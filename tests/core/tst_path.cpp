/*
 * Checks the path helpers of the core library against string tables and against small folder trees
 * built afresh under the sandbox for each test. Pure string functions run through data-driven
 * rows. The file-system tests create files and folders with writeFile and mkpath, then compare
 * results with paths built by at. Error tests expect ensurePath to throw a heap pointer that the
 * catching test owns and deletes, and a temporary message handler captures debug output where a
 * function's logging is part of what is checked.
 */
#include "testsandbox.h"

#include "core/app.h"
#include "core/path.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <memory>
#include <unistd.h>

namespace {

// Creates any missing parent folders before writing, so a test can name a file deep in a tree that
// does not exist yet; the default content keeps the file non-empty.
void writeFile(const QString &path, const QByteArray &content = QByteArray("x"))
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Gives an empty array when the file cannot be opened, so a missing file never compares equal to
// non-empty expected content.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Filled by captureDebug while it is the installed handler; each test that reads it clears it
// first.
QStringList debugLines;

// Keeps only debug-level messages, so warnings raised during the same call do not change the
// compared list.
void captureDebug(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtDebugMsg)
        debugLines.append(message);
}

} // namespace

class TestPath : public QObject
{
    Q_OBJECT

    QString m_base;

    // Plain concatenation with one slash and no normalizing; expected paths in the tests are built
    // the same way so they compare equal to the library's output.
    QString at(const QString &relative) const { return m_base + QLatin1Char('/') + relative; }

private slots:
    void init()
    {
        // A fresh tree per test, inside the sandbox.
        m_base = QuillaryTest::Sandbox::path(QStringLiteral("paths/%1").arg(QTest::currentTestFunction()));
        // Removing first clears whatever an earlier run left in this test's folder, so the mkpath
        // below starts from an empty folder.
        QDir(m_base).removeRecursively();
        QVERIFY(QDir().mkpath(m_base));
    }

    // Doubled separators are collapsed and a trailing one is dropped, except for the root itself;
    // '.' and '..' stay as text and are not resolved.
    void normalizePath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("doubled separators") << "//a///b/" << "/a/b";
        QTest::newRow("relative") << "a//b/c/" << "a/b/c";
        QTest::newRow("root") << "/" << "/";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("dot kept") << "./a/../b" << "./a/../b";
    }
    void normalizePath()
    {
        QFETCH(QString, path);
        QTEST(Zeta::Path::normalizePath(path), "expected");
    }

    // An absolute second part replaces the first. An empty part contributes nothing, and the
    // result is normalized, except that an empty second part keeps the first part's trailing
    // slash: '/usr//lib/' gives '/usr/lib/'.
    void join_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<QString>("expected");
        QTest::newRow("folder and file") << "/usr/share/fonts/" << "a.ttf" << "/usr/share/fonts/a.ttf";
        QTest::newRow("absolute second wins") << "/usr" << "/etc" << "/etc";
        QTest::newRow("empty first") << "" << "x//y/" << "x/y";
        QTest::newRow("empty second") << "/usr//lib/" << "" << "/usr/lib/";
        QTest::newRow("both empty") << "" << "" << "";
        QTest::newRow("root and name") << "/" << "etc" << "/etc";
        QTest::newRow("relative parts") << "a/b" << "c//d" << "a/b/c/d";
        QTest::newRow("spaces and unicode") << "/f ö/" << "日本.ttf" << "/f ö/日本.ttf";
    }
    void join()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QTEST(Zeta::Path::join(a, b), "expected");
    }

    // Two pieces give 1 whether or not the path is absolute, and a single piece, the root or an
    // empty string give 0, so a leading slash is not counted.
    void depth_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("expected");
        QTest::newRow("absolute two") << "/a/b" << 1;
        QTest::newRow("relative two") << "a/b" << 1;
        QTest::newRow("one piece") << "a" << 0;
        QTest::newRow("root") << "/" << 0;
        QTest::newRow("empty") << "" << 0;
    }
    void depth()
    {
        QFETCH(QString, path);
        QTEST(Zeta::Path::depth(path), "expected");
    }

    // An absolute path yields '/', and a relative one yields its first name with a trailing slash;
    // a bare name, the root alone or an empty string yield empty.
    void firstPathElement_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("root") << "/" << "";
        QTest::newRow("absolute") << "/a/b" << "/";
        QTest::newRow("relative") << "a/b/c" << "a/";
        QTest::newRow("bare name") << "a" << "";
        QTest::newRow("empty") << "" << "";
    }
    void firstPathElement()
    {
        QFETCH(QString, path);
        QTEST(Zeta::Path::firstPathElement(path), "expected");
    }

    // The last part of each path is treated as a file name. One path gives its folder without a
    // trailing slash, and several give their shared folder with one: '/a/b/x' and '/a/c/y' give
    // '/a/'. Paths that share nothing, or that mix relative and absolute, give empty.
    void commonBasePath_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty list") << QStringList() << "";
        QTest::newRow("one path") << QStringList{"/a/b/x.ttf"} << "/a/b";
        QTest::newRow("shared folder") << QStringList{"/a/b/x", "/a/c/y"} << "/a/";
        QTest::newRow("last part is no element") << QStringList{"/a", "/a/b"} << "/";
        QTest::newRow("three deep") << QStringList{"/a/b/c/x", "/a/b/c/y", "/a/b/d"} << "/a/b/";
        QTest::newRow("different relative") << QStringList{"a/x", "b/x"} << "";
        QTest::newRow("relative and absolute") << QStringList{"a/x", "/a/x"} << "";
        QTest::newRow("bare names") << QStringList{"x", "y"} << "";
    }
    void commonBasePath()
    {
        QFETCH(QStringList, paths);
        QTEST(Zeta::Path::commonBasePath(paths), "expected");
    }

    // Input is normalized first, so '//usr/share//fonts/' lists '/' and then each longer prefix; a
    // relative path has no root entry.
    void getAncestors_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("absolute") << "//usr/share//fonts/" << QStringList{"/", "/usr", "/usr/share", "/usr/share/fonts"};
        QTest::newRow("relative") << "a/b" << QStringList{"a", "a/b"};
        QTest::newRow("root") << "/" << QStringList{"/"};
        QTest::newRow("empty") << "" << QStringList();
    }
    void getAncestors()
    {
        QFETCH(QString, path);
        QTEST(Zeta::Path::getAncestors(path), "expected");
    }

    void getLongestPathWithoutGlobbing_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no wildcard") << "/usr/share" << "/usr/share";
        QTest::newRow("wildcard folder kept") << "a/b*/c" << "a/b*";
        QTest::newRow("bare pattern") << "*.ttf" << "";
        QTest::newRow("question mark") << "/x/y/?.otf" << "/x/y";
    }
    void getLongestPathWithoutGlobbing()
    {
        QFETCH(QString, path);
        QTEST(Zeta::Path::getLongestPathWithoutGlobbing(path), "expected");
    }

    // Each helper gives an empty result for empty input, with two exceptions: the globber still
    // matches everything with '*', and prependRoot passes names through unchanged. A list with any
    // empty path has no common base.
    void emptyTextGivesEmptyResults()
    {
        QCOMPARE(Zeta::Path::commonBasePath(QStringList{QString(), QString()}), QString());
        QCOMPARE(Zeta::Path::commonBasePath(QStringList{QStringLiteral("/a/x"), QString()}), QString());
        QCOMPARE(Zeta::Path::getLongestPathWithoutGlobbing(QString()), QString());
        QCOMPARE(Zeta::Path::findLongestExistingPath(QString()), QString());
        QCOMPARE(Zeta::Path::getPathGlobber(QString()), QStringLiteral("*"));
        QCOMPARE(Zeta::Path::findMatchingPaths(QString()), QStringList());
        QCOMPARE(Zeta::Path::prependRoot(QString(), QStringList{QStringLiteral("a")}), QStringList{"a"});
    }

    // fonts holds the folders alpha (with x inside), album and beta, plus the file also-a-file, so
    // the prefix 'al' fits two folders and one file.
    void patternsOverARealTree()
    {
        QVERIFY(QDir().mkpath(at("fonts/alpha/x")));
        QVERIFY(QDir().mkpath(at("fonts/album")));
        QVERIFY(QDir().mkpath(at("fonts/beta")));
        writeFile(at("fonts/also-a-file"));

        // The search stops at the last part that exists as a folder. A partial name, a wildcard or
        // a file used as a folder all fall back to fonts, and an absolute path with nothing
        // existing falls back to '/'.
        QCOMPARE(Zeta::Path::findLongestExistingPath(at("fonts/al")), at("fonts"));
        QCOMPARE(Zeta::Path::findLongestExistingPath(at("fonts/alpha/x/nothing/more")), at("fonts/alpha/x"));
        QCOMPARE(Zeta::Path::findLongestExistingPath(at("fonts/a*/x")), at("fonts"));
        QCOMPARE(Zeta::Path::findLongestExistingPath(at("fonts/also-a-file/z")), at("fonts"));
        QCOMPARE(Zeta::Path::findLongestExistingPath(QStringLiteral("/quillary-no-such-folder/x")), QStringLiteral("/"));

        // The globber takes the part after the existing folder, cuts it before its first wildcard
        // and appends '*'; when the whole path exists, as fonts does, only '*' remains.
        QCOMPARE(Zeta::Path::getPathGlobber(at("fonts/al")), QStringLiteral("al*"));
        QCOMPARE(Zeta::Path::getPathGlobber(at("fonts/a?b/x")), QStringLiteral("a*"));
        QCOMPARE(Zeta::Path::getPathGlobber(at("fonts")), QStringLiteral("*"));

        // Matches are bare folder names in sorted order; also-a-file starts with 'al' but is left
        // out because it is a file.
        QCOMPARE(Zeta::Path::findMatchingPaths(at("fonts/al")), (QStringList{"album", "alpha"}));
        QCOMPARE(Zeta::Path::findMatchingPaths(at("fonts/")), (QStringList{"album", "alpha", "beta"}));
        QCOMPARE(Zeta::Path::findMatchingPaths(at("fonts/z")), QStringList());
    }

    void relativePatternsStayRelative()
    {
        // The working directory is the sandbox; a relative path is looked up
        // there, never under the root.
        const QString here = QDir::currentPath();
        // The process id keeps the folder name distinct between concurrent runs that share one
        // working directory.
        const QString name = QStringLiteral("rel-%1").arg(getpid());
        QVERIFY(QDir(here).mkpath(name + QStringLiteral("/inner")));
        QCOMPARE(Zeta::Path::findLongestExistingPath(name + QStringLiteral("/inner/none")), name + QStringLiteral("/inner"));
        // usr/share is relative and does not exist in the sandbox, so the result is empty rather
        // than the '/' that an absolute path with nothing existing gives.
        QCOMPARE(Zeta::Path::findLongestExistingPath(QStringLiteral("usr/share")), QString());
        QCOMPARE(Zeta::Path::findMatchingPaths(QStringLiteral("usr/sh")), QStringList());
        QCOMPARE(Zeta::Path::findMatchingPaths(name + QStringLiteral("/in")), QStringList{"inner"});
        // Removed by hand because it lies outside m_base, which is the only folder init clears.
        QDir(here + QLatin1Char('/') + name).removeRecursively();
    }

    void ensurePathCreatesMissingParents()
    {
        // Three levels are missing at once, so ensurePath has to create every parent on the way.
        const QString target = at("backup/deeper/still");
        Zeta::Path::ensurePath(target);
        QVERIFY(QFileInfo(target).isDir());
        // A second call on the existing folder does nothing.
        Zeta::Path::ensurePath(target);
        QVERIFY(QFileInfo(target).isDir());
    }

    // Each row writes a file at blocker before ensuring target: a file at the target itself and a
    // file where a parent folder should be give different reasons. The expected message is built
    // by concatenation, so the '%1' row checks that a literal marker in the path appears
    // unchanged.
    void ensurePathErrors_data()
    {
        QTest::addColumn<QString>("blocker");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("reason");
        QTest::newRow("file in the way") << "taken" << "taken" << "exists but is not a folder";
        QTest::newRow("file as parent") << "parent" << "parent/child" << "error creating path";
        QTest::newRow("marker in path") << "%1" << "%1" << "exists but is not a folder";
    }
    void ensurePathErrors()
    {
        QFETCH(QString, blocker);
        QFETCH(QString, target);
        QFETCH(QString, reason);
        writeFile(at(blocker), "keep");
        const QString path = at(target);
        // ensurePath throws a heap-allocated error by pointer. The unique_ptr takes ownership, so
        // the error is deleted even when a comparison below fails and returns early.
        try {
            Zeta::Path::ensurePath(path);
            QFAIL("no exception");
        } catch (Zeta::pathEnsureError *error) {
            // Thrown in zeta-qt4-core, caught here by its own type.
            std::unique_ptr<Zeta::pathEnsureError> owned(error);
            const QString expected = QStringLiteral("Error '") + reason + QStringLiteral("' ensuring path '") + path
                + QStringLiteral("'.");
            QCOMPARE(owned->message(), expected);
            // what() carries the same text in the local 8-bit encoding, so decoding it with
            // fromLocal8Bit must give back the message.
            QCOMPARE(QString::fromLocal8Bit(owned->what()), expected);
        }
        // A failing ensurePath leaves the blocking file's content as it was.
        QCOMPARE(readFile(at(blocker)), QByteArray("keep"));
    }

    // Catching by std::exception pointer shows that the error derives from std::exception, and the
    // dynamic_cast confirms the object really is the path error.
    void ensurePathErrorIsAStandardException()
    {
        writeFile(at("file"));
        try {
            Zeta::Path::ensurePath(at("file"));
            QFAIL("no exception");
        } catch (std::exception *error) {
            std::unique_ptr<std::exception> owned(error);
            QVERIFY(dynamic_cast<Zeta::pathEnsureError *>(owned.get()));
        }
    }

    void ensurePathOfEmptyPathThrows()
    {
        try {
            // An empty path is reported as a creation failure rather than accepted.
            Zeta::Path::ensurePath(QString());
            QFAIL("no exception");
        } catch (Zeta::pathEnsureError *error) {
            std::unique_ptr<Zeta::pathEnsureError> owned(error);
            QCOMPARE(owned->message(), QStringLiteral("Error 'error creating path' ensuring path ''."));
        }
    }

    void ensurePathOnUnreadableFolder()
    {
        // The superuser bypasses read permission, so the folder would stay readable and no error
        // would be thrown.
        if (geteuid() == 0)
            QSKIP("root reads every folder");
        const QString folder = at("locked");
        QVERIFY(QDir().mkpath(folder));
        // The owner may write to and enter the folder but not list it, which ensurePath is
        // expected to report as not readable.
        QVERIFY(QFile::setPermissions(folder, QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        try {
            Zeta::Path::ensurePath(folder);
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            QFAIL("no exception");
        } catch (Zeta::pathEnsureError *error) {
            std::unique_ptr<Zeta::pathEnsureError> owned(error);
            // Read permission is restored on both the failing and the throwing route before any
            // check, so the folder can still be removed later.
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            QCOMPARE(owned->message(),
                     QStringLiteral("Error 'exists but is not readable' ensuring path '%1'.").arg(folder));
        }
    }

    void copyFileIntoFolder()
    {
        writeFile(at("src/a.ttf"), "font data");
        QVERIFY(QDir().mkpath(at("target")));
        debugLines.clear();
        // The handler is swapped in only around copyFile and restored at once, so only the copy's
        // own debug lines are compared.
        const QtMessageHandler previous = qInstallMessageHandler(captureDebug);
        const bool copied = Zeta::copyFile(at("src/a.ttf"), at("target"));
        qInstallMessageHandler(previous);
        QVERIFY(copied);
        QCOMPARE(readFile(at("target/a.ttf")), QByteArray("font data"));
        // Copying into a folder logs exactly one debug line that names the source and the full
        // target file path.
        QCOMPARE(debugLines,
                 QStringList{QStringLiteral("Copying file \"%1\" to \"%2\"").arg(at("src/a.ttf"), at("target/a.ttf"))});
    }

    // copyFile returns false and changes nothing when the target file exists, the source is
    // missing or the target's folder does not exist; only a new name in an existing folder
    // succeeds.
    void copyFileNeverOverwrites()
    {
        writeFile(at("a.ttf"), "new");
        writeFile(at("b.ttf"), "old");
        QVERIFY(!Zeta::copyFile(at("a.ttf"), at("b.ttf")));
        QCOMPARE(readFile(at("b.ttf")), QByteArray("old"));
        QVERIFY(!Zeta::copyFile(at("missing.ttf"), at("c.ttf")));
        QVERIFY(!QFileInfo::exists(at("c.ttf")));
        QVERIFY(!Zeta::copyFile(at("a.ttf"), at("no/such/folder/a.ttf")));
        QVERIFY(Zeta::copyFile(at("a.ttf"), at("d.ttf")));
        QCOMPARE(readFile(at("d.ttf")), QByteArray("new"));
    }

    void pathContainsFiles()
    {
        writeFile(at("top/Upper.TTF"));
        writeFile(at("top/readme.txt"));
        writeFile(at("top/sub/deep.otf"));
        writeFile(at("empty/sub/deep.otf"));
        QVERIFY(QDir().mkpath(at("top/folder.ttf")));
        const QStringList patterns{"*.ttf", "*.otf"};
        // Only Upper.TTF can make top match: readme.txt does not fit, folder.ttf is a folder, and
        // the empty case shows that sub/deep.otf one level down does not count. So matching
        // ignores case and does not descend.
        QVERIFY(Zeta::pathContainsFiles(at("top"), patterns));
        QVERIFY(!Zeta::pathContainsFiles(at("empty"), patterns));
        QVERIFY(Zeta::pathContainsFiles(at("empty/sub"), patterns));
        QVERIFY(!Zeta::pathContainsFiles(at("nowhere"), patterns));
        QVERIFY(!Zeta::pathContainsFiles(at("top"), QStringList{"*.pfb"}));
        // A folder whose name matches is not a file.
        writeFile(at("dirsonly/x.txt"));
        QVERIFY(QDir().mkpath(at("dirsonly/y.ttf")));
        QVERIFY(!Zeta::pathContainsFiles(at("dirsonly"), patterns));
    }

    void getFilesInDir()
    {
        // Case-sensitive order: "B" before "a".
        writeFile(at("tree/a.ttf"));
        writeFile(at("tree/B.ttf"));
        writeFile(at("tree/sub2/z.otf"));
        writeFile(at("tree/sub1/y.otf"));
        writeFile(at("tree/sub1/deep/x.otf"));
        writeFile(at("outside/o.ttf"));
        // Links to a file and to a folder are absent from both listings below, so symlinks are
        // neither returned nor followed.
        QVERIFY(QFile::link(at("outside/o.ttf"), at("tree/link.ttf")));
        QVERIFY(QFile::link(at("outside"), at("tree/linkdir")));

        QCOMPARE(Zeta::Path::getFilesInDir(at("tree"), false), (QStringList{at("tree/B.ttf"), at("tree/a.ttf")}));
        // With recursion, a folder's own files come before those of its subfolders, which are
        // visited in name order, so sub1/y.otf comes before sub1/deep/x.otf.
        QCOMPARE(Zeta::Path::getFilesInDir(at("tree"), true),
                 (QStringList{at("tree/B.ttf"), at("tree/a.ttf"), at("tree/sub1/y.otf"), at("tree/sub1/deep/x.otf"),
                              at("tree/sub2/z.otf")}));
        QCOMPARE(Zeta::Path::getFilesInDir(at("none"), true), QStringList());
    }

    void getFilesFromPathAsUrls()
    {
        // Order by name ignoring case: "a" before "B".
        writeFile(at("urls/B.ttf"));
        writeFile(at("urls/a.ttf"));
        QVERIFY(QDir().mkpath(at("urls/folder")));
        // Only files come back, so the folder is skipped, and they come as local-file URLs;
        // toLocalFiles and fromLocalFiles convert between the two forms in both directions.
        const QList<QUrl> urls = Zeta::Path::getFilesFromPath(at("urls"));
        QCOMPARE(urls, (QList<QUrl>{QUrl::fromLocalFile(at("urls/a.ttf")), QUrl::fromLocalFile(at("urls/B.ttf"))}));
        QCOMPARE(Zeta::Path::toLocalFiles(urls), (QStringList{at("urls/a.ttf"), at("urls/B.ttf")}));
        QCOMPARE(Zeta::Path::fromLocalFiles(QStringList{at("urls/a.ttf")}), QList<QUrl>{urls.first()});
    }

    void prependRoot()
    {
        // A trailing slash on the root is not doubled, and an absolute entry is kept as it is.
        QCOMPARE(Zeta::Path::prependRoot(QStringLiteral("/r/"), QStringList{"a", "b/c", "/abs"}),
                 (QStringList{"/r/a", "/r/b/c", "/abs"}));
        QCOMPARE(Zeta::Path::prependRoot(QStringLiteral("/r"), QStringList()), QStringList());
    }

    void userTempPathIsUnderHome()
    {
        QCOMPARE(Zeta::Path::userTempPath(), QDir::homePath() + QStringLiteral("/Local Settings/Temp"));
    }

    void rootPath()
    {
        writeFile(at("r/file"));
        // An existing file resolves to '/', while a path that does not exist gives empty.
        QCOMPARE(Zeta::Path::rootPath(at("r/file")), QStringLiteral("/"));
        QCOMPARE(Zeta::Path::rootPath(at("no/such/thing")), QString());
    }

    void rootPathOfEmptyPathNeedsApp()
    {
        // The throw is expected only while the application object is uninitialized, so that state
        // is asserted first.
        QVERIFY(!Zeta::App::initialized);
        QVERIFY_THROWS_EXCEPTION(Zeta::AppNotInitialized, Zeta::Path::rootPath(QString()));
    }
};

QUILLARY_TEST_GUILESS_MAIN(TestPath)
#include "tst_path.moc"
