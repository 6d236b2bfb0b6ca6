/*
 * Tests WindowsFontRegistry, a cache that reload() builds from the store's "fonts" entries and
 * from what fontconfig lists; it answers path, entry-name and file-name queries until the next
 * reload() or clear(). Each test starts from init(), which deletes the profile store, empties the
 * sandbox's user font folder, refreshes the font cache and clears the registry, so nothing carries
 * over between tests. Tests then write store entries or copy fonts in, call reload(), and check
 * the query results against each other, against the folder look-up helpers and against a fresh
 * fontconfig. The last test reads the cache from several threads while the main thread reloads it.
 */
#include "app/collection/fontfileoperations.h"
#include "app/collection/windowsfontregistry.h"
#include "app/platform/platform.h"
#include "fifoguard.h"
#include "storeentries.h"
#include "testsandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fontconfig/fontconfig.h>

#include <atomic>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace QuillaryTest;
using namespace Quillary;

namespace {

// An entry as the store may hold it, from any version: written as it is.
void store(const QString &entry, const QString &value)
{
    // On failure QVERIFY returns only from this helper, though the failure is still recorded
    // against the running test.
    QVERIFY(writeStoreEntries(QStringLiteral("fonts"), {{entry, value}}));
}

// Every font file that a freshly started fontconfig lists.
QStringList fontconfigFiles()
{
    QStringList files;
    // A newly loaded configuration, not the process's current one, so the list shows the folders
    // as they are now.
    FcConfig *config = FcInitLoadConfigAndFonts();
    FcFontSet *fonts = FcConfigGetFonts(config, FcSetSystem);
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
        FcChar8 *file = nullptr;
        if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) == FcResultMatch)
            files << QFile::decodeName(reinterpret_cast<const char *>(file));
    }
    FcConfigDestroy(config);
    // One file can appear in several patterns, as a collection's faces do, so duplicates are
    // removed, and sorting matches the sorted paths it is compared with.
    files.removeDuplicates();
    files.sort();
    return files;
}

} // namespace

class TestWindowsFontRegistry : public QObject
{
    Q_OBJECT

    QString fonts;

private Q_SLOTS:
    // The folder path is fetched once, and init() empties and recreates the folder before each
    // test.
    void initTestCase() { fonts = Sandbox::userFontsDir(); }

    void init()
    {
        // The store and the folder's files go before the cache refresh and the clear, so both
        // start from an empty user folder.
        QFile::remove(Platform::profileStorePath());
        QDir(fonts).removeRecursively();
        QDir().mkpath(fonts);
        Platform::refreshFontCache();
        WindowsFontRegistry::clear();
    }

    // Without store entries the cache lists exactly what fontconfig lists.
    void listsWhatFontconfigLists()
    {
        copyInto(debianFont(QStringLiteral("LiberationSans-Regular.ttf")), fonts);
        copyInto(debianFont(QStringLiteral("Cantarell-Regular.otf")), fonts);
        WindowsFontRegistry::broadcastFontChange();
        WindowsFontRegistry::reload();

        QStringList paths = WindowsFontRegistry::installedFontPaths();
        paths.sort();
        QCOMPARE(paths, fontconfigFiles());
        // Three files: the two copied in and DejaVuSans.ttf from the sandbox's system font folder,
        // checked below.
        QCOMPARE(paths.size(), 3);
        QCOMPARE(WindowsFontRegistry::entryNameFor(fonts + QStringLiteral("/LiberationSans-Regular.ttf")),
                 QStringLiteral("Liberation Sans (TrueType)"));
        QCOMPARE(WindowsFontRegistry::entryNameFor(Sandbox::systemFontsDir() + QStringLiteral("/DejaVuSans.ttf")),
                 QStringLiteral("DejaVu Sans (TrueType)"));
        // registeredFileNames holds bare file names in sorted order.
        QCOMPARE(WindowsFontRegistry::registeredFileNames(),
                 QStringList({QStringLiteral("Cantarell-Regular.otf"), QStringLiteral("DejaVuSans.ttf"), QStringLiteral("LiberationSans-Regular.ttf")}));
        // With no store entries, registryValues gives the same full paths as installedFontPaths,
        // in the same order.
        QCOMPARE(WindowsFontRegistry::registryValues(), WindowsFontRegistry::installedFontPaths());
    }

