#include "testsandbox.h"

#include "core/findfiles.h"
#include "core/findfilesrunner.h"
#include "findfilestree.h"

#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

// The runner puts the search on the global thread pool. Where the test needs
// the task to wait, it fills the pool's only thread with a task that blocks on
// a semaphore, so nothing depends on timing.
class TestFindFilesRunner : public QObject
{
    Q_OBJECT

    FindFilesTree *m_tree = nullptr;
    int m_threads = 0;

    QString at(const QString &relative) const { return m_tree->at(relative); }

private slots:
    void initTestCase() { m_threads = QThreadPool::globalInstance()->maxThreadCount(); }

    void init()
    {
        m_tree = new FindFilesTree(QuillaryTest::Sandbox::path(QStringLiteral("runner")));
        QVERIFY(m_tree->valid());
    }
    void cleanup()
    {
        QThreadPool::globalInstance()->waitForDone();
        QThreadPool::globalInstance()->setMaxThreadCount(m_threads);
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
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        QSemaphore gate;
        const QFuture<void> blocker = QtConcurrent::run([&gate] { gate.acquire(); });
        auto release = qScopeGuard([&gate] { gate.release(); });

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
        release.dismiss();
        gate.release();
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
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        QSemaphore gate;
        const QFuture<void> blocker = QtConcurrent::run([&gate] { gate.acquire(); });
        auto release = qScopeGuard([&gate] { gate.release(); });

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
        release.dismiss();
        gate.release();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QVERIFY(searching.isEmpty());
    }

    void cancelWhileRunningLetsTheSearchFinish()
    {
        Zeta::FindFiles finder(QStringList{at("root"), at("root2")});
        finder.setFileGlobs({"*.ttf", "*.otf"});
        QSemaphore inside;
        QSemaphore proceed;
        // Holds the search in its first folder until the test has cancelled.
        connect(&finder, &Zeta::FindFiles::searchingPath, &finder,
                [&](const QString &path) {
                    if (path == at("root")) {
                        inside.release();
                        proceed.acquire();
                    }
                },
                Qt::DirectConnection);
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
};

QUILLARY_TEST_GUILESS_MAIN(TestFindFilesRunner)
#include "tst_findfilesrunner.moc"
