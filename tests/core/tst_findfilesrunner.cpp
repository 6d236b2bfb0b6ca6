#include "core/taskpool.h"
#include "testsandbox.h"

#include "core/findfiles.h"
#include "core/findfilesrunner.h"
#include "findfilestree.h"

#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QtConcurrent/QtConcurrentRun>

// Fills the only thread of the long walks with a task that waits until open()
// (at the latest when the blocker goes), so a search queued meanwhile cannot
// start.
class PoolBlocker
{
public:
    PoolBlocker()
    {
        Zeta::TaskPool::longWalks()->setMaxThreadCount(1);
        m_blocker = QtConcurrent::run(Zeta::TaskPool::longWalks(), [this] { m_gate.acquire(); });
    }
    ~PoolBlocker()
    {
        open();
        m_blocker.waitForFinished();
    }

    void open()
    {
        if (!m_open) {
            m_open = true;
            m_gate.release();
        }
    }

private:
    QSemaphore m_gate;
    QFuture<void> m_blocker;
    bool m_open = false;
};

// The runner puts the search on the task pool's long walks. Where the test
// needs the task to wait, it fills their only thread with a task that blocks on
// a semaphore, so nothing depends on timing.
class TestFindFilesRunner : public QObject
{
    Q_OBJECT

    FindFilesTree *m_tree = nullptr;
    int m_threads = 0;
    int m_walkThreads = 0;

    QString at(const QString &relative) const { return m_tree->at(relative); }

    // Holds the finder's search in its first folder until proceed is released.
    void holdInFirstFolder(Zeta::FindFiles &finder, QSemaphore &inside, QSemaphore &proceed)
    {
        connect(&finder, &Zeta::FindFiles::searchingPath, &finder,
                [&, first = at("root")](const QString &path) {
                    if (path == first) {
                        inside.release();
                        proceed.acquire();
                    }
                },
                Qt::DirectConnection);
    }

private slots:
    void initTestCase()
    {
        m_threads = Zeta::TaskPool::instance()->maxThreadCount();
        m_walkThreads = Zeta::TaskPool::longWalks()->maxThreadCount();
    }

    void init()
    {
        m_tree = new FindFilesTree(QuillaryTest::Sandbox::path(QStringLiteral("runner")));
        QVERIFY(m_tree->valid());
    }
    void cleanup()
    {
        Zeta::TaskPool::waitForAll();
        Zeta::TaskPool::instance()->setMaxThreadCount(m_threads);
        Zeta::TaskPool::longWalks()->setMaxThreadCount(m_walkThreads);
        delete m_tree;
        m_tree = nullptr;
    }

    void runsTheSearchInThePool()
    {
        Zeta::FindFiles finder(QStringList{at("root"), at("root2")});
        finder.setFileGlobs({"*.ttf", "*.otf"});
        Zeta::FindFilesRunner runner(&finder);
        QSignalSpy found(&finder, &Zeta::FindFiles::pathsFound);
        QSignalSpy finished(&runner, &Zeta::FindFilesRunner::finished);
        QSignalSpy canceled(&runner, &Zeta::FindFilesRunner::canceled);
        QSignalSpy stopped(&runner, &Zeta::FindFilesRunner::stopped);
        runner.run();
        QVERIFY(finished.wait(30000));
        QCOMPARE(stopped.size(), 1);
        QCOMPARE(canceled.size(), 0);
        QCOMPARE(found.size(), 3);
    }

    void abortBeforeTheTaskStartsStopsIt()
    {
        PoolBlocker pool;

        Zeta::FindFiles finder(QStringList{at("root"), at("root2")});
        finder.setFileGlobs({"*.ttf", "*.otf"});
        // An abort left from an earlier search does not count.
        finder.abort();
        Zeta::FindFilesRunner runner(&finder);
        QSignalSpy found(&finder, &Zeta::FindFiles::pathsFound);
        QSignalSpy searching(&finder, &Zeta::FindFiles::searchingPath);
        QSignalSpy finished(&runner, &Zeta::FindFilesRunner::finished);
        runner.run();
        QVERIFY(!finder.aborted());
        finder.abort();
        pool.open();
        QVERIFY(finished.wait(30000));
        // Each root is announced once and nothing is searched.
        QVERIFY(found.isEmpty());
        QCOMPARE(searching.size(), 2);
    }

    void abortBeforeRunHasNoEffect()
    {
        Zeta::FindFiles finder(at("root2"));
        finder.setFileGlobs({"*.otf"});
        finder.abort();
        Zeta::FindFilesRunner runner(&finder);
        QSignalSpy found(&finder, &Zeta::FindFiles::pathsFound);
        QSignalSpy finished(&runner, &Zeta::FindFilesRunner::finished);
        runner.run();
        QVERIFY(finished.wait(30000));
        QCOMPARE(found.size(), 1);
    }

