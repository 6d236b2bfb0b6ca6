#pragma once

#include <QFile>
#include <QSemaphore>
#include <QString>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace QuillaryTest {

// Makes a FIFO at path (no writer ever comes); false when it cannot be made.
inline bool makeFifo(const QString &path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

// Runs work on a thread of its own and tells whether it returned by itself.
// Work that opened the FIFO for reading waits there for a writer for good: after
// a grace period far beyond any real work a writer comes and goes, as often as
// needed, so that the test ends, and the answer is false.
template<typename Work>
bool returnsWithoutWaitingOn(const QString &fifo, Work work)
{
    auto done = std::make_shared<QSemaphore>();
    QThread *thread = QThread::create([work, done]() mutable {
        work();
        done->release();
    });
    thread->start();
    const bool returned = done->tryAcquire(1, 30000);
    while (!returned && !done->tryAcquire(1, 200)) {
        const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            ::close(writer);
    }
    thread->wait();
    delete thread;
    return returned;
}

} // namespace QuillaryTest
