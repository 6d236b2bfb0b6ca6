#pragma once

#include <QThreadPool>

namespace Zeta {

// The thread pool of the program's own background work (loads, install and
// uninstall runs, folder searches and counts, font cache refreshes). Qt's
// raster painting hands parts of a paint to Qt's global pool and waits for
// them: work that filled the global pool would freeze every paint until it
// ended, so none of it runs there.
class TaskPool
{
public:
    TaskPool() = delete;

    static QThreadPool *instance();
};

} // namespace Zeta
