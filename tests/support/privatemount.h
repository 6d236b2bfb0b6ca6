#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace QuillaryTest {

// Mounts a tmpfs of the given size on folder, in a mount namespace of this
// process alone where that can be had, so that the mount never outlives the
// test. A read-only one refuses every write, also root's, whom permission bits
// do not stop. False when this process may not mount (not root, or a container).
inline bool mountTmpfs(const QString &folder, int kilobytes, bool readOnly = false)
{
    if (::unshare(CLONE_NEWNS) == 0)
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k,mode=0700";
    unsigned long flags = MS_NOSUID | MS_NODEV | MS_NOEXEC;
    if (readOnly)
        flags |= MS_RDONLY;
    return ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", flags, options.constData()) == 0;
}

inline void unmountTmpfs(const QString &folder)
{
    ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
}

// Fills the file system of folder with a file "filler" until only pagesLeft
// pages of 4 KB are free: whatever needs more fails for want of space.
inline bool fillFileSystem(const QString &folder, int pagesLeft)
{
    const QByteArray filler = QFile::encodeName(folder + QStringLiteral("/filler"));
    const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray page(4096, 'x');
    qint64 written = 0;
    for (;;) {
        const ssize_t got = ::write(fd, page.constData(), size_t(page.size()));
        if (got <= 0)
            break;
        written += got;
    }
    const bool ok = written >= 4096 * qint64(pagesLeft) && ::ftruncate(fd, (written / 4096 - pagesLeft) * 4096) == 0;
    ::close(fd);
    return ok;
}

} // namespace QuillaryTest
