/*
 * Exercises the font install and uninstall tasks against a sandboxed user fonts folder:
 * installFontFile copies a file in, registers it and writes its entry to the "fonts" section of
 * the profile store, while uninstallFontFile backs the file up into the backup folder, deletes it
 * and drops its entry. A message handler collects every log line so tests can compare the exact
 * lines a task writes, and init resets settings, backups, store, fonts and work folders, the
 * registry and the font cache, then discards the lines of that reset. Many cases check that a
 * failing task leaves the fonts folder, backups and store as they were, with no hidden files left
 * behind, and that lastTaskFailure names the cause.
 */
#include "app/collection/filesteps.h"
#include "app/collection/fontfileoperations.h"
#include "app/collection/settings.h"
#include "app/collection/truetypefullname.h"
#include "app/collection/windowsfontregistry.h"
#include "app/platform/platform.h"
#include "app/platform/profilestore.h"
#include "fifoguard.h"
#include "filesizelimit.h"
#include "privatemount.h"
#include "sfntbuilder.h"
#include "storeentries.h"
#include "std/logger.h"
#include "testsandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QScopeGuard>

#include <fontconfig/fontconfig.h>

using namespace QuillaryTest;
using namespace Quillary;

namespace {

// Qt can call the message handler from any thread that logs, so the list is guarded.
QMutex messagesMutex;
QStringList messages;

// Replaces the default handler, so the lines are kept for comparison instead of printed; the
// message type and context are not kept.
void collectMessages(QtMsgType, const QMessageLogContext &, const QString &message)
{
    QMutexLocker locker(&messagesMutex);
    messages << message;
}

QStringList takeMessages()
{
    QMutexLocker locker(&messagesMutex);
    // Hands back the lines collected so far and leaves the list empty, so each call sees only the
    // lines since the one before.
    return std::exchange(messages, {});
}

// The task's own debug lines, without the "Copying file" lines of the copy helper.
QStringList takeTaskLines()
{
    QStringList lines = takeMessages();
    lines.removeIf([](const QString &line) { return line.startsWith(QLatin1String("Copying file ")); });
    return lines;
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file reads as an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Whether a freshly started fontconfig (as a newly started program sees the
// fonts) lists the file.
bool fontconfigLists(const QString &path)
{
    // A new configuration loaded from scratch each call, so a cached one cannot hide a font added
    // or removed since.
    FcConfig *config = FcInitLoadConfigAndFonts();
    FcFontSet *fonts = FcConfigGetFonts(config, FcSetSystem);
    bool found = false;
    // Stops at the first font whose file name equals the path exactly; a null font set finds
    // nothing.
    for (int i = 0; fonts && i < fonts->nfont && !found; ++i) {
        FcChar8 *file = nullptr;
        if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) == FcResultMatch)
            found = QFile::decodeName(reinterpret_cast<const char *>(file)) == path;
    }
    FcConfigDestroy(config);
    return found;
}

QString storedEntry(const QString &key)
{
    // The section is a list of key and value pairs: the value of the first pair with the key, or
    // an empty string when no pair has it.
    const auto entries = Platform::profileSection(QStringLiteral("fonts"));
    for (const auto &entry : entries) {
        if (entry.first == key)
            return entry.second;
    }
    return QString();
}

QStringList hiddenFiles(const QString &folder)
{
    // Only the dot-named files of the folder, the names that a task's leftover temporary files
    // would show up under.
    return QDir(folder).entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden);
}

void emptyFolder(const QString &folder)
{
    QDir dir(folder);
    // Empties the folder but keeps the folder itself.
    const QStringList entries = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        const QFileInfo info(dir.filePath(entry));
        // A link to a folder is removed as a link, not followed: fonts/linked points at the work
        // folder, whose files must not go with it.
        if (info.isDir() && !info.isSymLink())
            QDir(info.filePath()).removeRecursively();
        else
            QFile::remove(info.filePath());
    }
}

QString appFile(const QString &name)
{
    return Sandbox::appDataFile(name);
}

} // namespace

class TestFontFileOperations : public QObject
{
    Q_OBJECT

    QString fonts;
    // Scratch folder for sources, backups and other files outside the fonts folder, emptied in
    // each init.
    QString work;
    // Paths of the system's own copies of the two fonts, the contents most tests compare against.
    QString liberation;
    QString dejavu;

    // A font file outside the fonts folder, ready to install.
    QString source(const QString &debianName, const QString &asName = QString())
    {
        // Copies the font into work/src, under asName when one is given, and answers with the
        // copy's path.
        QDir().mkpath(work + QStringLiteral("/src"));
        return copyInto(debianFont(debianName), work + QStringLiteral("/src"), asName);
    }

private Q_SLOTS:
    void initTestCase()
    {
        fonts = Sandbox::userFontsDir();
        work = Sandbox::path(QStringLiteral("work"));
        liberation = debianFont(QStringLiteral("LiberationSans-Regular.ttf"));
        dejavu = debianFont(QStringLiteral("DejaVuSans.ttf"));
        QVERIFY(!liberation.isEmpty() && !dejavu.isEmpty());
        // The logger writes to quillary.log in the sandbox, the file loadingFonts reads.
        Logger::init(QFile::encodeName(Sandbox::path(QStringLiteral("quillary.log"))).toStdString());
        qInstallMessageHandler(collectMessages);
    }

    // Gives the default message handler back.
    void cleanupTestCase() { qInstallMessageHandler(nullptr); }

    void init()
    {
        // Without a settings file each test starts from the default settings, with overwriting on
        // and uninstalled fonts saved.
        QFile::remove(Settings::settingsFilePath());
        QDir(appFile(QStringLiteral("uninstalled_fonts"))).removeRecursively();
        QFile::remove(Platform::profileStorePath());
        emptyFolder(fonts);
        emptyFolder(work);
        WindowsFontRegistry::clear();
        Platform::refreshFontCache();
        // Discards the lines the reset itself logged.
        takeMessages();
    }

