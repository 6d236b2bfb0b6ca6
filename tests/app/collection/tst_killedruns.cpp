#include "app/collection/fontfileoperations.h"
#include "app/collection/runentries.h"
#include "app/collection/settings.h"
#include "app/collection/windowsfontregistry.h"
#include "app/platform/platform.h"
#include "testsandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QScopeGuard>

#include <atomic>
#include <cstdio>
#include <thread>
#include <utility>
#include <vector>

// Install and uninstall runs of real programs killed at many moments, and two
// programs running at once over the same fonts: every font stays whole, in the
// fonts folder or as its backup, and no installed-font entry names a file that
// is gone. The programs are this test program started again with
// "--run install|uninstall <file>...", which runs the tasks over the files as
// the window does (several threads, the entries written in groups) and tells
// each file done on a line of its own.
using namespace QuillaryTest;
using namespace Quillary;

namespace {

const int fontCount = 120;

int runChild(const QString &what, const QStringList &files)
{
    QMutex output;
    const auto say = [&output](const QString &line) {
        QMutexLocker locker(&output);
        std::fprintf(stdout, "%s\n", qPrintable(line));
        std::fflush(stdout);
    };
    WindowsFontRegistry::reload();
    RunEntries run([&say](const QString &file, const QString &reason) { say(QStringLiteral("failed %1: %2").arg(file, reason)); });
    const bool install = what == QLatin1String("install");
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    say(QStringLiteral("started"));
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = next++; i < files.size(); i = next++) {
                const QString &file = files.at(i);
                const bool done = install ? !installFontFile(file, run).isEmpty() : uninstallFontFile(file, run);
                say(done ? QStringLiteral("did %1").arg(file) : QStringLiteral("failed %1: %2").arg(file, lastTaskFailure()));
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    run.finish();
    say(QStringLiteral("done"));
    return 0;
}

QString backupDir()
{
    return Sandbox::path(QStringLiteral("backups"));
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A program running the tasks over the files.
class Child
{
public:
    Child(const QString &what, const QStringList &files)
    {
        m_process.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--run"), what} + files);
        m_process.waitForStarted(30000);
    }
    ~Child()
    {
        m_process.kill();
        m_process.waitForFinished(30000);
    }
    // Waits until the child has told count files done or failed (or ended):
    // false when it did not get that far.
    bool waitForFiles(int count)
    {
        QElapsedTimer waited;
        waited.start();
        while (m_done < count && !m_ended && waited.elapsed() < 120000) {
            if (!m_process.canReadLine() && !m_process.waitForReadyRead(100) && m_process.state() != QProcess::Running)
                m_ended = true;
            while (m_process.canReadLine())
                take(QString::fromLocal8Bit(m_process.readLine()).trimmed());
        }
        return m_done >= count;
    }
    bool waitForEnd()
    {
        waitForFiles(INT_MAX);
        return m_process.waitForFinished(120000) && m_process.exitStatus() == QProcess::NormalExit;
    }
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(30000);
    }
    const QStringList &failures() const { return m_failures; }

private:
    void take(const QString &line)
    {
        if (line.startsWith(QLatin1String("did "))) {
            ++m_done;
        } else if (line.startsWith(QLatin1String("failed "))) {
            ++m_done;
            m_failures << line;
        }
        else if (line == QLatin1String("done"))
            m_ended = true;
    }

    QProcess m_process;
    int m_done = 0;
    bool m_ended = false;
    QStringList m_failures;
};

// What the next start does before the window lists the installed fonts.
void startAgain()
{
    restoreKeptFonts();
    removeLeftoverTemporaryFiles();
}

} // namespace

class TestKilledRuns : public QObject
{
    Q_OBJECT

    QString m_source;
    // The bytes of each installed font, by file name.
    QHash<QString, QByteArray> m_original;

