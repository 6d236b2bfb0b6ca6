#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>

namespace Zeta {

class FindFiles;

// Runs one FindFiles search as a long walk of the task pool and relays
// its end: finished() or canceled(), each followed by stopped(). Meant for one
// search; the finder is not owned.
class FindFilesRunner : public QObject
{
    Q_OBJECT

public:
    FindFilesRunner(FindFiles *files, QObject *parent = nullptr);
    ~FindFilesRunner() override;

    void run();

public slots:
    // Skips a task that has not started; a running search goes on until
    // FindFiles::abort() stops it.
    void cancel();

signals:
    void finished();
    void canceled();
    void stopped();

private:
    FindFiles *m_files;
    QFuture<void> m_future;
    QFutureWatcher<void> m_watcher;
};

} // namespace Zeta