    void storeEntries()
    {
        const QString installed = copyInto(debianFont(QStringLiteral("LiberationMono-Regular.ttf")), fonts);
        // The A to D prefixes fix the entry-name order that listing and ties follow.
        store(QStringLiteral("A Bare Name (TrueType)"), QStringLiteral("LiberationMono-Regular.ttf"));
        store(QStringLiteral("B Not There (TrueType)"), QStringLiteral("Nowhere.ttf"));
        store(QStringLiteral("C Full Path (TrueType)"), QStringLiteral("/no/such/folder/Gone.ttf"));
        store(QStringLiteral("D Same Path (TrueType)"), QStringLiteral("/no/such/folder/Gone.ttf"));
        WindowsFontRegistry::reload();

        // A bare file name found in the fonts folder: in all three maps.
        QVERIFY(WindowsFontRegistry::registryValues().contains(QStringLiteral("LiberationMono-Regular.ttf")));
        QCOMPARE(WindowsFontRegistry::entryNameFor(installed), QStringLiteral("A Bare Name (TrueType)"));
        // isFileRegistered matches by file name alone, so the same name under another folder
        // counts.
        QVERIFY(WindowsFontRegistry::isFileRegistered(QStringLiteral("/elsewhere/LiberationMono-Regular.ttf")));
        // The file is listed once: fontconfig's entry for it is not added again.
        QCOMPARE(WindowsFontRegistry::installedFontPaths().count(installed), 1);

        // A bare name in neither folder: in no map.
        QVERIFY(!WindowsFontRegistry::registryValues().contains(QStringLiteral("Nowhere.ttf")));
        QVERIFY(!WindowsFontRegistry::isFileRegistered(QStringLiteral("Nowhere.ttf")));

        // A full path is taken as it is, whether the file exists or not.
        QVERIFY(WindowsFontRegistry::registryValues().contains(QStringLiteral("/no/such/folder/Gone.ttf")));
        // Of two entries naming one file, the first in entry order is found.
        QCOMPARE(WindowsFontRegistry::entryNameFor(QStringLiteral("/no/such/folder/Gone.ttf")), QStringLiteral("C Full Path (TrueType)"));
        // The bare name Gone.ttf matches the full path stored for it.
        QVERIFY(WindowsFontRegistry::isFileRegistered(QStringLiteral("Gone.ttf")));

        // Ordered by entry name.
        const QStringList paths = WindowsFontRegistry::installedFontPaths();
        // "A Bare Name" sorts first, so its found path leads, and the path shared by C and D
        // follows.
        QCOMPARE(paths.first(), installed);
        QCOMPARE(paths.at(1), QStringLiteral("/no/such/folder/Gone.ttf"));
        // registryValues keeps the value as stored, the bare name, not the path it was found at.
        QCOMPARE(WindowsFontRegistry::registryValues().first(), QStringLiteral("LiberationMono-Regular.ttf"));
    }

