#pragma once

#include "app/collection/filesteps.h"
#include "core/taskpool.h"

#include <QByteArray>
#include <QFileInfo>
#include <QSemaphore>
#include <QString>

#include <atomic>
#include <memory>

namespace QuillaryTest {

// Holds the task that reaches one step of the install and uninstall tasks
// for a file of the given name there until the test lets it go, so that a
// test can act while that task stands between two steps. Only one step is
// held at a time.
class HeldStep
{
public:
    HeldStep(const char *point, const QString &fileName)
        : m_state(std::make_shared<State>())
        , m_threads(Zeta::TaskPool::instance()->maxThreadCount())
        , m_runThreads(Zeta::TaskPool::fileRuns()->maxThreadCount())
    {
        // The held task keeps a thread of its pool (a run's file, or the
        // run's end): one more each, so that the other work still has as many
        // as before.
        Zeta::TaskPool::instance()->setMaxThreadCount(m_threads + 1);
        Zeta::TaskPool::fileRuns()->setMaxThreadCount(m_runThreads + 1);
        Quillary::FileSteps::setSeam([state = m_state, point = QByteArray(point), fileName](const char *at, const QString &path) {
            if (point != at || QFileInfo(path).fileName() != fileName)
                return;
            state->reached = true;
            state->go.acquire();
        });
    }
    ~HeldStep()
    {
        letGo();
        Quillary::FileSteps::setSeam(nullptr);
        Zeta::TaskPool::fileRuns()->waitForDone();
        Zeta::TaskPool::instance()->waitForDone();
        Zeta::TaskPool::instance()->setMaxThreadCount(m_threads);
        Zeta::TaskPool::fileRuns()->setMaxThreadCount(m_runThreads);
    }
    HeldStep(const HeldStep &) = delete;
    HeldStep &operator=(const HeldStep &) = delete;

    bool reached() const { return m_state->reached.load(); }
    void letGo() { m_state->go.release(1000); }

private:
    struct State
    {
        QSemaphore go;
        std::atomic<bool> reached{false};
    };
    std::shared_ptr<State> m_state;
    const int m_threads;
    const int m_runThreads;
};

} // namespace QuillaryTest
