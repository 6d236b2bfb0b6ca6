// Picking a folder of fonts, checking families, installing them and
// uninstalling them again with backups: the whole way through the collection
// models, as the main window drives them.
#include "app/collection/folders.h"
#include "app/collection/folderselectionmodel.h"
#include "app/collection/fontfilter.h"
#include "app/collection/fonts.h"
#include "app/collection/settings.h"
#include "app/platform/platform.h"
#include "core/taskpool.h"
#include "storeentries.h"

#include "testsandbox.h"

#include <QAbstractItemModelTester>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace Quillary;

namespace {

QByteArray digest(const QString &file)
{
    // A missing or unreadable file yields an empty array instead of a hash.
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// The font files that fontconfig lists in the test's sandbox.
QStringList fontconfigFiles()
{
    QProcess list;
    // Prints only each font's file path, one per line, and waits up to 60 seconds. Splitting drops
    // the empty piece after the last line feed.
    list.start(QStringLiteral("fc-list"), {QStringLiteral("--format"), QStringLiteral("%{file}\n")});
    list.waitForFinished(60000);
    return QString::fromUtf8(list.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The file lists that installing and uninstalling write to the debug output.
QStringList fileListLines;

void keepFileListLines(QtMsgType, const QMessageLogContext &, const QString &message)
{
    // This handler is installed only around the install and uninstall calls, so the list holds
    // just the lines printed while they run. Every other message is dropped and not passed to the
    // previous handler.
    if (message.startsWith(QLatin1String("Installing fonts:")) || message.startsWith(QLatin1String("Uninstalling font files:")))
        fileListLines << message;
}

// ("a", "b")
QString quotedList(const QStringList &files)
{
    // Example: files a and b give ("a", "b"), the form the logged file lists take in the
    // comparisons below.
    QStringList quoted;
    for (const QString &file : files)
        quoted << QLatin1Char('"') + file + QLatin1Char('"');
    return QLatin1Char('(') + quoted.join(QLatin1String(", ")) + QLatin1Char(')');
}

} // namespace

class TestCollectionJourney : public QObject
{
    Q_OBJECT

private:
    // The sandbox's data folder holds the settings and the default backups.
    static QString iniFile() { return Settings::settingsFilePath(); }
    // Backups land here when no backup folder is set. The last test checks that nothing was saved
    // here.
    static QString defaultBackupFolder() { return QuillaryTest::Sandbox::appDataFile(QStringLiteral("uninstalled_fonts")); }

    static void removeProgramFiles()
    {
        // Deleting the settings file and the default backup folder before and after each test
        // keeps one test's backup setting and saved files out of the next.
        QFile::remove(iniFile());
        QDir(defaultBackupFolder()).removeRecursively();
    }

private slots:
    void init() { removeProgramFiles(); }

    void cleanup()
    {
        // Waits for pool tasks a test started before the files they work on are removed.
        Zeta::TaskPool::instance()->waitForDone();
        removeProgramFiles();
    }

    void pickCheckInstallUninstall()
    {
        const QString picked = QuillaryTest::Sandbox::path(QStringLiteral("picked fonts"));
        const QString backups = QuillaryTest::Sandbox::path(QStringLiteral("backups"));
        const QString userFonts = QuillaryTest::Sandbox::userFontsDir();
        QDir().mkpath(picked);
        // Three serif files and one Cantarell file go into the picked folder. Only the serif ones
        // are selected and installed later.
        const QStringList serifFiles = {"LiberationSerif-Regular.ttf", "LiberationSerif-Bold.ttf", "DejaVuSerif.ttf"};
        for (const QString &file : serifFiles + QStringList{"Cantarell-Regular.otf"})
            QVERIFY(!QuillaryTest::copyInto(QuillaryTest::debianFont(file), picked).isEmpty());
        {
            // The settings object lives only in this block, so it is gone before the models are
            // created. Backups go to the sandbox folder, not the default one.
            Settings settings;
            settings.setFontBackupFolder(backups);
            settings.setSaveUninstalledFonts(true);
        }

        Fonts fonts;
        FontFilter filter;
        filter.setSourceModel(&fonts);
        Folders folders;
        FolderSelectionModel chooser;
        chooser.setSourceModel(&folders);
        // Each tester checks its model's invariants on every change for the whole test and reports
        // failures through QtTest.
        const auto mode = QAbstractItemModelTester::FailureReportingMode::QtTest;
        QAbstractItemModelTester fontsTester(&fonts, mode);
        QAbstractItemModelTester filterTester(&filter, mode);
        QAbstractItemModelTester foldersTester(&folders, mode);
        QAbstractItemModelTester chooserTester(&chooser, mode);
        QSignalSpy loaded(&fonts, &Fonts::loadingFontsComplete);

        // Pick the folder: it is put first in the folder list, counted, and chosen.
        QCOMPARE(chooser.rowCount(), 2);
        // Before insertion the chooser has two rows and does not list the folder.
        QCOMPARE(chooser.rowForFolder(picked), -1);
        folders.insertFolder(picked);
        folders.updateFontCounts();
        // The folder is first among the folders yet sits at chooser row 1, so the chooser keeps
        // one row ahead of the folders.
        const int row = chooser.rowForFolder(picked);
        QCOMPARE(row, 1);
        // Column 0 holds the count from updateFontCounts: the four copied files.
        QCOMPARE(chooser.index(row, 0).data().toInt(), 4);
        // Column 1 holds the path, which is handed to the fonts model.
        fonts.setFolder(chooser.index(row, 1).data().toString());
        QVERIFY(loaded.wait(60000));
        // Four files make three families, since the two Liberation Serif files share one. Both the
        // reported count and the row count are 3.
        QCOMPARE(loaded.last().at(0).toInt(), 3);
        QCOMPARE(filter.rowCount(), 3);

        // Check the serif families in the searched list.
        filter.setFilterFixedString(QStringLiteral("SERIF"));
        // The match ignores case: SERIF keeps DejaVu Serif and Liberation Serif and drops
        // Cantarell.
        QCOMPARE(filter.rowCount(), 2);
        for (int r = 0; r < filter.rowCount(); ++r) {
            const QModelIndex index = filter.index(r, 0);
            // No decoration yet, because the badge image is checked below only for installed
            // families.
            QVERIFY(!index.data(Qt::DecorationRole).isValid());
            // Checking goes through the filter, whose setData reaches the fonts model's selection.
            QVERIFY(filter.setData(index, Qt::Checked, Qt::CheckStateRole));
            QCOMPARE(index.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        }
        QStringList checked = fonts.selectedFamilies();
        checked.sort();
        QCOMPARE(checked, QStringList({"DejaVu Serif", "Liberation Serif"}));
        // Nothing selected is installed yet, which the same call confirms as true after
        // installing.
        QVERIFY(!fonts.selectionHasInstalledFonts());

        // Install. The model has reloaded its installed-font state before the
        // window's receivers of fontsInstalled run.
        bool installedSeenByReceiver = false;
        // The flag stays false unless fontsInstalled fires with Liberation Serif already marked
        // installed.
        connect(&fonts, &Fonts::fontsInstalled, this,
                [&] { installedSeenByReceiver = fonts.isFamilyInstalled(QStringLiteral("Liberation Serif")); });
        QSignalSpy installStarted(&fonts, &Fonts::fontInstallStarted);
        QSignalSpy installed(&fonts, &Fonts::fontsInstalled);
        // Three files: two Liberation Serif styles and DejaVu Serif.
        const QStringList selectedFiles = fonts.selectedFontFiles();
        QCOMPARE(selectedFiles.size(), 3);
        fileListLines.clear();
        // The handler is in place only during the call, so the file list must be logged before
        // installSelection returns. The copying itself ends later, signalled by fontsInstalled.
        QtMessageHandler previousHandler = qInstallMessageHandler(keepFileListLines);
        fonts.installSelection();
        qInstallMessageHandler(previousHandler);
        // Exactly one line, listing the files in the order selectedFontFiles gave them.
        QCOMPARE(fileListLines, QStringList({QStringLiteral("Installing fonts: ") + quotedList(selectedFiles)}));
        // fontInstallStarted is emitted once, within the call.
        QCOMPARE(installStarted.count(), 1);
        QVERIFY(installed.wait(60000));
        QVERIFY(installedSeenByReceiver);

        // Only the three serif files reach the user fonts folder; Cantarell stays out.
        QStringList inFontsFolder = QDir(userFonts).entryList(QDir::Files);
        QStringList wanted = serifFiles;
        inFontsFolder.sort();
        wanted.sort();
        QCOMPARE(inFontsFolder, wanted);
        // fontconfig must list each copy at its new path. On failure the message shows everything
        // it did list.
        const QStringList known = fontconfigFiles();
        for (const QString &file : serifFiles)
            QVERIFY2(known.contains(userFonts + QLatin1Char('/') + file), qPrintable(known.join(QLatin1Char('\n'))));
        for (int r = 0; r < filter.rowCount(); ++r) {
            // Each shown family is now installed and carries a 72 by 14 badge image as its
            // decoration.
            const QImage badge = filter.index(r, 0).data(Qt::DecorationRole).value<QImage>();
            QCOMPARE(badge.size(), QSize(72, 14));
        }
        QVERIFY(fonts.isFamilyInstalled(QStringLiteral("DejaVu Serif")));
        QVERIFY(!fonts.isFamilyInstalled(QStringLiteral("Cantarell")));
        // Installing keeps the selection: both serif families are still selected.
        QCOMPARE(fonts.selectedRows().size(), 2);
        QVERIFY(fonts.selectionHasInstalledFonts());

        // Uninstall with backups. The collection reloads before the window's
        // receivers run, without the selection.
        bool reloadingSeenByReceiver = false;
        connect(&fonts, &Fonts::fontsUninstalled, this,
                [&] { reloadingSeenByReceiver = fonts.loading() && fonts.selectedRows().isEmpty(); });
        QSignalSpy uninstallStarted(&fonts, &Fonts::fontUninstallStarted);
        QSignalSpy uninstalled(&fonts, &Fonts::fontsUninstalled);
        // Cleared so that only the reload after uninstalling is counted.
        loaded.clear();
        // The installed copies go, not the picked folder's own files.
        QStringList installedCopies;
        // Each selected path is mapped by file name alone into the user fonts folder, keeping the
        // order.
        for (const QString &file : selectedFiles)
            installedCopies << userFonts + QLatin1Char('/') + QFileInfo(file).fileName();
        fileListLines.clear();
        previousHandler = qInstallMessageHandler(keepFileListLines);
        fonts.uninstallSelection();
        qInstallMessageHandler(previousHandler);
        // One log line names the copies, in the same order.
        QCOMPARE(fileListLines, QStringList({QStringLiteral("Uninstalling font files: ") + quotedList(installedCopies)}));
        QCOMPARE(uninstallStarted.count(), 1);
        QVERIFY(uninstalled.wait(60000));
        QVERIFY(reloadingSeenByReceiver);
        // The reload may already have finished while fontsUninstalled was awaited, so a count of
        // one is accepted without waiting again.
        QVERIFY(loaded.count() == 1 || loaded.wait(60000));

        // The user fonts folder ends empty. Each backup matches the source font by hash, the
        // picked files stay unchanged, and fontconfig no longer lists the copies.
        QVERIFY(QDir(userFonts).entryList(QDir::Files).isEmpty());
        for (const QString &file : serifFiles) {
            QCOMPARE(digest(backups + QLatin1Char('/') + file), digest(QuillaryTest::debianFont(file)));
            QCOMPARE(digest(picked + QLatin1Char('/') + file), digest(QuillaryTest::debianFont(file)));
            QVERIFY(!fontconfigFiles().contains(userFonts + QLatin1Char('/') + file));
        }
        // The model is back on the picked folder with all three families, and nothing is selected.
        QCOMPARE(fonts.source(), Fonts::SourceFolder);
        QCOMPARE(fonts.rowCount(), 3);
        QVERIFY(fonts.selectedFamilies().isEmpty());
        QVERIFY(!fonts.isFamilyInstalled(QStringLiteral("Liberation Serif")));
        // The search text survives the reload, so the filter still shows two rows, now without
        // badges.
        QCOMPARE(filter.searchText(), QStringLiteral("SERIF"));
        QCOMPARE(filter.rowCount(), 2);
        for (int r = 0; r < filter.rowCount(); ++r)
            QVERIFY(!filter.index(r, 0).data(Qt::DecorationRole).isValid());
    }

    void cancelledInstallStillEnds()
    {
        const QString picked = QuillaryTest::Sandbox::path(QStringLiteral("cancelled"));
        QDir().mkpath(picked);
        QVERIFY(!QuillaryTest::copyInto(QuillaryTest::debianFont(QStringLiteral("LiberationMono-Bold.ttf")), picked).isEmpty());
        Fonts fonts;
        QSignalSpy loaded(&fonts, &Fonts::loadingFontsComplete);
        fonts.setFolder(picked);
        QVERIFY(loaded.wait(60000));
        fonts.selectAll();

        QSignalSpy installed(&fonts, &Fonts::fontsInstalled);
        fonts.installSelection();
        // Cancelling right after starting can land before, during or after the copy. The checks
        // below accept both outcomes.
        fonts.cancelActions();
        // The signal may have fired before this line, so a nonzero count skips the wait.
        QVERIFY(installed.count() > 0 || installed.wait(60000));
        // Draining the pool and then the event queue lets queued results reach the model before
        // its state is read.
        Zeta::TaskPool::instance()->waitForDone();
        QCoreApplication::processEvents();
        // The selection stays; whatever was installed is known as installed.
        QCOMPARE(fonts.selectedFamilies(), QStringList({"Liberation Mono"}));
        const QString installedCopy = QuillaryTest::Sandbox::userFontsDir() + QStringLiteral("/LiberationMono-Bold.ttf");
        // Whatever the timing, the installed flag must agree with whether the copy exists on disk.
        QCOMPARE(fonts.isFamilyInstalled(QStringLiteral("Liberation Mono")), QFile::exists(installedCopy));

        // A cancelled uninstall ends the same way, and the collection reloads.
        fonts.installSelection();
        // This install is not cancelled, so a copy exists for the uninstall that follows. The wait
        // looks for a new emission, since the spy may already hold one.
        QVERIFY(installed.wait(60000));
        QVERIFY(QFile::exists(installedCopy));
        QSignalSpy uninstalled(&fonts, &Fonts::fontsUninstalled);
        loaded.clear();
        fonts.uninstallSelection();
        fonts.cancelActions();
        // As with installing, an emission before this line skips the wait.
        QVERIFY(uninstalled.count() > 0 || uninstalled.wait(60000));
        QVERIFY(loaded.count() > 0 || loaded.wait(60000));
        // A cancelled run can end with a second broadcast and reload.
        QTRY_VERIFY_WITH_TIMEOUT(Zeta::TaskPool::instance()->activeThreadCount() == 0 && !fonts.loading(), 60000);
        // The reload still finds the one family, and it drops the selection.
        QCOMPARE(fonts.families(), QStringList({"Liberation Mono"}));
        QVERIFY(fonts.selectedFamilies().isEmpty());
        QCOMPARE(fonts.isFamilyInstalled(QStringLiteral("Liberation Mono")), QFile::exists(installedCopy));
    }

    // A file that two profile entries name is listed twice in the installed
    // collection; an uninstall run still removes it once, with its backup.
    void aFileOfTwoEntriesIsUninstalledOnce()
    {
        const QString backups = QuillaryTest::Sandbox::path(QStringLiteral("backups"));
        // Backups go to the sandbox folder that the final hash check reads.
        Settings().setFontBackupFolder(backups);
        const QString liberation = QuillaryTest::debianFont(QStringLiteral("LiberationSans-Regular.ttf"));
        // The file is placed straight into the user fonts folder, without installSelection.
        const QString installed = QuillaryTest::copyInto(liberation, QuillaryTest::Sandbox::userFontsDir());
        QVERIFY(!installed.isEmpty());
        const QString name = QFileInfo(installed).fileName();
        // As an earlier version may have left them: the program's writes keep one entry per file.
        QVERIFY(QuillaryTest::writeStoreEntries(QStringLiteral("fonts"), {{QStringLiteral("Liberation Sans (TrueType)"), name},
                                                                          {QStringLiteral("Old Name (TrueType)"), name}}));

        Fonts fonts;
        QSignalSpy loaded(&fonts, &Fonts::loadingFontsComplete);
        fonts.loadInstalled(1);
        QVERIFY(loaded.wait(60000));
        const int row = fonts.families().indexOf(QStringLiteral("Liberation Sans"));
        QVERIFY(row >= 0);
        fonts.selectRow(row);
        // The same path appears twice, once for each store entry.
        QCOMPARE(fonts.selectedFontFiles(), QStringList({installed, installed}));

        QSignalSpy uninstalled(&fonts, &Fonts::fontsUninstalled);
        fileListLines.clear();
        QtMessageHandler previousHandler = qInstallMessageHandler(keepFileListLines);
        fonts.uninstallSelection();
        qInstallMessageHandler(previousHandler);
        // The log line names the file only once, so the duplicate is merged before removal starts.
        QCOMPARE(fileListLines, QStringList({QStringLiteral("Uninstalling font files: ") + quotedList({installed})}));
        QVERIFY(uninstalled.wait(60000));
        QVERIFY(!QFile::exists(installed));
        // The backup holds the original bytes.
        QCOMPARE(digest(backups + QLatin1Char('/') + name), digest(liberation));
        // Waits for the pool to go idle and the reload to end before the store file is removed.
        QTRY_VERIFY_WITH_TIMEOUT(Zeta::TaskPool::instance()->activeThreadCount() == 0 && !fonts.loading(), 60000);
        // Removing the profile store keeps the two hand-written entries out of later tests.
        QFile::remove(Platform::profileStorePath());
    }

    void fontsOutsideTheFontsFolderStay()
    {
        // The installed collection also lists the machine's own fonts (here the
        // sandbox's system font); uninstalling them changes nothing.
        Fonts fonts;
        QSignalSpy loaded(&fonts, &Fonts::loadingFontsComplete);
        fonts.loadInstalled(1);
        QVERIFY(loaded.wait(60000));
        const int row = fonts.families().indexOf(QStringLiteral("DejaVu Sans"));
        QVERIFY(row >= 0);
        fonts.selectRow(row);
        // DejaVu Sans comes only from the sandbox's system folder, outside the user fonts folder.
        const QString systemFont = QuillaryTest::Sandbox::systemFontsDir() + QStringLiteral("/DejaVuSans.ttf");
        QCOMPARE(fonts.selectedFontFiles(), QStringList({systemFont}));
        // Hashed before uninstalling, to show afterwards that the file is unchanged.
        const QByteArray before = digest(systemFont);

        QSignalSpy uninstalled(&fonts, &Fonts::fontsUninstalled);
        fonts.uninstallSelection();
        QVERIFY(uninstalled.wait(60000));
        // The collection reloads even after an uninstall that changed nothing.
        QVERIFY(loaded.wait(60000));
        QCOMPARE(digest(systemFont), before);
        QVERIFY(fonts.families().contains(QStringLiteral("DejaVu Sans")));
        // init removed the settings, so the default backup folder applies, and it must hold no
        // copy.
        QVERIFY(!QFile::exists(defaultBackupFolder() + QStringLiteral("/DejaVuSans.ttf")));
    }
};

QUILLARY_TEST_MAIN(TestCollectionJourney)
#include "tst_collectionjourney.moc"
