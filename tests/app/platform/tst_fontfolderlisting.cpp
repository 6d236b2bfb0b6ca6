/*
 * Checks that FontFolderListing gives the same answers as QFileInfo for the entries a fonts folder
 * may hold. initTestCase builds a sandbox tree once: a first folder holding a plain font copy and,
 * beside it, a hard link, absolute and relative symlinks, a link leading out, a link to a folder,
 * a broken link, and a folder and a pipe named like fonts. It also makes a second folder with its
 * own Plain.ttf, an outside folder, and symlinks to the first and second folders. Each data
 * function turns these into rows, and each test works out its expected value with QFileInfo before
 * asking a fresh listing twice.
 */
#include "app/platform/fontfolderlisting.h"
#include "fifoguard.h"
#include "testsandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

using namespace QuillaryTest;
using Quillary::FontFolderListing;

namespace {

// Adds a second directory entry for the same inode through POSIX link(). It gives true only when
// link() returns 0, so a target name that exists already or one on another file system gives
// false.
bool hardLink(const QString &from, const QString &to)
{
    return ::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

} // namespace

// The listing answers every question exactly as a look-up of the file itself
// does (QFileInfo), for every kind of entry a fonts folder may hold.
class TestFontFolderListing : public QObject
{
    Q_OBJECT

    QString first;
    // Holds its own Plain.ttf, so in fileIn the order of the folders decides which Plain.ttf is
    // found.
    QString second;
    // The folder that LinkOutside.ttf and LinkToFolder.ttf lead into, outside both listed folders.
    QString outside;
    // The first and the second folder, each reached through a link to it.
    QString linkedFirst;
    QString linkedSecond;

private Q_SLOTS:
    void initTestCase()
    {
        const QString root = Sandbox::path(QStringLiteral("listing"));
        first = root + QStringLiteral("/first");
        second = root + QStringLiteral("/second");
        outside = root + QStringLiteral("/outside");
        linkedFirst = root + QStringLiteral("/linked-first");
        linkedSecond = root + QStringLiteral("/linked-second");
        for (const QString &folder : {first, second, outside})
            QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::link(first, linkedFirst));
        QVERIFY(QFile::link(second, linkedSecond));

        const QString font = debianFont(QStringLiteral("DejaVuSans.ttf"));
        QVERIFY(!font.isEmpty());
        const QString outsideFont = copyInto(font, outside, QStringLiteral("Outside.ttf"));
        QVERIFY(!outsideFont.isEmpty());
        const QString plain = copyInto(font, first, QStringLiteral("Plain.ttf"));
        QVERIFY(!plain.isEmpty());
        QVERIFY(hardLink(plain, first + QStringLiteral("/HardLink.ttf")));
        QVERIFY(QFile::link(plain, first + QStringLiteral("/LinkInFolder.ttf")));
        // The target is relative, so it resolves against the first folder, not against the working
        // directory.
        QVERIFY(QFile::link(QStringLiteral("Plain.ttf"), first + QStringLiteral("/RelativeLink.ttf")));
        QVERIFY(QFile::link(outsideFont, first + QStringLiteral("/LinkOutside.ttf")));
        // Named like a font but leads to a folder, so it is no regular file.
        QVERIFY(QFile::link(outside, first + QStringLiteral("/LinkToFolder.ttf")));
        // gone.ttf is never made, so this link stays broken.
        QVERIFY(QFile::link(first + QStringLiteral("/gone.ttf"), first + QStringLiteral("/Broken.ttf")));
        QVERIFY(QDir(first).mkdir(QStringLiteral("Folder.ttf")));
        QVERIFY(makeFifo(first + QStringLiteral("/Pipe.ttf")));
        QVERIFY(!copyInto(font, second, QStringLiteral("OnlySecond.ttf")).isEmpty());
        QVERIFY(!copyInto(font, second, QStringLiteral("Plain.ttf")).isEmpty());
        QVERIFY(QFile::link(plain, second + QStringLiteral("/LinkToFirst.ttf")));
    }

