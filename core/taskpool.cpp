#include "core/taskpool.h"

#include <QCoreApplication>

namespace Zeta {

namespace {

void endThreads()
{
    TaskPool::instance()->waitForDone();
}

} // namespace

QThreadPool *TaskPool::instance()
{
    static QThreadPool *const pool = [] {
        static QThreadPool threads;
        // The threads end with the application object, as those of Qt's global
        // pool do, while what they kept per thread (such as a font cache) can
        // still be freed.
        qAddPostRoutine(endThreads);
        return &threads;
    }();
    return pool;
}

} // namespace Zeta
