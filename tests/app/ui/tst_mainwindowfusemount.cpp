#include "app/collection/fonts.h"
#include "app/collection/settings.h"
#include "app/platform/platform.h"
#include "app/ui/mainwindow.h"
#include "app/ui/modelset.h"
#include "app/ui/startup.h"
#include "benchfolders.h"
#include "testsandbox.h"
#include "windowdriver.h"

#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>

#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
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

// True while a file system other than its parent's is mounted on folder.
bool mountedOn(const QString &folder)
{
    struct stat inner, outer;
    return ::stat(QFile::encodeName(folder).constData(), &inner) == 0
        && ::stat(QFile::encodeName(folder + QStringLiteral("/..")).constData(), &outer) == 0 && inner.st_dev != outer.st_dev;
}

// A bindfs mount of one folder on another, served by a bindfs in the
// foreground that ends with this process: the kernel sends it SIGTERM when
// the test dies, and it then unmounts, so not even a crash leaves the mount.
class BindMount
{
public:
    // Files the program keeps open keep a detached mount served: bindfs is
    // asked to end, and ends them with it.
    ~BindMount()
    {
        unmount();
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(10000)) {
                m_server.kill();
                m_server.waitForFinished();
            }
        }
    }

    // "" once mounted, else why not.
    QString mount(const QString &from, const QString &onto)
    {
        const QString bindfs = QStandardPaths::findExecutable(QStringLiteral("bindfs"));
        if (::geteuid() != 0)
            return QStringLiteral("not root");
        if (!QFile::exists(QStringLiteral("/dev/fuse")))
            return QStringLiteral("no /dev/fuse");
        if (bindfs.isEmpty())
            return QStringLiteral("no bindfs (apt-get install bindfs)");
        m_folder = onto;
        m_server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        m_server.start(bindfs, {QStringLiteral("-f"), from, onto});
        for (int waited = 0; waited < 10000 && m_server.state() != QProcess::NotRunning && !mountedOn(onto); waited += 20)
            QTest::qWait(20);
        if (mountedOn(onto))
            return QString();
        m_server.kill();
        m_server.waitForFinished();
        return QStringLiteral("bindfs did not mount: ") + QString::fromLocal8Bit(m_server.readAll()).trimmed();
    }

    // Detaches the mount (files still open keep it served until they close)
    // and tells whether it is gone.
    bool unmount()
    {
        if (m_folder.isEmpty())
            return true;
        if (mountedOn(m_folder) && ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH) != 0)
            std::perror("umount2");
        const bool gone = !mountedOn(m_folder);
        if (gone)
            m_folder.clear();
        return gone;
    }

private:
    QString m_folder;
    QProcess m_server;
};

} // namespace

// With the data folder, and in it the user fonts folder, on a FUSE file system
// that refuses the flags of renameat2() (as bindfs, NFS, 9p, ecryptfs and
// sshfs do), the window installs a folder of fonts, installs them again over
// themselves and uninstalls them, each without a failure and with the fonts
// folder, the backups and the profile store as they should be.
class TestMainWindowFuseMount : public QObject
{
    Q_OBJECT

    BindMount bindMount;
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
        const QString below = QuillaryTest::Sandbox::path(QStringLiteral("data-below-bindfs"));
        QVERIFY(QDir().mkpath(below + QStringLiteral("/fonts")));
        const QString why = bindMount.mount(below, data);
        if (!why.isEmpty())
            QSKIP(qPrintable(QStringLiteral("the fonts folder cannot be put on a bindfs mount: ") + why));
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
        QVERIFY2(bindMount.unmount(), "the bindfs mount stays");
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