    void cleanup()
    {
        QFile::remove(Settings::settingsFilePath());
        QDir(appFile(QStringLiteral("uninstalled_fonts"))).removeRecursively();
    }

    void constantLists()
    {
        // In the sandbox both system font paths are the user fonts folder.
        QCOMPARE(systemFontPaths(), QStringList({fonts, fonts}));
        QCOMPARE(fontFileFilters(), QStringList({QStringLiteral("*.ttf"), QStringLiteral("*.otf"), QStringLiteral("*.ttc"),
                                                 QStringLiteral("*.otc")}));
    }

    void installPath()
    {
        // Only the file name is kept: the font lands directly in the fonts folder.
        QCOMPARE(installPathFor(QStringLiteral("/some/where/Font.ttf")), fonts + QStringLiteral("/Font.ttf"));
    }

    // A relative backup folder, the default one included, lies in the
    // program's data folder; an emptied setting means the default.
    void backupPath_data()
    {
        QTest::addColumn<bool>("set");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        const QString dataFolder = Sandbox::appDataDir();
        QTest::newRow("unset") << false << QString() << "/some/where/Font.ttf" << dataFolder + "/uninstalled_fonts/Font.ttf";
        QTest::newRow("empty") << true << QString() << "/some/where/Font.ttf" << dataFolder + "/uninstalled_fonts/Font.ttf";
        // A relative setting lies under the data folder, and a relative font path keeps only its
        // name.
        QTest::newRow("relative") << true << "kept/old" << "Font.ttf" << dataFolder + "/kept/old/Font.ttf";
        // The trailing slash of the setting gives no double slash in the result.
        QTest::newRow("absolute") << true << work + "/backups/" << "/x/Font.ttf" << work + "/backups/Font.ttf";
    }

    void backupPath()
    {
        QFETCH(bool, set);
        QFETCH(QString, setting);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        // Rows that leave the setting unset rely on init having removed the settings file.
        if (set)
            Settings().setFontBackupFolder(setting);
        QCOMPARE(backupPathFor(path), expected);
    }

    // A font in a subfolder of the fonts folder keeps that subfolder.
    void backupPathKeepsTheSubfolder()
    {
        Settings().setFontBackupFolder(work + QStringLiteral("/backups/"));
        const QString nested = fonts + QStringLiteral("/a/b");
        QVERIFY(QDir().mkpath(nested));
        QVERIFY(!copyInto(dejavu, nested, QStringLiteral("Font.ttf")).isEmpty());
        QVERIFY(!copyInto(dejavu, fonts, QStringLiteral("Font.ttf")).isEmpty());
        // The backup keeps the font's path below the fonts folder, a/b, inside the backup folder.
        QCOMPARE(backupPathFor(nested + QStringLiteral("/Font.ttf")), work + QStringLiteral("/backups/a/b/Font.ttf"));
        QCOMPARE(backupPathFor(fonts + QStringLiteral("/Font.ttf")), work + QStringLiteral("/backups/Font.ttf"));
    }

    // Fonts of one name in different subfolders of the fonts folder, all
    // uninstalled in one run: each keeps a backup of its own.
    void backupsOfFontsSharingAName()
    {
        const QString folder = work + QStringLiteral("/bk");
        Settings().setFontBackupFolder(folder);
        QVERIFY(QDir().mkpath(fonts + QStringLiteral("/a")));
        QVERIFY(QDir().mkpath(fonts + QStringLiteral("/b")));
        const QString cantarell = debianFont(QStringLiteral("Cantarell-Regular.otf"));
        const QList<QPair<QString, QString>> files = {
            {copyInto(liberation, fonts, QStringLiteral("X.ttf")), liberation},
            {copyInto(dejavu, fonts + QStringLiteral("/a"), QStringLiteral("X.ttf")), dejavu},
            {copyInto(cantarell, fonts + QStringLiteral("/b"), QStringLiteral("X.ttf")), cantarell},
        };
        // Three files named X.ttf at the top of the fonts folder and in subfolders a and b, each a
        // different font, so every backup can be matched to its own contents.
        for (const auto &file : files)
            QVERIFY(uninstallFontFile(file.first));
        QCOMPARE(contents(folder + QStringLiteral("/X.ttf")), contents(liberation));
        QCOMPARE(contents(folder + QStringLiteral("/a/X.ttf")), contents(dejavu));
        QCOMPARE(contents(folder + QStringLiteral("/b/X.ttf")), contents(cantarell));
        for (const auto &file : files)
            QVERIFY(!QFileInfo::exists(file.first));
    }

    // The old backup goes only when the new one is whole: a copy that fails
    // (the file size limit stands in for a full disk) keeps it.
    void failedBackupKeepsTheOldBackup()
    {
        const QString folder = work + QStringLiteral("/bk");
        Settings().setFontBackupFolder(folder);
        QVERIFY(QDir().mkpath(folder));
        // An older backup under the font's name but holding other contents.
        const QString backup = copyInto(dejavu, folder, QStringLiteral("LiberationSans-Regular.ttf"));
        const QString target = copyInto(liberation, fonts);
        QVERIFY(!backup.isEmpty() && !target.isEmpty());
        takeMessages();
        {
            // A 4096-byte limit keeps the copy of the font from being written whole; it is lifted
            // when the block ends, before the checks.
            const FileSizeLimit limit(4096);
            QVERIFY(limit.isActive());
            QVERIFY(!uninstallFontFile(target));
        }
        QCOMPARE(contents(backup), contents(dejavu));
        QCOMPARE(contents(target), contents(liberation));
        QVERIFY(takeTaskLines().contains(QStringLiteral("Failed backing up font file to \"%1\"").arg(backup)));
        // No hidden, half-written copy is left in the backup folder.
        QCOMPARE(hiddenFiles(folder), QStringList());
    }

