#include "app/collection/fonts.h"
#include "app/collection/settings.h"
#include "app/platform/platform.h"
#include "app/ui/mainwindow.h"
#include "app/ui/modelset.h"
#include "app/ui/startup.h"
#include "benchfolders.h"
#include "bindmount.h"
#include "testsandbox.h"
#include "windowdriver.h"

#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSignalSpy>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using Quillary::MainWindow;

namespace {

const int runFiles = 100;

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// With the data folder, and in it the user fonts folder, on a FUSE file system
// that refuses the flags of renameat2() (as bindfs, NFS, 9p, ecryptfs and
// sshfs do), the window installs a folder of fonts, installs them again over
// themselves and uninstalls them, each without a failure and with the fonts
// folder, the backups and the profile store as they should be. The file
// system is bindfs, which shows the inode numbers of the folder below, or,
// with QUILLARY_TEST_NUMBERS=each-path (each-path-anew), one that numbers each
// path on its own (and gives it a new number whenever nothing held it), as
// sshfs and other FUSE file systems without use_ino do.
class TestMainWindowFuseMount : public QObject
{
    Q_OBJECT

    QuillaryTest::BindMount bindMount;
    Quillary::ModelSet *models = nullptr;
    QString folder;
    QString userFonts;
    QStringList names;

    // The fonts folder holds the given files of the run's folder, each whole;
    // the store has one entry for each, naming it, and no other.
    void verifyInstalled(const QStringList &installed)
    {
        QCOMPARE(QDir(userFonts).entryList(QDir::Files), installed);
        for (const QString &name : installed)
            QVERIFY2(contents(QDir(userFonts).filePath(name)) == contents(QDir(folder).filePath(name)), qPrintable(name));
        QStringList named;
        for (const auto &entry : Quillary::Platform::profileSection(QStringLiteral("fonts")))
            named << entry.second;
        named.sort();
        QCOMPARE(named, installed);
    }