    // Every font of the source folder installed, each with its entry.
    bool installAll()
    {
        const QStringList names = QDir(m_source).entryList(QDir::Files, QDir::Name);
        bool ok = true;
        RunEntries run([&ok](const QString &, const QString &) { ok = false; });
        for (const QString &name : names) {
            if (installFontFile(m_source + QLatin1Char('/') + name, run).isEmpty())
                return false;
            m_original.insert(name, contents(m_source + QLatin1Char('/') + name));
        }
        run.finish();
        return ok && names.size() == fontCount;
    }

    QStringList installedFiles() const
    {
        QStringList files;
        for (auto it = m_original.cbegin(); it != m_original.cend(); ++it)
            files << Sandbox::userFontsDir() + QLatin1Char('/') + it.key();
        files.sort();
        return files;
    }

    // Entries of the store whose files are gone.
    static QStringList entriesWithoutFiles()
    {
        QStringList missing;
        const auto entries = Platform::profileSection(QStringLiteral("fonts"));
        for (const auto &[key, value] : entries) {
            const QString file = QDir::isAbsolutePath(value) ? value : Sandbox::userFontsDir() + QLatin1Char('/') + value;
            if (!QFileInfo(file).isFile())
                missing << key + QStringLiteral(" -> ") + value;
        }
        return missing;
    }

    // Every font is whole where it is: in the fonts folder, else as its
    // backup (when uninstalled).
    QStringList fontsNotWhole(bool backupsCount) const
    {
        QStringList broken;
        for (auto it = m_original.cbegin(); it != m_original.cend(); ++it) {
            const QString installed = Sandbox::userFontsDir() + QLatin1Char('/') + it.key();
            const QString backup = backupDir() + QLatin1Char('/') + it.key();
            if (QFileInfo::exists(installed) ? contents(installed) != it.value()
                                             : !backupsCount || contents(backup) != it.value())
                broken << it.key();
        }
        return broken;
    }

    static QStringList hiddenFilesOfTheFontsFolder()
    {
        return QDir(Sandbox::userFontsDir()).entryList({QStringLiteral(".quillary-*")}, QDir::Files | QDir::Hidden);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_source = Sandbox::path(QStringLiteral("source"));
        QVERIFY(fillWithFontNames(m_source, fontCount));
    }

    void init()
    {
        QDir(Sandbox::userFontsDir()).removeRecursively();
        QDir(backupDir()).removeRecursively();
        QDir().mkpath(Sandbox::userFontsDir());
        QFile::remove(Platform::profileStorePath());
        m_original.clear();
        Settings settings;
        settings.setFontBackupFolder(backupDir());
        settings.setSaveUninstalledFonts(true);
        settings.setOverwriteInstalledFonts(true);
    }

    // An install over installed fonts of files that turned out to be no
    // fonts, killed after some files: the installed fonts that the run kept
    // aside come back at the next start, whole, with their entries.
    void killedOverwritingInstallLosesNoFont_data()
    {
        QTest::addColumn<int>("filesDone");
        for (int done : {0, 1, 5, 20, 60})
            QTest::addRow("after %d files", done) << done;
    }

    void killedOverwritingInstallLosesNoFont()
    {
        QFETCH(int, filesDone);
        QVERIFY(installAll());
        const QString incoming = Sandbox::path(QStringLiteral("incoming"));
        QDir(incoming).removeRecursively();
        QVERIFY(QDir().mkpath(incoming));
        QStringList files;
        for (auto it = m_original.cbegin(); it != m_original.cend(); ++it) {
            files << incoming + QLatin1Char('/') + it.key();
            QFile bad(files.last());
            QVERIFY(bad.open(QIODevice::WriteOnly) && bad.write(QByteArray(2000, 'x') + it.key().toUtf8()) > 0);
        }
        {
            Child child(QStringLiteral("install"), files);
            QVERIFY(child.waitForFiles(filesDone));
            child.kill();
        }
        startAgain();
        QCOMPARE(fontsNotWhole(false), QStringList());
        QCOMPARE(entriesWithoutFiles(), QStringList());
        QVERIFY2(hiddenFilesOfTheFontsFolder().isEmpty(), qPrintable(hiddenFilesOfTheFontsFolder().join(QLatin1Char(' '))));
        // Each font has its entry again (fonts of one full name share one).
        QCOMPARE(Platform::profileSection(QStringLiteral("fonts")).size(), 6);
    }