    // The whole round trip: fontconfig sees the font after the install run and
    // no longer after the uninstall run, which leaves a backup.
    void installAndUninstallRoundTrip()
    {
        const QString src = source(QStringLiteral("LiberationSans-Regular.ttf"));
        const QString target = fonts + QStringLiteral("/LiberationSans-Regular.ttf");
        // The font is not listed before the install, so the check after it means something.
        QVERIFY(!fontconfigLists(target));

        // On success installFontFile answers with the source path.
        QCOMPARE(installFontFile(src), src);
        QCOMPARE(contents(target), contents(liberation));
        // The entry's key is the font's full name with " (TrueType)" appended, and its value the
        // file name alone.
        QCOMPARE(storedEntry(QStringLiteral("Liberation Sans (TrueType)")), QStringLiteral("LiberationSans-Regular.ttf"));
        const QStringList installLines = takeMessages();
        QCOMPARE(installLines.first(), QStringLiteral("Installing font to \"%1\"").arg(target));
        QCOMPARE(installLines.last(), QStringLiteral("Writing font entry in windows system as \"Liberation Sans (TrueType)\""));

        // Only after the broadcast does a freshly started fontconfig list the new file.
        WindowsFontRegistry::broadcastFontChange();
        QVERIFY(fontconfigLists(target));
        WindowsFontRegistry::reload();
        QCOMPARE(WindowsFontRegistry::installedFontPaths().count(target), 1);
        QCOMPARE(WindowsFontRegistry::entryNameFor(target), QStringLiteral("Liberation Sans (TrueType)"));

        // An earlier backup of the same name is replaced.
        const QString backup = appFile(QStringLiteral("uninstalled_fonts/LiberationSans-Regular.ttf"));
        QVERIFY(QDir().mkpath(QFileInfo(backup).absolutePath()));
        // Gives the backup name other contents, so the check after the uninstall shows it was
        // replaced.
        QVERIFY(!copyInto(dejavu, QFileInfo(backup).absolutePath(), QStringLiteral("LiberationSans-Regular.ttf")).isEmpty());
        takeMessages();

        QVERIFY(uninstallFontFile(target));
        QVERIFY(!QFileInfo::exists(target));
        QCOMPARE(contents(backup), contents(liberation));
        QCOMPARE(storedEntry(QStringLiteral("Liberation Sans (TrueType)")), QString());
        const QStringList uninstallLines = takeMessages();
        QCOMPARE(uninstallLines.first(), QStringLiteral("Uninstalling font \"%1\"").arg(target));
        QVERIFY(uninstallLines.contains(QStringLiteral("Backing up font file \"%1\" to \"%2\"").arg(target, backup)));

        // The task only marks the font cache; the run's closing broadcast refreshes it.
        QVERIFY(Platform::fontsChangedPending());
        WindowsFontRegistry::broadcastFontChange();
        QVERIFY(!Platform::fontsChangedPending());
        QVERIFY(!fontconfigLists(target));
        WindowsFontRegistry::reload();
        QVERIFY(!WindowsFontRegistry::installedFontPaths().contains(target));
    }

    void installCreatesTheFontsFolder()
    {
        // With the fonts folder gone the install has to make it again.
        QVERIFY(QDir(fonts).removeRecursively());
        const QString src = source(QStringLiteral("DejaVuSans.ttf"));
        QCOMPARE(installFontFile(src), src);
        QVERIFY(QFileInfo(fonts + QStringLiteral("/DejaVuSans.ttf")).isFile());
    }

    void overwriteOffKeepsTheInstalledFile()
    {
        // With overwriting off the installed file stays, and the entry is written for it: named
        // after its own full name, DejaVu Sans, though the file name is that of the new font; the
        // task still counts as a success.
        Settings().setOverwriteInstalledFonts(false);
        const QString target = copyInto(dejavu, fonts, QStringLiteral("LiberationSans-Regular.ttf"));
        const QString src = source(QStringLiteral("LiberationSans-Regular.ttf"));
        QCOMPARE(installFontFile(src), src);
        QCOMPARE(contents(target), contents(dejavu));
        QCOMPARE(storedEntry(QStringLiteral("DejaVu Sans (TrueType)")), QStringLiteral("LiberationSans-Regular.ttf"));
    }

    void overwriteOnReplacesTheInstalledFile()
    {
        const QString target = copyInto(dejavu, fonts, QStringLiteral("LiberationSans-Regular.ttf"));
        const QString src = source(QStringLiteral("LiberationSans-Regular.ttf"));
        QCOMPARE(installFontFile(src), src);
        QCOMPARE(contents(target), contents(liberation));
        QCOMPARE(storedEntry(QStringLiteral("Liberation Sans (TrueType)")), QStringLiteral("LiberationSans-Regular.ttf"));
        // Replacing the file leaves no hidden temporary name in the fonts folder.
        QCOMPARE(hiddenFiles(fonts), QStringList());
    }

    // A copy that fails never costs the installed font.
    void failedOverwriteKeepsTheOldFont()
    {
        const QString target = copyInto(dejavu, fonts, QStringLiteral("LiberationSans-Regular.ttf"));
        const QString broken = work + QStringLiteral("/broken/LiberationSans-Regular.ttf");
        QVERIFY(QDir().mkpath(broken)); // a folder: it cannot be copied
        // An empty answer means the install failed.
        QCOMPARE(installFontFile(broken), QString());
        QCOMPARE(contents(target), contents(dejavu));
        QVERIFY(takeMessages().contains(QStringLiteral("Error copying font file to \"%1\"").arg(target)));
        QCOMPARE(hiddenFiles(fonts), QStringList());
        // The failed copy writes no entry to the store.
        QVERIFY(Platform::profileSection(QStringLiteral("fonts")).isEmpty());
    }

    void installingTheInstalledFileRegistersItInPlace()
    {
        const QString target = copyInto(liberation, fonts);
        // A file already in the fonts folder is not copied onto itself but registered where it
        // stands.
        QCOMPARE(installFontFile(target), target);
        QCOMPARE(contents(target), contents(liberation));
        QCOMPARE(storedEntry(QStringLiteral("Liberation Sans (TrueType)")), QStringLiteral("LiberationSans-Regular.ttf"));
    }

