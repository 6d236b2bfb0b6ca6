#include "core/findfilesrunner.h"

#include "core/findfiles.h"
#include "core/taskpool.h"

#include <QtConcurrent/QtConcurrentRun>

namespace Zeta {

FindFilesRunner::FindFilesRunner(FindFiles *files, QObject *parent)
    : QObject(parent)
    , m_files(files)
{
    connect(&m_watcher, &QFutureWatcher<void>::finished, this, &FindFilesRunner::finished);
    connect(&m_watcher, &QFutureWatcher<void>::finished, this, &FindFilesRunner::stopped);
    connect(&m_watcher, &QFutureWatcher<void>::canceled, this, &FindFilesRunner::canceled);
    connect(&m_watcher, &QFutureWatcher<void>::canceled, this, &FindFilesRunner::stopped);
}

FindFilesRunner::~FindFilesRunner() = default;

void FindFilesRunner::run()
{
    // The flag is cleared now, not when the task starts, so that an abort()
    // in between still stops this search; the task only walks.
    m_files->prepare();
    m_future = QtConcurrent::run(TaskPool::longWalks(), &FindFiles::walk, m_files);
    m_watcher.setFuture(m_future);
}

void FindFilesRunner::cancel()
{
    m_watcher.cancel();
}

} // namespace Zeta
