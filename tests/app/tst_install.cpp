/*
 * Installs the build once with `cmake --install` into a sandbox prefix, then checks what landed
 * there: exactly the expected files, libraries resolved from the prefix rather than the build
 * tree, a valid desktop entry with the source icon, and runs of the installed binary. Every
 * outside program goes through runTool, which merges standard output and error so that the
 * "message box:" lines printed by the preloaded closer can be read. homeFor builds an environment
 * that confines one run to a root folder, and snapshot and changes compare that folder before and
 * after the run to find every file it wrote. initTestCase must run first, since every other test
 * reads the prefix it fills.
 */
#include "testsandbox.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>

using QuillaryTest::Sandbox;

namespace {

// Base names only: each becomes lib<name>.so under QUILLARY_LIBDIR/quillary, so "zeta-std" is
// expected as QUILLARY_LIBDIR "/quillary/libzeta-std.so", both in the file list and in the ldd
// check.
const QStringList libraries = {QStringLiteral("zeta-std"), QStringLiteral("zeta-qt4-core"),
                               QStringLiteral("zeta-qt4-database"), QStringLiteral("zeta-qt4-models"),
                               QStringLiteral("zeta-qt4-widgets")};

// What a folder holds: each entry's path relative to it, with size and time for
// files (a folder's own time changes with its children, so only its presence counts).
QMap<QString, QString> snapshot(const QString &folder)
{
    QMap<QString, QString> entries;
    // Hidden and System are needed so that dotfiles, broken links and special files show up too;
    // Subdirectories makes the walk recursive.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString relative = QDir(folder).relativeFilePath(info.filePath());
        // A link, even to a folder, is kept as size and time, so a changed link target shows as a
        // change. A file's value is its size, a space and its time in milliseconds, so a 512-byte
        // file reads "512 " followed by that number.
        entries[relative] = info.isDir() && !info.isSymLink()
                                ? QStringLiteral("folder")
                                : QStringLiteral("%1 %2").arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch());
    }
    return entries;
}

// The entries that were added or changed between two snapshots.
QStringList changes(const QMap<QString, QString> &before, const QMap<QString, QString> &after)
{
    QStringList changed;
    // Catches added and changed entries: a key missing from `before` yields an empty string, which
    // never equals a stored value, since every stored value is non-empty.
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (before.value(it.key()) != it.value())
            changed << it.key();
    }
    // Catches removed entries, listed after the added and changed ones. For before {a: "1 5"} and
    // after {a: "1 6", b: "folder"}, the result is ["a", "b"].
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!after.contains(it.key()))
            changed << it.key();
    }
    return changed;
}

// The defaults, -1 and CrashExit, make a process that never started fail every exit check; its
// output then holds the start error.
struct Run
{
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QString output;
};

} // namespace

// The installed program: what `cmake --install` puts under a prefix, and a
// copy that runs from there in a home of its own.
class TestInstall : public QObject
{
    Q_OBJECT

    QString prefix;

    QString installed(const QString &relative) const { return prefix + QLatin1Char('/') + relative; }

    // A program that does not start within 30 seconds returns the default Run with QProcess's
    // error text, so that the QVERIFY2 messages show why.
    static Run runTool(const QString &program, const QStringList &arguments,
                       const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
                       const QString &workingDirectory = QString())
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        // Without a working folder, the child inherits the test's own.
        if (!workingDirectory.isEmpty())
            process.setWorkingDirectory(workingDirectory);
        process.start(program, arguments);
        Run run;
        if (!process.waitForStarted(30000)) {
            run.output = process.errorString();
            return run;
        }
        process.waitForFinished(240000);
        run.exitCode = process.exitCode();
        run.exitStatus = process.exitStatus();
        run.output = QString::fromLocal8Bit(process.readAll());
        return run;
    }

    // A home of its own for one run of the installed program: HOME, the XDG
    // folders and the working folder lie in `root`; fontconfig sees the
    // sandbox's system fonts and the run's own fonts folder, and keeps its cache
    // outside `root`.
    static QProcessEnvironment homeFor(const QString &root, const QString &dataHome)
    {
        for (const char *sub : {"home", "config", "cache", "runtime", "work"})
            QDir().mkpath(root + QLatin1Char('/') + QLatin1String(sub));
        // Mode 0700, since XDG_RUNTIME_DIR is expected to be reachable by its owner only and Qt
        // checks this.
        QFile::setPermissions(root + QStringLiteral("/runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Lacking a slash, the fontconfig file and cache lie beside `root`, not in it: a root of
        // ".../run" gives ".../run.fonts.conf". Fontconfig's writes therefore never appear in the
        // run's snapshot.
        const QString conf = root + QStringLiteral(".fonts.conf");
        QuillaryTest::writeFontsConf(conf, {Sandbox::systemFontsDir(), dataHome + QStringLiteral("/fonts")},
                                     root + QStringLiteral(".fontconfig-cache"));

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/runtime"));
        // These folders are not among the ones made above, so no shared data or configuration is
        // found.
        environment.insert(QStringLiteral("XDG_DATA_DIRS"), root + QStringLiteral("/shared-data"));
        environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), root + QStringLiteral("/shared-config"));
        environment.insert(QStringLiteral("FONTCONFIG_FILE"), conf);
        environment.remove(QStringLiteral("FONTCONFIG_PATH"));
        // Offscreen, the program needs no display.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Only the installed libraries, found through the program's run path.
        environment.remove(QStringLiteral("LD_LIBRARY_PATH"));
        // The closer closes each dialog, printing a message box's text first, and then closes the
        // main window once the task pool is idle, so that the run ends by itself.
        environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(QUILLARY_CLOSER));
        // A sanitizer build wants its runtime first among the loaded libraries;
        // the preloaded closer comes before it.
        const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
        // Appends to existing options: "detect_leaks=0" becomes
        // "detect_leaks=0:verify_asan_link_order=0", and an empty value becomes just
        // "verify_asan_link_order=0".
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) + QStringLiteral("verify_asan_link_order=0"));
        return environment;
    }