    // An uninstall killed after some files: each font is installed or backed
    // up, whole, and no entry names a file that is gone.
    void killedUninstallLeavesNoEntryWithoutItsFile_data()
    {
        QTest::addColumn<int>("filesDone");
        for (int done : {1, 10, 40, 90})
            QTest::addRow("after %d files", done) << done;
    }

    void killedUninstallLeavesNoEntryWithoutItsFile()
    {
        QFETCH(int, filesDone);
        QVERIFY(installAll());
        {
            Child child(QStringLiteral("uninstall"), installedFiles());
            QVERIFY(child.waitForFiles(filesDone));
            child.kill();
        }
        startAgain();
        QCOMPARE(entriesWithoutFiles(), QStringList());
        QCOMPARE(fontsNotWhole(true), QStringList());
        QCOMPARE(hiddenFilesOfTheFontsFolder(), QStringList());
        // What stayed can still be uninstalled, whether or not it kept its entry.
        WindowsFontRegistry::reload();
        for (const QString &file : installedFiles())
            QVERIFY(uninstallFontFile(file));
        QCOMPARE(QDir(Sandbox::userFontsDir()).entryList(QDir::Files | QDir::Hidden), QStringList());
        QCOMPARE(fontsNotWhole(true), QStringList());
    }

    // As a program installs over installed fonts and uninstalls them (seen
    // through strace): every copy is flushed before it takes a name, the
    // folder it went into before the store names it, the store's new file
    // before it replaces the store, and an uninstalled font is removed only
    // after its backup's folder was flushed and the store written.
    void copiesReachTheDiskBeforeTheyStandForTheOriginal()
    {
        QVERIFY(installAll());
        QStringList sources;
        for (auto it = m_original.cbegin(); it != m_original.cend() && sources.size() < 8; ++it)
            sources << m_source + QLatin1Char('/') + it.key();
        QStringList installed;
        for (const QString &source : std::as_const(sources))
            installed << Sandbox::userFontsDir() + QLatin1Char('/') + QFileInfo(source).fileName();
        QStringList events;
        for (const auto &[what, files] : {std::pair{QStringLiteral("install"), sources}, std::pair{QStringLiteral("uninstall"), installed}}) {
            const QString trace = Sandbox::path(QStringLiteral("trace-") + what);
            QProcess traced;
            // LeakSanitizer cannot run under a tracer.
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
            traced.setProcessEnvironment(environment);
            traced.start(QStringLiteral("strace"), QStringList{QStringLiteral("-f"), QStringLiteral("-y"), QStringLiteral("-o"), trace,
                                                               QStringLiteral("-e"),
                                                               QStringLiteral("trace=fsync,fdatasync,rename,renameat,renameat2,unlink,unlinkat"),
                                                               QCoreApplication::applicationFilePath(), QStringLiteral("--run"), what}
                                                       + files);
            QVERIFY2(traced.waitForFinished(120000) && traced.exitCode() == 0, traced.readAllStandardError().right(2000).constData());
            QFile file(trace);
            QVERIFY(file.open(QIODevice::ReadOnly));
            events += QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'));
        }
        const QRegularExpression flush(QStringLiteral("f(?:data)?sync\\(\\d+<([^>]*)>"));
        const QRegularExpression rename(QStringLiteral("rename(?:at2?)?\\((?:AT_FDCWD(?:<[^>]*>)?, )?\"([^\"]*)\", (?:AT_FDCWD(?:<[^>]*>)?, )?\"([^\"]*)\""));
        const QRegularExpression unlink(QStringLiteral("unlink(?:at)?\\((?:AT_FDCWD, )?\"([^\"]*)\""));
        QSet<QString> flushed;
        int storeWrites = 0;
        int renamedCopies = 0;
        int removedFonts = 0;
        bool fontsFolderPending = false;
        // An uninstalled font is taken from its name to a kept name, which goes.
        QSet<QString> takenFonts;
        for (const QString &event : std::as_const(events)) {
            if (const auto match = flush.match(event); match.hasMatch()) {
                flushed.insert(match.captured(1));
                if (match.captured(1) == Sandbox::userFontsDir())
                    fontsFolderPending = false;
            } else if (const auto match = rename.match(event); match.hasMatch() && !event.contains(QLatin1String("= -1"))) {
                const QString from = match.captured(1);
                const QString to = match.captured(2);
                if (from.endsWith(QLatin1String(".part"))) {
                    QVERIFY2(flushed.contains(from), qPrintable(event));
                    ++renamedCopies;
                    if (QFileInfo(to).absolutePath() == Sandbox::userFontsDir())
                        fontsFolderPending = true;
                } else if (to == Platform::profileStorePath()) {
                    QVERIFY2(flushed.contains(from), qPrintable(event));
                    QVERIFY2(!fontsFolderPending, "the store named fonts whose folder was not flushed");
                    ++storeWrites;
                } else if (installed.contains(from) && to.endsWith(QLatin1String(".kept"))) {
                    takenFonts.insert(to);
                }
            } else if (const auto match = unlink.match(event); match.hasMatch()) {
                if (installed.contains(match.captured(1)) || takenFonts.contains(match.captured(1))) {
                    QVERIFY2(flushed.contains(backupDir()), qPrintable(event));
                    QVERIFY2(storeWrites >= 2, qPrintable(event));
                    ++removedFonts;
                }
            }
        }
        // Eight copies installed over the fonts and eight backups, each renamed.
        QCOMPARE(renamedCopies, 16);
        QCOMPARE(removedFonts, 8);
    }