    void entryNames_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("entry");
        QTest::newRow("Macintosh name") << "DejaVuSans-Bold.ttf" << "DejaVu Sans Bold (TrueType)";
        // An OpenType file with CFF outlines still gets " (TrueType)" after its name.
        QTest::newRow("CFF with Windows names only") << "Cantarell-Bold.otf" << "Cantarell Bold (TrueType)";
        QTest::newRow("Noto with Windows names only") << "NotoSans-Regular.ttf" << "Noto Sans Regular (TrueType)";
    }

    // Fonts without a Macintosh full name no longer all share " (TrueType)".
    void entryNames()
    {
        QFETCH(QString, file);
        QFETCH(QString, entry);
        const QString src = source(file);
        QCOMPARE(installFontFile(src), src);
        QCOMPARE(storedEntry(entry), file);
    }

    void entryNameFallsBackToTheBaseName()
    {
        QFile file(work + QStringLiteral("/No.Names.ttf"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(fontWithNames({macName("Family", 0, 1), windowsName(QStringLiteral("Family"), 0x0409, 1)}));
        file.close();
        // The name falls back to the file name with only its last suffix cut, so the dot inside
        // "No.Names" stays.
        QCOMPARE(fontEntryNameFor(file.fileName()), QStringLiteral("No.Names (TrueType)"));
    }

    void installingANonFontFails()
    {
        const QString fake = work + QStringLiteral("/fake.ttf");
        QFile file(fake);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("plain text\n");
        file.close();
        // The failure comes at registering: the text file is no font.
        QCOMPARE(installFontFile(fake), QString());
        QVERIFY(takeMessages().contains(QStringLiteral("Error registering font in windows system")));
        QVERIFY(Platform::profileSection(QStringLiteral("fonts")).isEmpty());
    }

    void unregistrableFileLeavesTheFontsFolderAsItWas_data()
    {
        QTest::addColumn<bool>("overInstalledFont");
        QTest::newRow("free name") << false;
        QTest::newRow("over an installed font") << true;
    }

    // A file fontconfig finds no face in is not installed: the font it was to
    // replace comes back whole, registered and with its entry, and nothing of
    // the new file stays in the fonts folder.
    void unregistrableFileLeavesTheFontsFolderAsItWas()
    {
        QFETCH(bool, overInstalledFont);
        const QString name = QStringLiteral("LiberationSans-Regular.ttf");
        const QString target = fonts + QLatin1Char('/') + name;
        if (overInstalledFont) {
            const QString installed = source(name);
            QCOMPARE(installFontFile(installed), installed);
        }
        const QString broken = work + QStringLiteral("/broken/") + name;
        QVERIFY(QDir().mkpath(QFileInfo(broken).absolutePath()));
        QFile file(broken);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 4096 bytes of the same letter under a font's name, which fontconfig finds no face in.
        file.write(QByteArray(4096, 'x'));
        file.close();
        takeMessages();

        QCOMPARE(installFontFile(broken), QString());
        // lastTaskFailure gives the reason of the last failed task in plain words.
        QCOMPARE(lastTaskFailure(), QStringLiteral("it is not a font that can be installed"));
        QVERIFY(takeMessages().contains(QStringLiteral("Error registering font in windows system")));
        QCOMPARE(hiddenFiles(fonts), QStringList());
        if (overInstalledFont) {
            QCOMPARE(contents(target), contents(liberation));
            QCOMPARE(storedEntry(QStringLiteral("Liberation Sans (TrueType)")), name);
            QCOMPARE(Platform::profileSection(QStringLiteral("fonts")).size(), 1);
            // Registered again: unregistering it finds it in this session's fonts.
            QVERIFY(Platform::removeFontResource(target));
        } else {
            QVERIFY(!QFileInfo::exists(target));
            QVERIFY(Platform::profileSection(QStringLiteral("fonts")).isEmpty());
        }
    }

    void uninstallingNothing_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("empty path") << QString();
        // A file that does not exist, though its path lies inside the fonts folder.
        QTest::newRow("missing file") << Sandbox::userFontsDir() + QStringLiteral("/missing.ttf");
    }

    void uninstallingNothing()
    {
        QFETCH(QString, path);
        QVERIFY(uninstallFontFile(path));
        // Nothing to uninstall still counts as success: the task writes only its first line and
        // leaves the fonts unmarked.
        QCOMPARE(takeMessages(), QStringList{QStringLiteral("Uninstalling font \"%1\"").arg(path)});
        QVERIFY(!Platform::fontsChangedPending());
    }

    // Only files inside the system font folders are ever touched; anything
    // else is left exactly as it was.
    void uninstallRefusesFilesOutsideTheFontsFolder_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("elsewhere") << "elsewhere";
        QTest::newRow("dot-dot out of the fonts folder") << "dotdot";
        QTest::newRow("through a linked folder") << "linked";
        QTest::newRow("fontconfig's own system folder") << "system";
    }

    void uninstallRefusesFilesOutsideTheFontsFolder()
    {
        QFETCH(QString, how);
        const QString outside = copyInto(liberation, work);
        QVERIFY(!outside.isEmpty());
        // fonts/linked leads to the work folder, for the "linked" row.
        QVERIFY(QFile::link(work, fonts + QStringLiteral("/linked")));
        QString path = outside;
        if (how == QLatin1String("dotdot"))
            path = fonts + QStringLiteral("/../../work/LiberationSans-Regular.ttf");
        else if (how == QLatin1String("linked"))
            path = fonts + QStringLiteral("/linked/LiberationSans-Regular.ttf");
        else if (how == QLatin1String("system"))
            path = Sandbox::systemFontsDir() + QStringLiteral("/DejaVuSans.ttf");
        QVERIFY2(QFileInfo::exists(path), qPrintable(path));
        const QByteArray before = contents(path);
        // The store entry holds the full outside path, and the file is registered too, so the
        // checks can show the task undid neither.
        QVERIFY(ProfileStore::writeFileChanges(QStringLiteral("fonts"), {{QStringLiteral("Outside (TrueType)"), path}}).ok());
        WindowsFontRegistry::reload();
        QCOMPARE(WindowsFontRegistry::entryNameFor(path), QStringLiteral("Outside (TrueType)"));
        QVERIFY(Platform::addFontResource(path) > 0);
        takeMessages();

        QVERIFY(!uninstallFontFile(path));
        QCOMPARE(contents(path), before);
        // Still registered: the task did not unregister it.
        QVERIFY(Platform::removeFontResource(path));
        QCOMPARE(storedEntry(QStringLiteral("Outside (TrueType)")), path);
        QVERIFY(!QFileInfo::exists(appFile(QStringLiteral("uninstalled_fonts"))));
        QVERIFY(!Platform::fontsChangedPending());
        // Exactly two lines: the task stops at the delete, before any backup or unregistering.
        QCOMPARE(takeMessages(), QStringList({QStringLiteral("Uninstalling font \"%1\"").arg(path),
                                              QStringLiteral("Error deleting font file \"%1\"").arg(path)}));
    }

    // Unregistering a file that nobody registered only writes a line, and the
    // task goes on with its next steps.
    void unregisteringFailuresOnlyWriteALine()
    {
        // Without backups the task goes straight from unregistering to deleting.
        Settings().setSaveUninstalledFonts(false);
        // Plain text: neither registered in this session nor listed by fontconfig.
        const QString target = fonts + QStringLiteral("/Unregistered.ttf");
        QFile text(target);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("plain text\n");
        text.close();
        const QString src = source(QStringLiteral("LiberationSans-Regular.ttf"), QStringLiteral("Unregistered.ttf"));

        QCOMPARE(installFontFile(src), src);
        QCOMPARE(contents(target), contents(liberation));
        // The failed unregister of the old file is logged between the install's first and last
        // lines, and the install goes on.
        QCOMPARE(takeTaskLines(), QStringList({QStringLiteral("Installing font to \"%1\"").arg(target),
                                               QStringLiteral("Error unregistering font file \"%1\"").arg(target),
                                               QStringLiteral("Writing font entry in windows system as \"Liberation Sans (TrueType)\"")}));

        const QString plain = fonts + QStringLiteral("/Plain.ttf");
        QFile other(plain);
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("plain text\n");
        other.close();
        QVERIFY(uninstallFontFile(plain));
        QVERIFY(!QFileInfo::exists(plain));
        // Uninstalling the plain file still succeeds and deletes it, after the failed unregister
        // line.
        QCOMPARE(takeTaskLines(), QStringList({QStringLiteral("Uninstalling font \"%1\"").arg(plain),
                                               QStringLiteral("Error unregistering font file \"%1\"").arg(plain)}));
    }

    // An old backup that cannot be removed stops the task before the copy:
    // the font file stays where it is.
    void oldBackupThatCannotBeRemovedKeepsTheFont()
    {
        const QString folder = work + QStringLiteral("/bk");
        Settings().setFontBackupFolder(folder);
        const QString backup = folder + QStringLiteral("/LiberationSans-Regular.ttf");
        // A non-empty folder in the backup's place cannot be removed as a file.
        QVERIFY(QDir().mkpath(backup + QStringLiteral("/inside")));
        const QString target = copyInto(liberation, fonts);
        QVERIFY(!target.isEmpty());
        // Registered, so that unregistering it does not fail before the backup step is reached.
        QVERIFY(Platform::addFontResource(target) > 0);
        takeMessages();

        QVERIFY(!uninstallFontFile(target));
        QCOMPARE(contents(target), contents(liberation));
        QVERIFY(QFileInfo(backup + QStringLiteral("/inside")).isDir());
        // The task stops after the backup line with the error on the old backup: no copy is made
        // and the font is neither deleted nor its entry dropped.
        QCOMPARE(takeTaskLines(), QStringList({QStringLiteral("Uninstalling font \"%1\"").arg(target),
                                               QStringLiteral("Backing up font file \"%1\" to \"%2\"").arg(target, backup),
                                               QStringLiteral("Error removing old backup font file \"%1\"").arg(backup)}));
    }

    void uninstallingALinkRemovesOnlyTheLink()
    {
        Settings().setSaveUninstalledFonts(false);
        const QString real = copyInto(liberation, work);
        const QString link = fonts + QStringLiteral("/Linked.ttf");
        QVERIFY(QFile::link(real, link));
        QVERIFY(uninstallFontFile(link));
        // exists() would follow the link to the real file; isSymLink is false only once the link
        // itself is gone.
        QVERIFY(!QFileInfo(link).isSymLink());
        // The file the link pointed to is untouched.
        QCOMPARE(contents(real), contents(liberation));
    }

    void uninstallWithoutBackup()
    {
        Settings().setSaveUninstalledFonts(false);
        const QString target = copyInto(liberation, fonts);
        QVERIFY(uninstallFontFile(target));
        QVERIFY(!QFileInfo::exists(target));
        // With backups off, no backup folder is made at all.
        QVERIFY(!QFileInfo::exists(appFile(QStringLiteral("uninstalled_fonts"))));
    }

    void backupIntoAnOwnFolder()
    {
        Settings().setFontBackupFolder(work + QStringLiteral("/saved/fonts"));
        const QString target = copyInto(liberation, fonts);
        QVERIFY(uninstallFontFile(target));
        // The missing folders of the backup path are made.
        QCOMPARE(contents(work + QStringLiteral("/saved/fonts/LiberationSans-Regular.ttf")), contents(liberation));
    }

    void backupFolderThatCannotBeMadeKeepsTheFont()
    {
        QFile blocker(work + QStringLiteral("/afile"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The backup folder's path names an existing file, so no folder can be made there.
        Settings().setFontBackupFolder(blocker.fileName());
        const QString target = copyInto(liberation, fonts);
        // An entry for the font, so the check after the failed uninstall can show it was kept.
        QVERIFY(ProfileStore::writeFileChanges(QStringLiteral("fonts"), {{QStringLiteral("Liberation Sans (TrueType)"),
                                                                         QStringLiteral("LiberationSans-Regular.ttf")}})
                    .ok());
        WindowsFontRegistry::reload();

        QVERIFY(!uninstallFontFile(target));
        QCOMPARE(contents(target), contents(liberation));
        // The font stays, and so does its entry.
        QCOMPARE(storedEntry(QStringLiteral("Liberation Sans (TrueType)")), QStringLiteral("LiberationSans-Regular.ttf"));
    }

    // When the store cannot be written (the file size limit stands in for a
    // full disk) the install or uninstall of the file fails as a whole: the
    // fonts folder and the store stay as they were.
    void storeThatCannotBeWritten_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("install of a new file") << "install";
        QTest::newRow("install over an installed file") << "overwrite";
        QTest::newRow("uninstall") << "uninstall";
    }

    void storeThatCannotBeWritten()
    {
        QFETCH(QString, how);
        Settings().setSaveUninstalledFonts(false);
        const QString target = fonts + QStringLiteral("/LiberationSans-Regular.ttf");
        // For "overwrite" the fonts folder holds DejaVu under the new font's name, for "uninstall"
        // the font itself, each with an entry in the store.
        if (how != QLatin1String("install")) {
            QVERIFY(!copyInto(how == QLatin1String("uninstall") ? liberation : dejavu, fonts, QFileInfo(target).fileName()).isEmpty());
            QVERIFY(ProfileStore::writeFileChanges(QStringLiteral("fonts"), {{QStringLiteral("Installed (TrueType)"), QFileInfo(target).fileName()}})
                        .ok());
            WindowsFontRegistry::reload();
        }
        // A store larger than the limit, which the fonts themselves are not.
        QVERIFY(writeStoreEntries(QStringLiteral("padding"), {{QStringLiteral("padding"), QString(2 << 20, u'p')}}));
        const QByteArray store = contents(Platform::profileStorePath());
        const QByteArray before = contents(target);
        const QString src = source(QStringLiteral("LiberationSans-Regular.ttf"));
        takeMessages();
        {
            const FileSizeLimit limit(1 << 20);
            QVERIFY(limit.isActive());
            if (how == QLatin1String("uninstall"))
                QVERIFY(!uninstallFontFile(target));
            else
                QCOMPARE(installFontFile(src), QString());
        }
        QCOMPARE(contents(Platform::profileStorePath()), store);
        QCOMPARE(contents(target), before);
        // The file exists afterwards only where it did before: not in the plain install case.
        QCOMPARE(QFileInfo::exists(target), how != QLatin1String("install"));
        QCOMPARE(hiddenFiles(fonts), QStringList());
    }

    // A file name of 233 bytes or more installs over an installed file of
    // that name, and its backup replaces an older one: the temporary names
    // beside them stay within the file system's 255 bytes.
    void longFileNames_data()
    {
        QTest::addColumn<QString>("name");
        // 229 letters and ".ttf" make 233 bytes.
        QTest::newRow("233 bytes") << QString(229, u'L') + QStringLiteral(".ttf");
        // 125 two-byte letters are 250 bytes, and "L.ttf" brings the name to 255 bytes.
        QTest::newRow("255 bytes, two-byte letters") << QString(125, u'\u03A9') + QStringLiteral("L.ttf");
    }

    void longFileNames()
    {
        QFETCH(QString, name);
        QVERIFY(QFile::encodeName(name).size() >= 233 && QFile::encodeName(name).size() <= 255);
        const QString folder = work + QStringLiteral("/bk");
        Settings().setFontBackupFolder(folder);
        QVERIFY(QDir().mkpath(folder));
        const QString target = copyInto(dejavu, fonts, name);
        QVERIFY(!target.isEmpty());
        const QString src = source(QStringLiteral("LiberationSans-Regular.ttf"), name);
        QVERIFY(!src.isEmpty());
        QCOMPARE(installFontFile(src), src);
        QCOMPARE(contents(target), contents(liberation));

        // An older backup of that long name, so the uninstall has to replace it.
        QVERIFY(!copyInto(dejavu, folder, name).isEmpty());
        QVERIFY(uninstallFontFile(target));
        QVERIFY(!QFileInfo::exists(target));
        QCOMPARE(contents(folder + QLatin1Char('/') + name), contents(liberation));
        QCOMPARE(hiddenFiles(fonts), QStringList());
        // No hidden temporary name is left beside the file in either folder.
        QCOMPARE(hiddenFiles(folder), QStringList());
    }

    // Installing a file over an installed file of the same name but another
    // full name leaves one entry for the file: the new one.
    void newEntryReplacesTheOldEntryOfTheFile()
    {
        const QString target = copyInto(dejavu, fonts, QStringLiteral("LiberationSans-Regular.ttf"));
        QVERIFY(!target.isEmpty());
        // The store already holds an entry for this file name under DejaVu's full name.
        QVERIFY(ProfileStore::writeFileChanges(QStringLiteral("fonts"), {{QStringLiteral("DejaVu Sans (TrueType)"),
                                                                         QStringLiteral("LiberationSans-Regular.ttf")}})
                    .ok());
        const QString src = source(QStringLiteral("LiberationSans-Regular.ttf"));
        QCOMPARE(installFontFile(src), src);
        // After the install the store holds only the new font's entry for that file.
        QCOMPARE(Platform::profileSection(QStringLiteral("fonts")),
                 (QList<QPair<QString, QString>>{{QStringLiteral("Liberation Sans (TrueType)"), QStringLiteral("LiberationSans-Regular.ttf")}}));
        WindowsFontRegistry::reload();
        QCOMPARE(WindowsFontRegistry::installedFontPaths().count(target), 1);
    }

    // Paths that lead to a FIFO are never opened: loading, installing and
    // backing up such a "font" fails at once instead of waiting for good.
    void fifosAreNeverOpened_data()
    {
        QTest::addColumn<QString>("task");
        QTest::newRow("load") << "load";
        QTest::newRow("install") << "install";
        QTest::newRow("uninstall with a backup") << "uninstall";
        QTest::newRow("entry name") << "name";
    }

    void fifosAreNeverOpened()
    {
        QFETCH(QString, task);
        const QString fifo = work + QStringLiteral("/pipe");
        QVERIFY(makeFifo(fifo));
        // The uninstall case puts the link in the fonts folder, since only files there are
        // uninstalled; the others take it from the work folder.
        const QString link = (task == QLatin1String("uninstall") ? fonts : work) + QStringLiteral("/link.ttf");
        QVERIFY(QFile::link(fifo, link));
        Settings().setFontBackupFolder(work + QStringLiteral("/bk"));
        bool failed = false;
        // Each task gets the link, not the FIFO, so the FIFO is reached only by following it; the
        // call runs inside returnsWithoutWaitingOn, whose answer must be true.
        QVERIFY(returnsWithoutWaitingOn(fifo, [&] {
            if (task == QLatin1String("load"))
                failed = loadFontFile(link, link) == -1;
            else if (task == QLatin1String("install"))
                failed = installFontFile(link).isEmpty();
            else if (task == QLatin1String("uninstall"))
                failed = !uninstallFontFile(link);
            else
                failed = fontEntryNameFor(link) == QStringLiteral("link (TrueType)");
        }));
        QVERIFY(failed);
        // The link is still in place afterwards: even the uninstall did not delete it.
        QVERIFY(QFileInfo(link).isSymLink());
        if (task == QLatin1String("install"))
            QCOMPARE(QDir(fonts).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), QStringList());
    }

    // A backup folder that is the fonts folder itself would make the font its
    // own "old backup" and delete it.
    void backupIntoTheFontsFolderKeepsTheFont()
    {
        Settings().setFontBackupFolder(fonts);
        const QString target = copyInto(liberation, fonts);
        // Uninstalling into the fonts folder itself must fail rather than treat the font as its
        // own old backup.
        QVERIFY(!uninstallFontFile(target));
        QCOMPARE(contents(target), contents(liberation));
        QVERIFY(takeMessages().contains(QStringLiteral("Failed backing up font file to \"%1\"").arg(target)));
    }

    void installedFiles()
    {
        const QString target = copyInto(liberation, fonts);
        // The lookup goes by file name alone and answers with the installed file's path.
        QCOMPARE(installedFileFor(QStringLiteral("/any/where/LiberationSans-Regular.ttf")), target);
        QVERIFY(isFileInstalled(liberation));
        // The name must match in case too.
        QCOMPARE(installedFileFor(QStringLiteral("/any/where/liberationsans-regular.ttf")), QString());
        QCOMPARE(installedFileFor(dejavu), QString());
        QVERIFY(!isFileInstalled(dejavu));
        QCOMPARE(installedFileFor(QString()), QString());
        // A folder of that name is no installed file.
        QVERIFY(QDir().mkpath(fonts + QStringLiteral("/Folder.ttf")));
        // An empty path and a folder under a font's name both give no installed file.
        QCOMPARE(installedFileFor(QStringLiteral("Folder.ttf")), QString());
    }

    void countingFontFiles()
    {
        const QString folder = work + QStringLiteral("/count");
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/sub.ttf")));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/empty")));
        // Each file here is made empty; besides the real collection copied below, the names mix an
        // upper-case suffix, a hidden name and suffixes followed by more text, and the expected
        // total of 5 fixes how many of them are counted.
        for (const char *name : {"a.ttf", "b.OTF", "c.txt", ".hidden.ttf", "d.ttf.bak", "e.otc", "f.ttc.part"}) {
            QFile file(folder + QLatin1Char('/') + QLatin1String(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // A real collection (several faces in one file) counts as one file.
        QVERIFY(!copyInto(debianFont(QStringLiteral("wqy-microhei.ttc")), folder).isEmpty());
        QCOMPARE(countFontFiles(folder), 5);
        QVERIFY(folderHasFonts(folder));
        QCOMPARE(countFontFiles(folder + QStringLiteral("/empty")), 0);
        QVERIFY(!folderHasFonts(folder + QStringLiteral("/empty")));
        // A missing folder and an empty path both count 0.
        QCOMPARE(countFontFiles(work + QStringLiteral("/missing")), 0);
        QVERIFY(!folderHasFonts(work + QStringLiteral("/missing")));
        QCOMPARE(countFontFiles(QString()), 0);
    }

    void removingSystemFontFolders()
    {
        QStringList folders = {QStringLiteral("/x"), fonts.toUpper(), fonts + QLatin1Char('/'), fonts, QStringLiteral("/y")};
        removeSystemFontFolders(folders);
        // The exact path and its upper-cased form go; the path with a trailing slash stays, and
        // the other folders keep their order.
        QCOMPARE(folders, QStringList({QStringLiteral("/x"), fonts + QLatin1Char('/'), QStringLiteral("/y")}));
    }

    void loadingFonts()
    {
        // A file name with a letter outside Latin-1, for the log check below.
        const QString omega = copyInto(dejavu, work, QStringLiteral("Ωmega.ttf"));
        QVERIFY(!omega.isEmpty());
        const QString fake = work + QStringLiteral("/fake.ttf");
        QFile file(fake);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("no font");
        file.close();

        // A loaded font gives a number of 0 or more, a file that is no font -1.
        QVERIFY(loadFontFile(liberation, liberation) >= 0);
        QVERIFY(loadFontFile(omega, omega) >= 0);
        QCOMPARE(loadFontFile(fake, fake), -1);
        const QByteArray log = contents(Sandbox::path(QStringLiteral("quillary.log")));
        // Every file, the one that is no font included, gets its "Loading font" line.
        QVERIFY2(log.contains("Loading font " + liberation.toLatin1() + "\n"), log.constData());
        // Letters outside Latin-1 reach the log as they are (UTF-8).
        QVERIFY2(log.contains("Loading font " + work.toUtf8() + "/\xce\xa9mega.ttf\n"), log.constData());
        QVERIFY(!log.contains("?mega"));
        QVERIFY2(log.contains("Loading font " + fake.toLatin1() + "\n"), log.constData());
        // A file that fails to load writes no error line to this log.
        QVERIFY(!log.contains("Error loading font"));
    }

    // A failed system call's cause stands in the reason, in plain words.
    void reasonsNameTheirCause_data()
    {
        QTest::addColumn<QString>("mounted");
        QTest::addColumn<bool>("installedBefore");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("reason");
        QTest::newRow("full fonts folder") << "fonts" << false << false
                                           << "it could not be copied into the fonts folder (no space left on the disk)";
        QTest::newRow("full fonts folder, over an installed font")
            << "fonts" << true << false << "the installed file of the same name could not be replaced (no space left on the disk)";
        QTest::newRow("read-only fonts folder") << "fonts" << false << true
                                                << "it could not be copied into the fonts folder (the disk is read-only)";
        // With the data folder full it is the store, not the font copy, that fails.
        QTest::newRow("full data folder") << "data" << false << false
                                          << "the list of installed fonts could not be written (no space left on the disk)";
    }

    void reasonsNameTheirCause()
    {
        QFETCH(QString, mounted);
        QFETCH(bool, installedBefore);
        QFETCH(bool, readOnly);
        QFETCH(QString, reason);
        Settings().setOverwriteInstalledFonts(true);
        // The mounted folder is either the fonts folder or the data folder holding the store.
        const QString folder = mounted == QLatin1String("fonts") ? fonts : Platform::appDataFolder();
        const QString src = source(QStringLiteral("LiberationSans-Regular.ttf"));
        if (!QuillaryTest::mountTmpfs(folder, 2048, readOnly))
            QSKIP("This test needs to mount a file system of its own (root).");
        // Unmounts on every way out of the test, failed checks included.
        const auto unmount = qScopeGuard([&folder] { QuillaryTest::unmountTmpfs(folder); });
        // The older font is put in before the disk is filled.
        if (installedBefore)
            QVERIFY(!copyInto(dejavu, fonts, QFileInfo(src).fileName()).isEmpty());
        if (!readOnly)
            QVERIFY(QuillaryTest::fillFileSystem(folder, 0));
        QCOMPARE(installFontFile(src), QString());
        QCOMPARE(lastTaskFailure(), reason);
        if (installedBefore)
            QCOMPARE(contents(fonts + QLatin1Char('/') + QFileInfo(src).fileName()), contents(dejavu));
        QCOMPARE(hiddenFiles(fonts), QStringList());
    }

    // Without overwriting, where the font's name in the fonts folder holds
    // something that is no font (there before the install, or come while its
    // copy was made), that stays as it is and the reason names it, never the
    // font being installed.
    void nameHeldByNoFontIsNamed_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<bool>("meanwhile");
        QTest::addColumn<QString>("reason");
        // The three reasons the task gives for a folder, a regular file and a FIFO at the name.
        const QString folder = QStringLiteral("a folder of that name stands in the fonts folder");
        const QString noFont = QStringLiteral("the file of that name in the fonts folder is no font");
        const QString fifo = QStringLiteral("a file of that name that is no font stands in the fonts folder");
        QTest::newRow("a folder") << "folder" << false << folder;
        QTest::newRow("a folder, come meanwhile") << "folder" << true << folder;
        QTest::newRow("a file that is no font") << "file" << false << noFont;
        QTest::newRow("a file that is no font, come meanwhile") << "file" << true << noFont;
        QTest::newRow("a FIFO, come meanwhile") << "fifo" << true << fifo;
    }

    void nameHeldByNoFontIsNamed()
    {
        QFETCH(QString, what);
        QFETCH(bool, meanwhile);
        QFETCH(QString, reason);
        Settings().setOverwriteInstalledFonts(false);
        const QString src = source(QStringLiteral("LiberationSans-Regular.ttf"));
        const QString target = fonts + QLatin1Char('/') + QFileInfo(src).fileName();
        bool put = false;
        // Puts one of the three kinds of thing at the font's name in the fonts folder, and notes
        // whether that worked.
        const auto putThere = [&] {
            if (what == QLatin1String("folder")) {
                put = QDir().mkpath(target + QStringLiteral("/inside"));
            } else if (what == QLatin1String("fifo")) {
                put = makeFifo(target);
            } else {
                QFile file(target);
                put = file.open(QIODevice::WriteOnly) && file.write("another program's notes\n") > 0;
            }
        };
        if (!meanwhile)
            putThere();
        // The seam is called at named points of the task; at "install:copied" it puts the thing at
        // the name while the install is under way.
        FileSteps::setSeam([&](const char *point, const QString &) {
            if (meanwhile && qstrcmp(point, "install:copied") == 0)
                putThere();
        });
        // A FIFO at the name is never opened: the task returns by itself.
        QString installed = src;
        QString failure;
        // A FIFO at the name would block an open, so the install runs inside
        // returnsWithoutWaitingOn.
        const bool returned = returnsWithoutWaitingOn(target, [&] {
            installed = installFontFile(src);
            failure = lastTaskFailure();
        });
        // Clears the seam so no later test runs with it.
        FileSteps::setSeam({});
        // Checked only after the task, since in the "meanwhile" rows the seam is what puts the
        // thing there.
        QVERIFY(put);
        QVERIFY(returned);
        QCOMPARE(installed, QString());
        QCOMPARE(failure, reason);
        if (what == QLatin1String("folder"))
            QVERIFY(QFileInfo(target + QStringLiteral("/inside")).isDir());
        else if (what == QLatin1String("file"))
            QCOMPARE(contents(target), QByteArray("another program's notes\n"));
        QVERIFY(Platform::profileSection(QStringLiteral("fonts")).isEmpty());
        QCOMPARE(hiddenFiles(fonts), QStringList());
        // The source file is left as it was.
        QCOMPARE(contents(src), contents(liberation));
    }
};

QUILLARY_TEST_MAIN(TestFontFileOperations)
#include "tst_fontfileoperations.moc"