private slots:
    void initTestCase()
    {
        prefix = Sandbox::path(QStringLiteral("prefix"));
        const Run install = runTool(QStringLiteral(QUILLARY_CMAKE),
                                    {QStringLiteral("--install"), QStringLiteral(QUILLARY_BUILD_DIR),
                                     QStringLiteral("--prefix"), prefix});
        // On failure, cmake's merged output is the message.
        QVERIFY2(install.exitStatus == QProcess::NormalExit && install.exitCode == 0, qPrintable(install.output));
    }

    void installsTheProgramAndNothingElse()
    {
        // Paths relative to the prefix, the form relativeFilePath gives below, so the folder
        // macros must be relative. Both lists are sorted to compare independent of walk order.
        QStringList expected = {QStringLiteral(QUILLARY_BINDIR "/quillary"),
                                QStringLiteral(QUILLARY_DATADIR "/applications/quillary.desktop"),
                                QStringLiteral(QUILLARY_DATADIR "/icons/hicolor/32x32/apps/quillary.png")};
        for (const QString &library : libraries)
            expected << QStringLiteral(QUILLARY_LIBDIR "/quillary/lib%1.so").arg(library);
        expected.sort();

        QStringList files;
        // Only files are listed, not folders; Hidden and System make a stray dotfile or special
        // file fail the comparison.
        QDirIterator it(prefix, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << QDir(prefix).relativeFilePath(it.next());
        files.sort();
        QCOMPARE(files, expected);
        QVERIFY(QFileInfo(installed(QStringLiteral(QUILLARY_BINDIR "/quillary"))).isExecutable());
    }

    // The program and each library find the installed libraries, not the ones
    // in the build tree.
    void librariesAreFoundFromThePrefix()
    {
        QStringList binaries = {installed(QStringLiteral(QUILLARY_BINDIR "/quillary"))};
        for (const QString &library : libraries)
            binaries << installed(QStringLiteral(QUILLARY_LIBDIR "/quillary/lib%1.so").arg(library));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // With LD_LIBRARY_PATH gone, ldd can only resolve through each binary's own run path.
        environment.remove(QStringLiteral("LD_LIBRARY_PATH"));
        for (const QString &binary : binaries) {
            const Run ldd = runTool(QStringLiteral("ldd"), {binary}, environment);
            QCOMPARE(ldd.exitCode, 0);
            QVERIFY2(!ldd.output.contains(QStringLiteral("not found")), qPrintable(ldd.output));
            const QStringList lines = ldd.output.split(QLatin1Char('\n'));
            for (const QString &line : lines) {
                // Only the program's own libraries are checked; system libraries may resolve
                // anywhere.
                if (!line.contains(QStringLiteral("libzeta-")))
                    continue;
                // Takes the first word after "=> " and cleans it, so "libzeta-std.so =>
                // /p/bin/../lib/quillary/libzeta-std.so (0x…)" gives
                // "/p/lib/quillary/libzeta-std.so".
                const QString found = QDir::cleanPath(line.section(QStringLiteral("=> "), 1).section(QLatin1Char(' '), 0, 0));
                QVERIFY2(found.startsWith(installed(QStringLiteral(QUILLARY_LIBDIR "/quillary/"))), qPrintable(line));
            }
        }
    }

    void desktopEntry()
    {
        const QString entry = installed(QStringLiteral(QUILLARY_DATADIR "/applications/quillary.desktop"));
        const Run validate = runTool(QStringLiteral("desktop-file-validate"), {entry});
        QVERIFY2(validate.exitStatus == QProcess::NormalExit && validate.exitCode == 0, qPrintable(validate.output));
        // Beyond the exit code, any printed message from the validator fails the test.
        QVERIFY2(validate.output.trimmed().isEmpty(), qPrintable(validate.output));

        QFile file(entry);
        QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        QCOMPARE(lines.first(), QStringLiteral("[Desktop Entry]"));
        // Each key must appear as a whole line with exactly this value.
        for (const char *line : {"Type=Application", "Name=Quillary", "Exec=quillary", "Icon=quillary",
                                 "Categories=Utility;Qt;"})
            QVERIFY2(lines.contains(QLatin1String(line)), line);

        // The icon the entry names is the program's own.
        const QString icon = installed(QStringLiteral(QUILLARY_DATADIR "/icons/hicolor/32x32/apps/quillary.png"));
        QCOMPARE(QImage(icon).size(), QSize(32, 32));
        QFile installedIcon(icon);
        QFile sourceIcon(QStringLiteral(QUILLARY_ICON));
        QVERIFY(installedIcon.open(QIODevice::ReadOnly) && sourceIcon.open(QIODevice::ReadOnly));
        // Byte for byte the same as the icon in the source tree.
        QCOMPARE(installedIcon.readAll(), sourceIcon.readAll());
    }

    // Started and closed as a user does, the installed copy keeps every file
    // it writes in $XDG_DATA_HOME/quillary: nothing in the prefix, the working
    // folder or elsewhere in its home.
    void runKeepsItsFilesInTheDataFolder()
    {
        const QString root = Sandbox::path(QStringLiteral("run"));
        // The data home lies inside `root`, so the changes below include the program's data folder
        // and its own creation.
        const QProcessEnvironment environment = homeFor(root, root + QStringLiteral("/data"));
        const auto homeBefore = snapshot(root);
        const auto prefixBefore = snapshot(prefix);

        const Run run = runTool(installed(QStringLiteral(QUILLARY_BINDIR "/quillary")), {}, environment,
                                root + QStringLiteral("/work"));
        // A normal exit with code 0 means the closer's close of the main window ended the program.
        QVERIFY2(run.exitStatus == QProcess::NormalExit && run.exitCode == 0, qPrintable(run.output));
        // The closer prints this for each message box, so any dialog shown during the run fails
        // here.
        QVERIFY2(!run.output.contains(QStringLiteral("message box:")), qPrintable(run.output));

        QCOMPARE(changes(prefixBefore, snapshot(prefix)), QStringList());
        // The working folder, made empty by homeFor, must stay empty.
        QCOMPARE(QDir(root + QStringLiteral("/work")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
        const QStringList changed = changes(homeBefore, snapshot(root));
        for (const QString &path : changed)
            QVERIFY2(path == QStringLiteral("data") || path.startsWith(QStringLiteral("data/quillary")), qPrintable(path));
        // Each of these four files must have been written or changed during the run.
        for (const char *name : {"quillary.ini", "quillary.sqlite3", "quillary.log", "quillary.state"})
            QVERIFY2(changed.contains(QStringLiteral("data/quillary/") + QLatin1String(name)), name);
        // Closing stored the layout and the settings.
        QVERIFY(QFileInfo(root + QStringLiteral("/data/quillary/quillary.state")).size() > 0);
        QVERIFY(QFileInfo(root + QStringLiteral("/data/quillary/quillary.ini")).size() > 0);
    }

    // A data folder that cannot be made ends the start with a message box that
    // names it, and exit status 1.
    void startWithoutItsDataFolderSaysSo()
    {
        const QString root = Sandbox::path(QStringLiteral("blocked"));
        QVERIFY(QDir().mkpath(root));
        const QString dataHome = root + QStringLiteral("/data");
        {
            // A plain file where the data home should be, so that its quillary folder cannot be
            // made. The scope closes it before the run starts.
            QFile blocker(dataHome);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        const Run run = runTool(installed(QStringLiteral(QUILLARY_BINDIR "/quillary")), {},
                                homeFor(root, dataHome), root + QStringLiteral("/work"));
        QCOMPARE(run.exitStatus, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 1);
        // The text of the first message box, from after "message box: " up to the end of that
        // line.
        const QString box = run.output.section(QStringLiteral("message box: "), 1).section(QLatin1Char('\n'), 0, 0);
        QVERIFY2(box.contains(dataHome + QStringLiteral("/quillary")), qPrintable(run.output));
        // The program left the blocking file as it was.
        QVERIFY(QFileInfo(dataHome).isFile());
    }
};

QUILLARY_TEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