    // Two programs at once over the same fonts: one installing while the
    // other uninstalls, or both uninstalling. No entry is left without its
    // file, and a font that the other program already uninstalled is no
    // failure.
    void twoProgramsAtOnce_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("install and uninstall") << "install" << "uninstall";
        QTest::newRow("uninstall twice") << "uninstall" << "uninstall";
    }

    void twoProgramsAtOnce()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QVERIFY(installAll());
        QStringList sources;
        for (auto it = m_original.cbegin(); it != m_original.cend(); ++it)
            sources << m_source + QLatin1Char('/') + it.key();
        sources.sort();
        const auto filesFor = [&](const QString &what) { return what == QLatin1String("install") ? sources : installedFiles(); };
        Child one(first, filesFor(first));
        Child two(second, filesFor(second));
        QVERIFY(one.waitForEnd());
        QVERIFY(two.waitForEnd());
        QVERIFY2(one.failures().isEmpty(), qPrintable(one.failures().join(QLatin1Char('\n'))));
        QVERIFY2(two.failures().isEmpty(), qPrintable(two.failures().join(QLatin1Char('\n'))));
        QCOMPARE(entriesWithoutFiles(), QStringList());
        QCOMPARE(fontsNotWhole(true), QStringList());
        QCOMPARE(hiddenFilesOfTheFontsFolder(), QStringList());
    }
};

int main(int argc, char *argv[])
{
    if (argc >= 3 && qstrcmp(argv[1], "--run") == 0) {
        // The parent's sandbox, inherited through the environment.
        QCoreApplication app(argc, argv);
        return runChild(app.arguments().at(2), app.arguments().mid(3));
    }
    Sandbox::prepare();
    QCoreApplication app(argc, argv);
    TestKilledRuns test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_killedruns.moc"
