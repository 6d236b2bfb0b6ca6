#include "app/collection/filesteps.h"
#include "app/collection/fontfileoperations.h"
#include "app/collection/settings.h"
#include "app/collection/windowsfontregistry.h"
#include "app/platform/platform.h"
#include "app/platform/runlockprobe.h"
#include "testsandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// The temporary files that install, uninstall and backup tasks leave beside
// their targets when their program is killed, and the clean-up of the next
// start that removes them. The runs that leave them are real programs: this
// test program started again with "--child <target>...", which makes the
// temporary files of tasks on their way to those targets and is killed (or
// let go) while they lie there.
using namespace QuillaryTest;
using namespace Quillary;

namespace {

// A copy of the program in the middle of its runs: once told to (a line on its
// input) it makes a temporary file beside each target, as a task does, tells
// each one's path and waits until its input closes or it is killed.
int runChild(const QStringList &targets)
{
    std::fprintf(stdout, "tag %s\n", qPrintable(Platform::runTag()));
    std::fflush(stdout);
    char line[64];
    if (!std::fgets(line, sizeof line, stdin))
        return 1;
    for (const QString &target : targets) {
        const QString file = FileSteps::temporaryBeside(target);
        QFile part(file);
        if (!part.open(QIODevice::WriteOnly | QIODevice::NewOnly) || part.write("part of a font") <= 0)
            return 2;
        part.close();
        std::fprintf(stdout, "made %s\n", qPrintable(file));
    }
    std::fprintf(stdout, "done\n");
    std::fflush(stdout);
    while (std::fgets(line, sizeof line, stdin)) {
    }
    return 0;
}

QString windowsFontsDir()
{
    return Sandbox::path(QStringLiteral("windows/Fonts"));
}

QString backupDir()
{
    return Sandbox::path(QStringLiteral("backups"));
}

QString hex16()
{
    return QStringLiteral("%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
}

// A file of some bytes at path.
bool makeFile(const QString &path, const QByteArray &bytes = QByteArray("part of a font"))
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Every temporary file of the tag in the folders (subfolders included).
QStringList temporaryFilesOf(const QString &tag, const QStringList &folders)
{
    QStringList found;
    for (const QString &folder : folders) {
        QDirIterator it(folder, {QStringLiteral(".quillary-%1-*.part").arg(tag)}, QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
    }
    found.sort();
    return found;
}

void emptyFolder(const QString &folder)
{
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
}

} // namespace

class TestLeftovers : public QObject
{
    Q_OBJECT

    QStringList allFolders() const { return {Sandbox::userFontsDir(), windowsFontsDir(), backupDir()}; }

    // Reads the child's next line, waiting for it.
    static QString childLine(QProcess &child)
    {
        QElapsedTimer waited;
        waited.start();
        while (!child.canReadLine() && waited.elapsed() < 30000 && child.state() == QProcess::Running)
            child.waitForReadyRead(100);
        return QString::fromLocal8Bit(child.readLine()).trimmed();
    }

    // A child making temporary files beside the targets: its tag, once they
    // are all made (prepare runs between the tag and the files).
    template<typename Prepare>
    QString startChild(QProcess &child, const QStringList &targets, Prepare prepare)
    {
        child.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--child")} + targets);
        child.waitForStarted(30000);
        const QString line = childLine(child);
        if (!line.startsWith(QLatin1String("tag ")))
            return QString();
        prepare(line.mid(4));
        child.write("go\n");
        QString made;
        do
            made = childLine(child);
        while (made.startsWith(QLatin1String("made ")));
        return made == QLatin1String("done") ? line.mid(4) : QString();
    }
    QString startChild(QProcess &child, const QStringList &targets)
    {
        return startChild(child, targets, [](const QString &) {});
    }

private Q_SLOTS:
    void init()
    {
        QFile::remove(Platform::profileStorePath());
        QDir(Platform::runLockFolder()).removeRecursively();
        for (const QString &folder : allFolders())
            emptyFolder(folder);
        Settings settings;
        settings.setFontBackupFolder(backupDir());
        settings.setSaveUninstalledFonts(true);
    }

    void foldersOfTheCleanUp()
    {
        QCOMPARE(systemFontPaths(), QStringList({Sandbox::userFontsDir(), windowsFontsDir()}));
    }

    // A run killed in the middle of its tasks leaves temporary files beside
    // their targets; the next clean-up removes them, in every folder, while
    // those of a program that still runs stay.
    void temporaryFilesOfAKilledRunGo()
    {
        const QStringList targets = {Sandbox::userFontsDir() + QStringLiteral("/LiberationSans-Regular.ttf"),
                                     Sandbox::userFontsDir() + QStringLiteral("/sub/LiberationSerif-Regular.ttf"),
                                     windowsFontsDir() + QStringLiteral("/LiberationMono-Regular.ttf"),
                                     backupDir() + QStringLiteral("/LiberationSans-Regular.ttf"),
                                     backupDir() + QStringLiteral("/sub/LiberationSerif-Regular.ttf")};
        for (const QString &target : targets)
            QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
        const QString backup = backupDir() + QStringLiteral("/sub/LiberationSerif-Regular.ttf");
        QVERIFY(makeFile(backup));

        QProcess killed;
        const QString deadTag = startChild(killed, targets);
        QVERIFY2(!deadTag.isEmpty(), killed.readAllStandardError().right(4000).constData());
        QVERIFY(QFileInfo::exists(Platform::runLockPath(deadTag)));
        killed.kill();
        QVERIFY(killed.waitForFinished(30000));
        QCOMPARE(killed.exitStatus(), QProcess::CrashExit);
        const QStringList left = temporaryFilesOf(deadTag, allFolders());
        QCOMPARE(left.size(), targets.size());

        QProcess live;
        const QString liveTag = startChild(live, {Sandbox::userFontsDir() + QStringLiteral("/LiberationSans-Bold.ttf")});
        QVERIFY2(!liveTag.isEmpty(), live.readAllStandardError().right(4000).constData());
        auto stopLive = qScopeGuard([&] {
            live.kill();
            live.waitForFinished(30000);
        });
        const QStringList liveFiles = temporaryFilesOf(liveTag, allFolders());
        QCOMPARE(liveFiles.size(), 1);

        QCOMPARE(removeLeftoverTemporaryFiles(), targets.size());
        for (const QString &file : left)
            QVERIFY2(!QFileInfo::exists(file), qPrintable(file));
        QVERIFY(!QFileInfo::exists(Platform::runLockPath(deadTag)));
        // The running program's file and lock stay, and so does the backup.
        QCOMPARE(temporaryFilesOf(liveTag, allFolders()), liveFiles);
        QVERIFY(QFileInfo::exists(Platform::runLockPath(liveTag)));
        QVERIFY(QFileInfo::exists(backup));

        // A program that ends normally takes its lock file with it.
        live.closeWriteChannel();
        QVERIFY(live.waitForFinished(60000));
        stopLive.dismiss();
        QCOMPARE(live.exitStatus(), QProcess::NormalExit);
        QCOMPARE(live.exitCode(), 0);
        QVERIFY(!QFileInfo::exists(Platform::runLockPath(liveTag)));
    }

    // A lock file is locked before it takes its name: a program whose lock
    // file another process holds (as a clean-up's probe does for a moment)
    // still makes its own, and its files stay after that process lets go.
    void filesOfARunWhoseLockWasHeldStay()
    {
        int held = -1;
        auto release = qScopeGuard([&held] {
            if (held >= 0)
                ::close(held);
        });
        QProcess child;
        const QString target = Sandbox::userFontsDir() + QStringLiteral("/Held.ttf");
        const QString tag = startChild(child, {target}, [&held](const QString &childTag) {
            QDir().mkpath(Platform::runLockFolder());
            held = ::open(QFile::encodeName(Platform::runLockPath(childTag)).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (held >= 0 && ::flock(held, LOCK_EX | LOCK_NB) != 0) {
                ::close(held);
                held = -1;
            }
        });
        auto stop = qScopeGuard([&child] {
            child.kill();
            child.waitForFinished(30000);
        });
        QVERIFY(held >= 0);
        QVERIFY2(!tag.isEmpty(), child.readAllStandardError().right(4000).constData());
        const QStringList files = temporaryFilesOf(tag, allFolders());
        QCOMPARE(files.size(), 1);
        ::close(held);
        held = -1;
        QCOMPARE(removeLeftoverTemporaryFiles(), 0);
        QCOMPARE(temporaryFilesOf(tag, allFolders()), files);
        QCOMPARE(RunLockProbe(tag).state(), RunLockProbe::Running);
    }

    // Files whose program cannot be told (the form of earlier versions without
    // a tag, a tag without a lock file) go only when old by their
    // status-change time.
    void filesOfUnknownRunsGoWhenOld()
    {
        const QStringList folders = {Sandbox::userFontsDir(), Sandbox::userFontsDir() + QStringLiteral("/sub"),
                                     windowsFontsDir(), backupDir() + QStringLiteral("/sub")};
        QStringList old;
        for (const QString &folder : folders) {
            old << QStringLiteral("%1/.quillary-%2.part").arg(folder, QString::number(QRandomGenerator::global()->generate64(), 16));
            old << QStringLiteral("%1/.quillary-%2-%3.part").arg(folder, hex16(), hex16());
        }
        for (const QString &file : std::as_const(old))
            QVERIFY(makeFile(file));
        QThread::msleep(1500);
        QStringList fresh;
        for (const QString &folder : folders) {
            fresh << QStringLiteral("%1/.quillary-%2.part").arg(folder, QString::number(QRandomGenerator::global()->generate64(), 16));
            fresh << QStringLiteral("%1/.quillary-%2-%3.part").arg(folder, hex16(), hex16());
        }
        for (const QString &file : std::as_const(fresh))
            QVERIFY(makeFile(file));
        // An old modification time does not make a file old.
        const QString backdated = fresh.first();
        struct timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 86400, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(backdated).constData(), times, 0), 0);

        // At start no such file is young enough to be taken.
        QCOMPARE(removeLeftoverTemporaryFiles(), 0);
        QCOMPARE(removeLeftoverTemporaryFiles(1000), old.size());
        for (const QString &file : std::as_const(old))
            QVERIFY2(!QFileInfo::exists(file), qPrintable(file));
        for (const QString &file : std::as_const(fresh))
            QVERIFY2(QFileInfo::exists(file), qPrintable(file));
    }

    // Only regular files of the temporary names go, and a link to a folder is
    // never followed, even to files that would go.
    void onlyTemporaryFilesGo()
    {
        // An ended run: its lock file, which nobody holds.
        const QString tag = hex16();
        QVERIFY(makeFile(Platform::runLockPath(tag), QByteArray()));
        const QString fonts = Sandbox::userFontsDir();
        const QString gone = QStringLiteral("%1/.quillary-%2-%3.part").arg(fonts, tag, hex16());
        QVERIFY(makeFile(gone));

        // Outside the sandbox, behind a link in the fonts folder.
        QTemporaryDir outside(QDir::tempPath() + QStringLiteral("/quillary-outside-XXXXXX"));
        QVERIFY(outside.isValid());
        QVERIFY(!outside.path().startsWith(Sandbox::root()));
        const QStringList outsideFiles = {QStringLiteral("%1/.quillary-%2-%3.part").arg(outside.path(), tag, hex16()),
                                          QStringLiteral("%1/.quillary-%2.part").arg(outside.path(), QStringLiteral("abc123")),
                                          QStringLiteral("%1/deeper/.quillary-%2-%3.part").arg(outside.path(), tag, hex16())};
        for (const QString &file : outsideFiles)
            QVERIFY(makeFile(file));
        QVERIFY(QFile::link(outside.path(), fonts + QStringLiteral("/outside")));
        QVERIFY(QFile::link(outside.path(), backupDir() + QStringLiteral("/.quillary-abc.part")));

        QStringList kept;
        for (const QString &name : {QStringLiteral(".quillary-xyz.part"), QStringLiteral(".quillary-abc.partial"),
                                    QStringLiteral("quillary-abc.part"), QStringLiteral(".quillary-.part"),
                                    QStringLiteral(".quillary-ABC.part"), QStringLiteral("x.quillary-abc.part"),
                                    QStringLiteral(".quillary-abc.part.bak"), QStringLiteral(".quillary-abc-def.part"),
                                    QStringLiteral(".quillary-%1-.part").arg(tag), QStringLiteral(".quillary-%1-x.part").arg(tag),
                                    QStringLiteral(".quillary-12345678901234567.part"), QStringLiteral("font.ttf")}) {
            kept << fonts + QLatin1Char('/') + name;
            QVERIFY(makeFile(kept.last()));
        }
        // Entries of the names that are not regular files: a link to a file,
        // a named pipe and a folder.
        const QString linked = outside.path() + QStringLiteral("/linked.ttf");
        QVERIFY(makeFile(linked));
        const QString link = QStringLiteral("%1/.quillary-%2-%3.part").arg(fonts, tag, hex16());
        QVERIFY(QFile::link(linked, link));
        const QString fifo = QStringLiteral("%1/.quillary-%2-%3.part").arg(fonts, tag, hex16());
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const QString folder = QStringLiteral("%1/.quillary-%2-%3.part").arg(fonts, tag, hex16());
        QVERIFY(makeFile(folder + QStringLiteral("/inside.ttf")));
        kept << link << fifo << folder << folder + QStringLiteral("/inside.ttf");

        // Any age will do here: only the names and the kinds of entry keep them.
        QCOMPARE(removeLeftoverTemporaryFiles(0), 1);
        QVERIFY(!QFileInfo::exists(gone));
        for (const QString &file : std::as_const(kept))
            QVERIFY2(QFileInfo::exists(file) || QFileInfo(file).isSymLink(), qPrintable(file));
        QVERIFY(QFileInfo(link).isSymLink());
        for (const QString &file : outsideFiles + QStringList{linked})
            QVERIFY2(QFileInfo::exists(file), qPrintable(file));
        QVERIFY(QFileInfo(fonts + QStringLiteral("/outside")).isSymLink());
        QVERIFY(!QFileInfo::exists(Platform::runLockPath(tag)));
        QFile::remove(fonts + QStringLiteral("/outside"));
        QFile::remove(backupDir() + QStringLiteral("/.quillary-abc.part"));
    }

    // Lock files of ended runs go even when their runs left no file.
    void lockFilesOfEndedRunsGo()
    {
        const QString ended = hex16();
        QVERIFY(makeFile(Platform::runLockPath(ended), QByteArray()));
        QVERIFY(Platform::holdRunLock());
        QCOMPARE(removeLeftoverTemporaryFiles(), 0);
        QVERIFY(!QFileInfo::exists(Platform::runLockPath(ended)));
        // This program's own lock stays, held.
        QVERIFY(QFileInfo::exists(Platform::runLockPath(Platform::runTag())));
        Quillary::RunLockProbe own(Platform::runTag());
        QCOMPARE(own.state(), Quillary::RunLockProbe::Running);
    }
};

int main(int argc, char *argv[])
{
    if (argc >= 2 && qstrcmp(argv[1], "--child") == 0) {
        // The parent's sandbox and windir, inherited through the environment.
        QCoreApplication app(argc, argv);
        return runChild(app.arguments().mid(2));
    }
    QuillaryTest::Sandbox::prepare();
    qputenv("windir", QFile::encodeName(QuillaryTest::Sandbox::path(QStringLiteral("windows"))));
    QCoreApplication app(argc, argv);
    TestLeftovers test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_leftovers.moc"