    void cancelBeforeTheTaskStartsSkipsIt()
    {
        PoolBlocker pool;

        Zeta::FindFiles finder(at("root"));
        finder.setFileGlobs({"*.ttf"});
        Zeta::FindFilesRunner runner(&finder);
        QSignalSpy searching(&finder, &Zeta::FindFiles::searchingPath);
        QSignalSpy canceled(&runner, &Zeta::FindFilesRunner::canceled);
        QSignalSpy stopped(&runner, &Zeta::FindFilesRunner::stopped);
        runner.run();
        runner.cancel();
        QVERIFY(canceled.wait(30000));
        QCOMPARE(stopped.size(), 1);
        pool.open();
        Zeta::TaskPool::longWalks()->waitForDone();
        QCoreApplication::processEvents();
        QVERIFY(searching.isEmpty());
    }

    // A runner cancelled before its task starts leaves nothing behind: the
    // next search of the same finder starts with a cleared abort flag.
    void cancelledRunLeavesTheNextSearchWhole()
    {
        PoolBlocker pool;

        Zeta::FindFiles finder(QStringList{at("root"), at("root2")});
        finder.setFileGlobs({"*.ttf", "*.otf"});
        {
            Zeta::FindFilesRunner runner(&finder);
            QSignalSpy canceled(&runner, &Zeta::FindFilesRunner::canceled);
            runner.run();
            runner.cancel();
            QVERIFY(canceled.wait(30000));
            // Stopping a search aborts the finder as well.
            finder.abort();
            pool.open();
            Zeta::TaskPool::longWalks()->waitForDone();
        }

        QSignalSpy found(&finder, &Zeta::FindFiles::pathsFound);
        finder.find();
        QCOMPARE(found.size(), 3);
        QVERIFY(!finder.aborted());
    }

    void cancelWhileRunningLetsTheSearchFinish()
    {
        Zeta::FindFiles finder(QStringList{at("root"), at("root2")});
        finder.setFileGlobs({"*.ttf", "*.otf"});
        QSemaphore inside;
        QSemaphore proceed;
        // Holds the search until the test has cancelled.
        holdInFirstFolder(finder, inside, proceed);
        auto release = qScopeGuard([&proceed] { proceed.release(); });

        Zeta::FindFilesRunner runner(&finder);
        QSignalSpy found(&finder, &Zeta::FindFiles::pathsFound);
        QSignalSpy finished(&runner, &Zeta::FindFilesRunner::finished);
        QSignalSpy canceled(&runner, &Zeta::FindFilesRunner::canceled);
        QSignalSpy stopped(&runner, &Zeta::FindFilesRunner::stopped);
        runner.run();
        QVERIFY(inside.tryAcquire(1, 30000));
        runner.cancel();
        QVERIFY(canceled.wait(30000));
        QCOMPARE(stopped.size(), 1);
        QCOMPARE(finished.size(), 0);
        release.dismiss();
        proceed.release();
        QVERIFY(finished.wait(30000));
        QCOMPARE(stopped.size(), 2);
        QCOMPARE(found.size(), 3);
    }

    // A search that goes on for minutes leaves the task pool to the rest of
    // the program's work, even with one thread as on one core.
    void aLongSearchLeavesTheTaskPoolFree()
    {
        Zeta::TaskPool::instance()->setMaxThreadCount(1);
        Zeta::FindFiles finder(QStringList{at("root"), at("root2")});
        finder.setFileGlobs({"*.ttf", "*.otf"});
        QSemaphore inside;
        QSemaphore proceed;
        holdInFirstFolder(finder, inside, proceed);
        // The search returns before its finder goes, whatever failed.
        auto release = qScopeGuard([&proceed] {
            proceed.release();
            Zeta::TaskPool::waitForAll();
        });

        Zeta::FindFilesRunner runner(&finder);
        QSignalSpy found(&finder, &Zeta::FindFiles::pathsFound);
        QSignalSpy finished(&runner, &Zeta::FindFilesRunner::finished);
        runner.run();
        QVERIFY(inside.tryAcquire(1, 30000));
        const QFuture<void> task = QtConcurrent::run(Zeta::TaskPool::instance(), [] {});
        QTRY_VERIFY_WITH_TIMEOUT(task.isFinished(), 30000);
        QVERIFY(finished.isEmpty());
        proceed.release();
        QVERIFY(finished.wait(30000));
        QCOMPARE(found.size(), 3);
    }
};

QUILLARY_TEST_GUILESS_MAIN(TestFindFilesRunner)
#include "tst_findfilesrunner.moc"
