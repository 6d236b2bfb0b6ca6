/*
 * Tells whether another run's lock is held by opening its lock file and trying a non-blocking
 * exclusive flock. A held lock means Running. A lock taken here means Ended, and the descriptor
 * stays open until the probe is destroyed, so removeLockFile() unlinks only while this process
 * still holds the lock. namesOpenFile() compares device and inode of the descriptor with an lstat
 * of the name.
 */
#include "app/platform/runlockprobe.h"

#include "app/platform/runlock.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Quillary {

bool RunLockProbe::namesOpenFile(int fd, const QByteArray &path)
{
    struct stat open;
    struct stat named;
    return ::fstat(fd, &open) == 0 && ::lstat(path.constData(), &named) == 0 && open.st_dev == named.st_dev
        && open.st_ino == named.st_ino;
}

RunLockProbe::RunLockProbe(const QString &tag)
    : m_path(QFile::encodeName(RunLock::path(tag)))
{
    // The file at the path may change between the open and the lock (another
    // clean-up removes it, its program makes it anew): tried again then.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = ::open(m_path.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            // Only a missing file sets the flag; any other open error leaves the state Unknown.
            m_missing = errno == ENOENT;
            return;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const bool held = errno == EWOULDBLOCK;
            ::close(fd);
            if (held)
                m_state = Running;
            return;
        }
        // A lock taken on a file no longer under the name is let go and tried again; three such
        // losses leave Unknown.
        if (namesOpenFile(fd, m_path)) {
            m_fd = fd;
            m_state = Ended;
            return;
        }
        ::close(fd);
    }
}

RunLockProbe::~RunLockProbe()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void RunLockProbe::removeLockFile()
{
    // The name is checked again, so a file its program made anew since the probe is not unlinked.
    if (m_fd >= 0 && namesOpenFile(m_fd, m_path))
        ::unlink(m_path.constData());
}

} // namespace Quillary
