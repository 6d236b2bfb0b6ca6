#include "app/platform/runlock.h"

#include "app/platform/platform.h"
#include "app/platform/runlockprobe.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Quillary {

namespace {

// This program's run lock: the open lock file, locked.
struct HeldLock
{
    QMutex mutex;
    int fd = -1;
    QByteArray path;

    ~HeldLock()
    {
        // A normal end removes the file while the lock is still held.
        if (fd < 0)
            return;
        if (RunLockProbe::namesOpenFile(fd, path))
            ::unlink(path.constData());
        ::close(fd);
    }
};

// How many fresh files hold() makes before it gives up, each taken from it.
const int madeFileAttempts = 5;

// How long ago the file's status last changed, in milliseconds: its age, which
// no program can set back (negative when the clock was set back since).
qint64 ageMs(const struct stat &info, const struct timespec &now)
{
    return qint64(now.tv_sec - info.st_ctim.tv_sec) * 1000 + (now.tv_nsec - info.st_ctim.tv_nsec) / 1000000;
}

// The test step of setStepBeforeLock().
std::atomic<RunLock::Step> stepBeforeLock{nullptr};

HeldLock &heldLock()
{
    static HeldLock lock;
    return lock;
}

} // namespace

QString RunLock::tag()
{
    // Plain bytes, which no destructor at exit takes from a task still using them.
    struct Tag
    {
        char text[17];
    };
    static const Tag tag = [] {
        Tag made{};
        std::snprintf(made.text, sizeof made.text, "%016llx",
                      static_cast<unsigned long long>(QRandomGenerator::system()->generate64()));
        return made;
    }();
    return QString::fromLatin1(tag.text, 16);
}

QString RunLock::folder()
{
    return Platform::appDataFolder() + QStringLiteral("/running");
}

QString RunLock::path(const QString &tag)
{
    return folder() + QLatin1Char('/') + tag + QStringLiteral(".lock");
}

bool RunLock::hold()
{
    HeldLock &lock = heldLock();
    QMutexLocker locker(&lock.mutex);
    const QByteArray lockPath = QFile::encodeName(path(tag()));
    if (lock.fd >= 0 && lock.path == lockPath && RunLockProbe::namesOpenFile(lock.fd, lockPath))
        return true;
    // The file was removed meanwhile (or the data folder moved): a lock on
    // it tells nobody anything any more.
    if (lock.fd >= 0) {
        ::close(lock.fd);
        lock.fd = -1;
    }
    if (!QDir().mkpath(folder()))
        return false;
    // The lock file appears under its name only once it is locked: a
    // clean-up that probes it can never take it for an ended run's. It is
    // made and locked under a name of its own that no probe looks at. A
    // clean-up may still take that file before it is locked (see the
    // header): another one is made then.
    for (int attempt = 0; attempt < madeFileAttempts; ++attempt) {
        const QByteArray made = QFile::encodeName(QStringLiteral("%1/.%2-%3.new")
                                                      .arg(folder(), tag())
                                                      .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0')));
        const int fd = ::open(made.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        if (const Step step = stepBeforeLock.load())
            step(made);
        bool taken = false;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // Another copy holds it, to remove it.
            taken = errno == EWOULDBLOCK;
        } else if (!RunLockProbe::namesOpenFile(fd, made)) {
            // Another copy removed it before the lock.
            taken = true;
        } else if (::rename(made.constData(), lockPath.constData()) == 0) {
            lock.fd = fd;
            lock.path = lockPath;
            return true;
        } else {
            taken = errno == ENOENT;
        }
        ::unlink(made.constData());
        ::close(fd);
        if (!taken)
            return false;
    }
    return false;
}

int RunLock::removeEnded(qint64 minimumAgeMs)
{
    const QDir locks(folder());
    const QStringList files = locks.entryList({QStringLiteral("*.lock")}, QDir::Files | QDir::Hidden);
    const QString own = tag() + QStringLiteral(".lock");
    int removed = 0;
    for (const QString &file : files) {
        if (file == own)
            continue;
        RunLockProbe probe(file.chopped(5));
        if (probe.state() != RunLockProbe::Ended)
            continue;
        probe.removeLockFile();
        ++removed;
    }
    // A lock file that a killed program made but never put under its name.
    // A young one may be a running program's between its making and its
    // lock: it is left alone.
    const QStringList made = locks.entryList({QStringLiteral(".*.new")}, QDir::Files | QDir::Hidden);
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    for (const QString &file : made) {
        const QByteArray filePath = QFile::encodeName(locks.filePath(file));
        const int fd = ::open(filePath.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat info;
        if (::fstat(fd, &info) == 0 && ageMs(info, now) >= minimumAgeMs && ::flock(fd, LOCK_EX | LOCK_NB) == 0
            && RunLockProbe::namesOpenFile(fd, filePath) && ::unlink(filePath.constData()) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

void RunLock::setStepBeforeLock(Step step)
{
    stepBeforeLock.store(step);
}

} // namespace Quillary
