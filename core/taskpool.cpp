#include "core/taskpool.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

namespace Zeta {

namespace {

// One thread for each long walk that can go at once (the clean-up, a drive
// search, the counts of what it found) and one for a search still ending
// while the next starts: no walk waits behind another. They wait on disks, not
// on cores, so their number does not follow the cores.
const int longWalkThreads = 4;
// An install or uninstall run's files wait mostly for their flushes, which
// the disk commits together where several wait at once: on one or two cores,
// as many files as cores left it idle between commits.
const int fileRunThreads = 4;

struct Pools
{
    Pools()
    {
        longWalks.setMaxThreadCount(longWalkThreads);
        fileRuns.setMaxThreadCount(std::max(fileRunThreads, QThread::idealThreadCount()));
        // The threads end with the application object, as those of Qt's
        // global pool do, while what they kept per thread (such as a font
        // cache) can still be freed.
        qAddPostRoutine(TaskPool::waitForAll);
    }

    QThreadPool tasks;
    QThreadPool longWalks;
    QThreadPool fileRuns;
};

Pools &pools()
{
    static Pools threads;
    return threads;
}

} // namespace

QThreadPool *TaskPool::instance()
{
    return &pools().tasks;
}

QThreadPool *TaskPool::longWalks()
{
    return &pools().longWalks;
}

QThreadPool *TaskPool::fileRuns()
{
    return &pools().fileRuns;
}

void TaskPool::waitForAll()
{
    longWalks()->waitForDone();
    fileRuns()->waitForDone();
    instance()->waitForDone();
}

} // namespace Zeta