    // A store entry's bare file name stands for the file that a look-up of
    // the name in the font folders finds (installedFileFor), whatever lies
    // under the name: a file, a link to one, a broken link, a folder.
    void bareNamesFoundAsTheFoldersHoldThem_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("found");
        QTest::newRow("file") << QStringLiteral("LiberationMono-Regular.ttf") << true;
        QTest::newRow("hard link") << QStringLiteral("Hard.ttf") << true;
        QTest::newRow("link") << QStringLiteral("Linked.ttf") << true;
        QTest::newRow("link out of the folder") << QStringLiteral("Outside.ttf") << true;
        QTest::newRow("broken link") << QStringLiteral("Broken.ttf") << false;
        QTest::newRow("link to a folder") << QStringLiteral("ToFolder.ttf") << false;
        QTest::newRow("folder") << QStringLiteral("Folder.ttf") << false;
        QTest::newRow("other case") << QStringLiteral("liberationmono-regular.ttf") << false;
        QTest::newRow("not there") << QStringLiteral("Nowhere.ttf") << false;
    }

    void bareNamesFoundAsTheFoldersHoldThem()
    {
        QFETCH(QString, name);
        QFETCH(bool, found);
        // The outside folder is rebuilt for each row so that every link target is freshly made.
        const QString elsewhere = Sandbox::path(QStringLiteral("elsewhere"));
        QDir(elsewhere).removeRecursively();
        QVERIFY(QDir().mkpath(elsewhere));
        const QString liberation = copyInto(debianFont(QStringLiteral("LiberationMono-Regular.ttf")), fonts);
        const QString outside = copyInto(debianFont(QStringLiteral("DejaVuSerif.ttf")), elsewhere);
        QVERIFY(!liberation.isEmpty() && !outside.isEmpty());
        // A hard link made with POSIX link(), which returns 0 on success; to any look-up it is an
        // ordinary file.
        QCOMPARE(::link(QFile::encodeName(liberation).constData(), QFile::encodeName(fonts + QStringLiteral("/Hard.ttf")).constData()), 0);
        QVERIFY(QFile::link(liberation, fonts + QStringLiteral("/Linked.ttf")));
        QVERIFY(QFile::link(outside, fonts + QStringLiteral("/Outside.ttf")));
        // gone.ttf is never created, so Broken.ttf dangles.
        QVERIFY(QFile::link(fonts + QStringLiteral("/gone.ttf"), fonts + QStringLiteral("/Broken.ttf")));
        QVERIFY(QFile::link(elsewhere, fonts + QStringLiteral("/ToFolder.ttf")));
        QVERIFY(QDir(fonts).mkdir(QStringLiteral("Folder.ttf")));
        store(QStringLiteral("Stored (TrueType)"), name);
        WindowsFontRegistry::reload();

        const QString file = installedFileFor(name);
        // A found name resolves to its path under the user fonts folder, not to a link's target.
        QCOMPARE(file, found ? fonts + QLatin1Char('/') + name : QString());
        QCOMPARE(WindowsFontRegistry::registryValues().contains(name), found);
        QCOMPARE(WindowsFontRegistry::entryNameFor(fonts + QLatin1Char('/') + name),
                 found ? QStringLiteral("Stored (TrueType)") : QString());
    }

    // An entry whose path leads to a FIFO is never offered for loading: the
    // load would wait in open() for good.
    void entriesOfFifosAreLeftOut()
    {
        const QString work = Sandbox::path(QStringLiteral("work"));
        QVERIFY(QDir().mkpath(work));
        const QString fifo = work + QStringLiteral("/pipe");
        const QString link = work + QStringLiteral("/link.ttf");
        QFile::remove(fifo);
        QFile::remove(link);
        QVERIFY(makeFifo(fifo));
        QVERIFY(QFile::link(fifo, link));
        store(QStringLiteral("A FIFO (TrueType)"), fifo);
        store(QStringLiteral("B Link (TrueType)"), link);
        store(QStringLiteral("C Gone (TrueType)"), QStringLiteral("/no/such/folder/Gone.ttf"));
        WindowsFontRegistry::reload();
        QVERIFY(!WindowsFontRegistry::installedFontPaths().contains(fifo));
        QVERIFY(!WindowsFontRegistry::installedFontPaths().contains(link));
        QVERIFY(!WindowsFontRegistry::isFileRegistered(link));
        // A path to a missing file stays listed, so only entries that lead to FIFOs are dropped,
        // not every path that cannot be opened.
        QVERIFY(WindowsFontRegistry::installedFontPaths().contains(QStringLiteral("/no/such/folder/Gone.ttf")));
    }

    void exactComparisons()
    {
        const QString installed = copyInto(debianFont(QStringLiteral("LiberationMono-Regular.ttf")), fonts);
        WindowsFontRegistry::reload();
        QVERIFY(WindowsFontRegistry::isFileRegistered(installed));
        QVERIFY(!WindowsFontRegistry::isFileRegistered(QStringLiteral("liberationmono-regular.ttf")));
        QVERIFY(!WindowsFontRegistry::entryNameFor(installed).isEmpty());
        // Comparisons are on exact strings: upper case, a doubled slash or an empty path matches
        // nothing.
        QCOMPARE(WindowsFontRegistry::entryNameFor(installed.toUpper()), QString());
        QCOMPARE(WindowsFontRegistry::entryNameFor(QString(installed).replace(QStringLiteral("/fonts/"), QStringLiteral("/fonts//"))), QString());
        QCOMPARE(WindowsFontRegistry::entryNameFor(QString()), QString());
    }

    // Whether a file of the name lies in a system font folder, answered from
    // the last reload exactly as the look-up in the folders answers it then.
    void fileNamesInTheFontFolders()
    {
        const QString liberation = copyInto(debianFont(QStringLiteral("LiberationMono-Regular.ttf")), fonts);
        copyInto(debianFont(QStringLiteral("DejaVuSerif.ttf")), fonts, QStringLiteral(".Hidden.ttf"));
        QVERIFY(QFile::link(liberation, fonts + QStringLiteral("/Linked.ttf")));
        QVERIFY(QFile::link(fonts + QStringLiteral("/gone.ttf"), fonts + QStringLiteral("/Broken.ttf")));
        QVERIFY(QDir(fonts).mkdir(QStringLiteral("Folder.ttf")));
        WindowsFontRegistry::reload();

        // Matching is by file name from any folder: hidden files and links to files count, while
        // broken links and folders do not.
        const QList<QPair<QString, bool>> cases = {
            {QStringLiteral("/any/where/LiberationMono-Regular.ttf"), true},
            {QStringLiteral("LiberationMono-Regular.ttf"), true},
            {QStringLiteral("/any/where/liberationmono-regular.ttf"), false},
            {QStringLiteral("/any/where/.Hidden.ttf"), true},
            {QStringLiteral("/any/where/Linked.ttf"), true},
            {QStringLiteral("/any/where/Broken.ttf"), false},
            {QStringLiteral("/any/where/Folder.ttf"), false},
            {QStringLiteral("/any/where/DejaVuSans.ttf"), false},
            {QString(), false},
        };
        for (const auto &[path, expected] : cases) {
            QVERIFY2(WindowsFontRegistry::isFileInFontFolder(path) == expected, qPrintable(path));
            // isFileInstalled must agree with the cached answer as long as nothing has changed
            // since the reload.
            QVERIFY2(isFileInstalled(path) == expected, qPrintable(path));
        }

        // Taken at the reload: a file removed since is found until the next one.
        QVERIFY(QFile::remove(liberation));
        // Still found after removal, because the answer comes from the last reload.
        QVERIFY(WindowsFontRegistry::isFileInFontFolder(liberation));
        WindowsFontRegistry::reload();
        QVERIFY(!WindowsFontRegistry::isFileInFontFolder(liberation));
    }

    void clearEmptiesEverything()
    {
        store(QStringLiteral("X (TrueType)"), QStringLiteral("/x.ttf"));
        copyInto(debianFont(QStringLiteral("LiberationMono-Regular.ttf")), fonts);
        WindowsFontRegistry::reload();
        QVERIFY(!WindowsFontRegistry::installedFontPaths().isEmpty());
        QVERIFY(WindowsFontRegistry::isFileInFontFolder(QStringLiteral("LiberationMono-Regular.ttf")));
        // clear() empties every map, the folder file names included.
        WindowsFontRegistry::clear();
        QCOMPARE(WindowsFontRegistry::installedFontPaths(), QStringList());
        QCOMPARE(WindowsFontRegistry::registryValues(), QStringList());
        QCOMPARE(WindowsFontRegistry::registeredFileNames(), QStringList());
        QVERIFY(!WindowsFontRegistry::isFileRegistered(QStringLiteral("/x.ttf")));
        QVERIFY(!WindowsFontRegistry::isFileInFontFolder(QStringLiteral("LiberationMono-Regular.ttf")));
        QCOMPARE(WindowsFontRegistry::entryNameFor(QStringLiteral("/x.ttf")), QString());
    }

    // Uninstall tasks read the cache from pool threads while the GUI thread
    // reloads it: every reader sees the old maps or the new ones.
    void readersDuringReloads()
    {
        for (int i = 0; i < 20; ++i)
            store(QStringLiteral("Font %1 (TrueType)").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("/fonts/f%1.ttf").arg(i));
        WindowsFontRegistry::reload();
        // Every later reload reads the same store, so a reader that sees another count has caught
        // a cache between states.
        const int expected = int(WindowsFontRegistry::installedFontPaths().size());

        std::atomic<bool> stop{false};
        std::atomic<int> torn{0};
        std::vector<std::thread> readers;
        for (int t = 0; t < 4; ++t) {
            readers.emplace_back([&] {
                while (!stop.load()) {
                    // A missing or misnamed entry for f7, or a wrong path count, adds to torn, and
                    // any nonzero total fails the test.
                    if (WindowsFontRegistry::entryNameFor(QStringLiteral("/fonts/f7.ttf")) != QLatin1String("Font 07 (TrueType)"))
                        ++torn;
                    if (WindowsFontRegistry::installedFontPaths().size() != expected)
                        ++torn;
                }
            });
        }
        // Thirty reloads race the four readers before they are told to stop.
        for (int i = 0; i < 30; ++i)
            WindowsFontRegistry::reload();
        stop = true;
        for (auto &reader : readers)
            reader.join();
        QCOMPARE(torn.load(), 0);
    }
};

QUILLARY_TEST_GUILESS_MAIN(TestWindowsFontRegistry)
#include "tst_windowsfontregistry.moc"