    // No temporary or kept file of a run is left anywhere in the data folder.
    static void verifyNoHiddenFiles()
    {
        QDirIterator it(QuillaryTest::Sandbox::path(QStringLiteral("data")), {QStringLiteral(".quillary-*")},
                        QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        QVERIFY2(!it.hasNext(), qPrintable(it.hasNext() ? it.next() : QString()));
    }

private slots:
    void initTestCase()
    {
        // The sandbox's data folder holds only its empty fonts folder: that
        // goes, and the mount hides nothing (FUSE mounts on empty folders).
        const QString data = QuillaryTest::Sandbox::path(QStringLiteral("data"));
        userFonts = QuillaryTest::Sandbox::userFontsDir();
        QCOMPARE(QDir(data).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{QStringLiteral("fonts")});
        QVERIFY(QDir(data).rmdir(QStringLiteral("fonts")));
        const QString below = QuillaryTest::Sandbox::path(QStringLiteral("data-below-fuse"));
        QVERIFY(QDir().mkpath(below + QStringLiteral("/fonts")));
        const QByteArray numbers = qgetenv("QUILLARY_TEST_NUMBERS");
        using Numbers = QuillaryTest::BindMount::Numbers;
        const QString why = bindMount.mount(below, data,
                                            numbers == "each-path"            ? Numbers::EachPath
                                                : numbers == "each-path-anew" ? Numbers::EachPathAnew
                                                                              : Numbers::OfTheFolderBelow);
        if (!why.isEmpty())
            QSKIP(qPrintable(QStringLiteral("the fonts folder cannot be put on a FUSE mount: ") + why));
        // What the program meets there: no renameat2() flags, as NFS, 9p and the others.
        const QString probePath = userFonts + QStringLiteral("/probe");
        QVERIFY(QFile(probePath).open(QIODevice::WriteOnly));
        const QByteArray probe = QFile::encodeName(probePath);
        const int renamed = ::renameat2(AT_FDCWD, probe.constData(), AT_FDCWD, (probe + "-moved").constData(), RENAME_NOREPLACE);
        const int cause = errno;
        ::unlink(probe.constData());
        ::unlink((probe + "-moved").constData());
        if (renamed == 0 || cause != EINVAL)
            QSKIP("bindfs here passes the flags of renameat2() on: the mount stands for no file system that refuses them");
        // Two links of one file show two numbers where each path has its own.
        if (!numbers.isEmpty()) {
            QVERIFY(QFile(probePath).open(QIODevice::WriteOnly));
            QCOMPARE(::link(probe.constData(), (probe + "-link").constData()), 0);
            struct stat first;
            struct stat second;
            QVERIFY(::lstat(probe.constData(), &first) == 0 && ::lstat((probe + "-link").constData(), &second) == 0);
            QVERIFY(first.st_ino != second.st_ino);
            ::unlink(probe.constData());
            ::unlink((probe + "-link").constData());
        }

        // Fonts of names of their own (file and full name): each its own entry.
        folder = QuillaryTest::Sandbox::path(QStringLiteral("fonts-to-install"));
        QCOMPARE(Bench::writeRenamedCopies(Bench::smallestDebianFonts(6), folder, runFiles).size(), runFiles);
        names = QDir(folder).entryList(QDir::Files);
        QCOMPARE(names.size(), runFiles);
        {
            Quillary::Settings settings;
            settings.setFontPaths({folder});
            settings.setOverwriteInstalledFonts(true);
            settings.setSaveUninstalledFonts(true);
            settings.setDonated(true);
        }
        delete Quillary::Startup::prepare();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void init()
    {
        models = new Quillary::ModelSet;
        QTRY_VERIFY_WITH_TIMEOUT(!models->fonts->loading(), 20000);
    }

    // Also after a failure: no run is left going through the mount.
    void cleanup()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!models->fonts->changingInstalledFonts() && !models->fonts->loading(), 120000);
        delete models;
        models = nullptr;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void cleanupTestCase()
    {
        QVERIFY2(bindMount.unmount(), "the FUSE mount stays");
    }

    // Install, install again over the installed files, uninstall: every
    // file is placed, replaced and set aside through the mount.
    void installReinstallUninstall()
    {
        MainWindow window(models);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QuillaryTest::showFolder(window, models, folder);
        if (QTest::currentTestFailed())
            return;
        window.selectWithoutPreviewAction->trigger();

        QSignalSpy installed(models->fonts, &Quillary::Fonts::fontsInstalled);
        for (const char *run : {"install", "install over the installed fonts"}) {
            QTRY_VERIFY(window.installSelectionButton->isVisible());
            const QString text = QuillaryTest::runAfterYes(window.installSelectionButton, installed, 120000);
            QVERIFY2(text.isEmpty(), qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(run), text)));
            verifyInstalled(names);
            verifyNoHiddenFiles();
            if (QTest::currentTestFailed())
                return;
        }

        QSignalSpy uninstalled(models->fonts, &Quillary::Fonts::fontsUninstalled);
        QTRY_VERIFY(window.uninstallSelectionButton->isVisible());
        const QString text = QuillaryTest::runAfterYes(window.uninstallSelectionButton, uninstalled, 120000);
        QVERIFY2(text.isEmpty(), qPrintable(QStringLiteral("uninstall: ") + text));
        verifyInstalled({});
        const QString backups = QuillaryTest::Sandbox::appDataFile(Quillary::Settings().fontBackupFolder());
        QCOMPARE(QDir(backups).entryList(QDir::Files), names);
        for (const QString &name : std::as_const(names))
            QVERIFY2(contents(QDir(backups).filePath(name)) == contents(QDir(folder).filePath(name)), qPrintable(name));
        verifyNoHiddenFiles();
    }
};

QUILLARY_TEST_MAIN(TestMainWindowFuseMount)
#include "tst_mainwindowfusemount.moc"