    void canonicalFilePath_data()
    {
        QTest::addColumn<QString>("path");
        // plain.ttf differs from Plain.ttf only in case, which checks that a name is matched
        // exactly as the file system does.
        const QStringList names{"Plain.ttf", "HardLink.ttf", "LinkInFolder.ttf", "RelativeLink.ttf", "LinkOutside.ttf",
                                "LinkToFolder.ttf", "Broken.ttf", "Folder.ttf", "Pipe.ttf", "missing.ttf", "plain.ttf"};
        for (const QString &name : names) {
            QTest::addRow("%s", qPrintable(name)) << first + QLatin1Char('/') + name;
            QTest::addRow("through a linked folder: %s", qPrintable(name)) << linkedFirst + QLatin1Char('/') + name;
        }
        QTest::addRow("file of a linked folder") << linkedSecond + QStringLiteral("/OnlySecond.ttf");
        QTest::addRow("link in a linked folder") << linkedSecond + QStringLiteral("/LinkToFirst.ttf");
        QTest::addRow("doubled slash") << first + QStringLiteral("//Plain.ttf");
        QTest::addRow("dot") << first + QStringLiteral("/./Plain.ttf");
        // Resolution follows linked-second to the real second folder before applying "..", which
        // reaches root and then first/Plain.ttf.
        QTest::addRow("dot dot") << linkedSecond + QStringLiteral("/../first/Plain.ttf");
        QTest::addRow("trailing slash") << first + QStringLiteral("/Folder.ttf/");
        QTest::addRow("folder itself") << first;
        QTest::addRow("folder that is not there") << first + QStringLiteral("/none/Plain.ttf");
        // A path component that is a file, so the path cannot resolve.
        QTest::addRow("a file taken for a folder") << first + QStringLiteral("/Plain.ttf/Plain.ttf");
        QTest::addRow("relative") << QStringLiteral("Plain.ttf");
        QTest::addRow("empty") << QString();
        QTest::addRow("root") << QStringLiteral("/");
    }

    void canonicalFilePath()
    {
        QFETCH(QString, path);
        FontFolderListing listing;
        // QFileInfo gives an empty string for a path that does not resolve, and the listing must
        // give the same.
        const QString expected = QFileInfo(path).canonicalFilePath();
        QCOMPARE(listing.canonicalFilePath(path), expected);
        // Asked again, from the listing made by the first question.
        QCOMPARE(listing.canonicalFilePath(path), expected);
    }

    void fileIn_data()
    {
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QString>("name");
        const QStringList names{"Plain.ttf", "HardLink.ttf", "LinkInFolder.ttf", "RelativeLink.ttf", "LinkOutside.ttf",
                                "LinkToFolder.ttf", "Broken.ttf", "Folder.ttf", "Pipe.ttf", "missing.ttf", "plain.ttf",
                                "OnlySecond.ttf", "LinkToFirst.ttf", ".", "..", ""};
        for (const QString &name : names) {
            QTest::addRow("first, then second: %s", qPrintable(name)) << QStringList{first, second} << name;
            // The second folder is reached through its link here, and the expected path keeps the
            // link as given.
            QTest::addRow("second, then first: %s", qPrintable(name)) << QStringList{linkedSecond, first} << name;
        }
        // A folder named twice must be read without error and still give its file.
        QTest::addRow("one folder named twice") << QStringList{second, second} << QStringLiteral("OnlySecond.ttf");
        QTest::addRow("a folder that is not there")
            << QStringList{first + QStringLiteral("/none"), second} << QStringLiteral("Plain.ttf");
        QTest::addRow("a file for a folder") << QStringList{first + QStringLiteral("/Plain.ttf"), second}
                                             << QStringLiteral("Plain.ttf");
    }

    // As installedFileFor() finds a store's bare file name: the first folder
    // where the name is a regular file, links followed.
    void fileIn()
    {
        QFETCH(QStringList, folders);
        QFETCH(QString, name);
        QString expected;
        for (const QString &folder : folders) {
            // isFile follows links, so LinkInFolder.ttf and LinkOutside.ttf count while
            // Broken.ttf, Folder.ttf, LinkToFolder.ttf and Pipe.ttf do not. An empty name never
            // matches.
            if (!name.isEmpty() && QFileInfo(folder + QLatin1Char('/') + name).isFile()) {
                expected = folder + QLatin1Char('/') + name;
                break;
            }
        }
        FontFolderListing listing;
        // The expected path joins the folder string as passed, unresolved, so the listing must not
        // canonicalise the folder it returns.
        QCOMPARE(listing.fileIn(folders, name), expected);
        QCOMPARE(listing.fileIn(folders, name), expected);
    }
};

QUILLARY_TEST_GUILESS_MAIN(TestFontFolderListing)
#include "tst_fontfolderlisting.moc"
