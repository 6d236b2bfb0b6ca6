#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sched.h>
#include <sys/mount.h>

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

} // namespace QuillaryTest
