#pragma once

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTest>

#include <csignal>
#include <cstdio>

#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QuillaryTest {

// A FUSE mount of one folder on another, served in the foreground by a
// program that ends with this process: the kernel sends it SIGTERM when the
// test dies, and it then unmounts, so not even a crash leaves the mount. A
// second one on the same folder stands on the first, with a device number of
// its own, as the same file system mounted again has (after a reboot, or by an
// automounter); unmounted, it shows the first one again.
class BindMount
{
public:
    // What the mount's inode numbers are: those of the folder below (bindfs,
    // as FUSE file systems with use_ino give them), or a number of each path
    // of its own (perpathfs, as sshfs and other FUSE file systems without
    // use_ino give them: two links of one file show two numbers), also given
    // anew whenever nothing held the path in between (as such a file system
    // does once the kernel dropped the file from its cache).
    enum class Numbers { OfTheFolderBelow, EachPath, EachPathAnew };

    // Files the program keeps open keep a detached mount served: its server
    // is asked to end, and ends them with it.
    ~BindMount()
    {
        unmount();
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(10000)) {
                m_server.kill();
                m_server.waitForFinished();
            }
        }
    }

    // "" once mounted, else why not.
    QString mount(const QString &from, const QString &onto, Numbers numbers = Numbers::OfTheFolderBelow)
    {
        if (::geteuid() != 0)
            return QStringLiteral("not root");
        if (!QFile::exists(QStringLiteral("/dev/fuse")))
            return QStringLiteral("no /dev/fuse");
        const bool bindfs = numbers == Numbers::OfTheFolderBelow;
        const QString server = bindfs ? QStandardPaths::findExecutable(QStringLiteral("bindfs")) : QStringLiteral(QUILLARY_PERPATHFS);
        if (server.isEmpty())
            return QStringLiteral("no bindfs (apt-get install bindfs)");
        const dev_t below = deviceOf(onto);
        QStringList options;
        // FUSE mounts on an empty folder unless told otherwise; the top of
        // another mount holds that mount's files.
        if (below != deviceOf(onto + QStringLiteral("/..")))
            options << QStringLiteral("-o") << QStringLiteral("nonempty");
        // bindfs stays in the foreground when told, perpathfs always does.
        if (numbers == Numbers::EachPathAnew)
            options.prepend(QStringLiteral("--forget"));
        const QStringList arguments = bindfs ? QStringList{QStringLiteral("-f")} + options + QStringList{from, onto}
                                             : QStringList{from, onto} + options;
        m_server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        m_server.start(server, arguments);
        for (int waited = 0; waited < 10000 && m_server.state() != QProcess::NotRunning && deviceOf(onto) == below; waited += 20)
            QTest::qWait(20);
        if (deviceOf(onto) != below) {
            m_folder = onto;
            m_device = deviceOf(onto);
            return QString();
        }
        m_server.kill();
        m_server.waitForFinished();
        return QFileInfo(server).fileName() + QStringLiteral(" did not mount: ") + QString::fromLocal8Bit(m_server.readAll()).trimmed();
    }

    // Detaches the mount (files still open keep it served until they close)
    // and tells whether it is gone. Only the mount on top is detached.
    bool unmount()
    {
        if (m_folder.isEmpty())
            return true;
        if (deviceOf(m_folder) == m_device && ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH) != 0)
            std::perror("umount2");
        const bool gone = deviceOf(m_folder) != m_device;
        if (gone)
            m_folder.clear();
        return gone;
    }

    // The device number of the mount, as its files give it.
    dev_t device() const { return m_device; }

    // The device number of the file system that holds folder (0 when there is none).
    static dev_t deviceOf(const QString &folder)
    {
        struct stat info;
        return ::stat(QFile::encodeName(folder).constData(), &info) == 0 ? info.st_dev : 0;
    }

private:
    QString m_folder;
    dev_t m_device = 0;
    QProcess m_server;
};

} // namespace QuillaryTest
