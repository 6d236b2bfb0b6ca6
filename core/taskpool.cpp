#include "core/taskpool.h"

namespace Zeta {

QThreadPool *TaskPool::instance()
{
    static QThreadPool pool;
    return &pool;
}

} // namespace Zeta
