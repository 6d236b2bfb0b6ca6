#pragma once

#include <QThreadPool>

namespace Zeta {

// The thread pools of the program's own background work. Qt's raster painting
// hands parts of a paint to Qt's global pool and waits for them: work that
// filled the global pool would freeze every paint until it ended, so none of
// it runs there.
class TaskPool
{
public:
    TaskPool() = delete;

    // Loads, the end of install and uninstall runs, font cache refreshes:
    // work that ends soon, as many threads as cores.
    static QThreadPool *instance();
    // The files of install and uninstall runs: as many threads as cores, and
    // at least four, as each file mostly waits for its copy's flush.
    static QThreadPool *fileRuns();
    // Walks that can take minutes (the start-up clean-up, a drive search, the
    // counts of the folders it finds). Threads of their own: on one or two
    // cores they would otherwise hold the threads that instance()'s work waits
    // for.
    static QThreadPool *longWalks();
    // Waits until every task of the pools has returned.
    static void waitForAll();
};

} // namespace Zeta
