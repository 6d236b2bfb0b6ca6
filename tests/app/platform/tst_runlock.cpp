#include "app/platform/runlock.h"
#include "app/platform/runlockprobe.h"
#include "testsandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QThread>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace QuillaryTest;
using Quillary::RunLock;
using Quillary::RunLockProbe;

namespace {

// How another copy's clean-up takes a fresh lock file from hold() in the
// steps below: open it, lock it, and then remove it, let it go, or both.
enum Taking { RemovedAndLetGo, HeldStill, RemovedAndHeldStill };

std::atomic<int> stepsRun{0};
std::atomic<int> taking{RemovedAndLetGo};
// The file a clean-up still holds locked, closed by the test.
std::atomic<int> heldByCleanUp{-1};

// A clean-up of another copy, as it runs now, between the making of the
// fresh file and its lock.
void cleanUpBeforeLock(const QByteArray &)
{
    ++stepsRun;
    RunLock::removeEnded();
}

// A clean-up that takes whatever fresh file it finds unlocked, however young
// (as one of an earlier version does), the first time only.
void takeFreshFile(const QByteArray &made)
{
    if (stepsRun++ > 0)
        return;
    const int fd = ::open(made.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    if (taking != HeldStill)
        ::unlink(made.constData());
    if (taking == RemovedAndLetGo)
        ::close(fd);
    else
        heldByCleanUp = fd;
}

QStringList madeFiles()
{
    return QDir(RunLock::folder()).entryList({QStringLiteral(".*.new")}, QDir::Files | QDir::Hidden);
}

QString hex16()
{
    return QStringLiteral("%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
}

// A fresh file as a hold() killed before its lock leaves it.
QString makeUnlockedFile()
{
    const QString path = QStringLiteral("%1/.%2-%3.new").arg(RunLock::folder(), hex16(), hex16());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) ? path : QString();
}

} // namespace

class TestRunLock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        QVERIFY(RunLock::folder().startsWith(Sandbox::root()));
        QVERIFY(QDir().mkpath(RunLock::folder()));
        // This program's lock file goes, so that the next hold() makes a new one.
        QFile::remove(RunLock::path(RunLock::tag()));
        for (const QString &file : madeFiles())
            QFile::remove(RunLock::folder() + QLatin1Char('/') + file);
        stepsRun = 0;
    }

    void cleanup()
    {
        RunLock::setStepBeforeLock(nullptr);
        const int held = heldByCleanUp.exchange(-1);
        if (held >= 0)
            ::close(held);
    }

    // Another copy's start-up clean-up runs between the making of the fresh
    // lock file and its lock: it leaves that file alone, and the lock is had.
    // One that takes the file all the same (as an earlier version's does)
    // makes hold() make another.
    void cleanUpBetweenMakeAndLock_data()
    {
        QTest::addColumn<bool>("takes");
        QTest::addColumn<int>("how");
        QTest::addColumn<int>("made");
        QTest::newRow("a clean-up of this version") << false << 0 << 1;
        QTest::newRow("taken, removed and let go") << true << int(RemovedAndLetGo) << 2;
        QTest::newRow("taken and held still") << true << int(HeldStill) << 2;
        QTest::newRow("taken, removed and held still") << true << int(RemovedAndHeldStill) << 2;
    }

    void cleanUpBetweenMakeAndLock()
    {
        QFETCH(bool, takes);
        QFETCH(int, how);
        QFETCH(int, made);
        taking = how;
        RunLock::setStepBeforeLock(takes ? takeFreshFile : cleanUpBeforeLock);
        QVERIFY(RunLock::hold());
        QCOMPARE(stepsRun.load(), made);
        QCOMPARE(RunLockProbe(RunLock::tag()).state(), RunLockProbe::Running);
        // No fresh file is left under its name, whoever holds it.
        QCOMPARE(madeFiles(), QStringList());
    }

    // A fresh file that a killed hold() left goes only once it is old; one
    // that somebody holds locked stays at any age.
    void unlockedFreshFilesGoWhenOld()
    {
        const QString old = makeUnlockedFile();
        const QString held = makeUnlockedFile();
        QVERIFY(!old.isEmpty() && !held.isEmpty());
        const int fd = ::open(QFile::encodeName(held).constData(), O_RDWR | O_CLOEXEC);
        QVERIFY(fd >= 0);
        auto release = qScopeGuard([fd] { ::close(fd); });
        QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
        QThread::msleep(1500);
        const QString young = makeUnlockedFile();
        QVERIFY(!young.isEmpty());

        QCOMPARE(RunLock::removeEnded(), 0);
        QCOMPARE(madeFiles().size(), 3);
        QCOMPARE(RunLock::removeEnded(1000), 1);
        QVERIFY(!QFileInfo::exists(old));
        QVERIFY(QFileInfo::exists(held));
        QVERIFY(QFileInfo::exists(young));
        QCOMPARE(RunLock::removeEnded(0), 1);
        QVERIFY(!QFileInfo::exists(young));
        QVERIFY(QFileInfo::exists(held));
    }

    // This program makes its lock anew again and again while a thread runs
    // clean-ups as fast as it can: every hold() has the lock.
    void holdBesideCleanUps()
    {
        std::atomic<bool> done{false};
        std::atomic<int> cleanUps{0};
        std::thread cleaner([&] {
            while (!done) {
                RunLock::removeEnded();
                ++cleanUps;
            }
        });
        auto stop = qScopeGuard([&] {
            done = true;
            cleaner.join();
        });
        int failed = 0;
        for (int round = 0; round < 3000; ++round) {
            QFile::remove(RunLock::path(RunLock::tag()));
            failed += RunLock::hold() ? 0 : 1;
        }
        stop.dismiss();
        done = true;
        cleaner.join();
        qDebug() << "clean-ups run beside the holds:" << cleanUps.load();
        QCOMPARE(failed, 0);
        QCOMPARE(RunLockProbe(RunLock::tag()).state(), RunLockProbe::Running);
        QCOMPARE(madeFiles(), QStringList());
    }
};

QUILLARY_TEST_GUILESS_MAIN(TestRunLock)
#include "tst_runlock.moc"
