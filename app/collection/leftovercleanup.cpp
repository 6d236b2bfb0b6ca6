#include "app/collection/leftovercleanup.h"

#include "app/collection/filesteps.h"
#include "app/platform/platform.h"
#include "std/logger.h"

#include <QDebug>
#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace Quillary {

LeftoverCleanUp::LeftoverCleanUp(qint64 minimumAgeMs, const std::function<bool()> &stopped)
    : m_minimumAgeMs(minimumAgeMs)
    , m_stopped(stopped)
    , m_ownTag(QFile::encodeName(Platform::runTag()))
{
    ::clock_gettime(CLOCK_REALTIME, &m_now);
}

void LeftoverCleanUp::walk(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat info;
    if (fd < 0)
        return;
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return;
    }
    // The walk keeps to the file system of the folder it starts from: a
    // mount point below it (a network share, another disk) is not entered.
    m_device = info.st_dev;
    walkFolder(fd, folder, 0);
}

void LeftoverCleanUp::finish()
{
    for (auto &[tag, probe] : m_probes) {
        if (probe->state() == RunLockProbe::Ended)
            probe->removeLockFile();
    }
    m_probes.clear();
}

// Walks the open folder fd (closed here). Folders are opened without
// following links, each folder once (a bind mount could lead back).
void LeftoverCleanUp::walkFolder(int fd, const QString &path, int depth)
{
    struct stat info;
    if (::fstat(fd, &info) != 0 || info.st_dev != m_device || !m_walked.insert({info.st_dev, info.st_ino}).second
        || depth > 64) {
        ::close(fd);
        return;
    }
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    while (const dirent *entry = ::readdir(dir)) {
        if (stopped())
            break;
        const char *name = entry->d_name;
        if (qstrcmp(name, ".") == 0 || qstrcmp(name, "..") == 0)
            continue;
        if (entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN) {
            // O_NOFOLLOW: a link in a folder's place is never opened.
            const int child = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) {
                walkFolder(child, path + QLatin1Char('/') + QFile::decodeName(name), depth + 1);
                continue;
            }
        }
        QByteArray tag;
        if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN)
            continue;
        if (!FileSteps::isTemporaryName(name, &tag))
            continue;
        if (::fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
            continue;
        if (!isLeftover(tag, info))
            continue;
        const QString file = path + QLatin1Char('/') + QFile::decodeName(name);
        if (::unlinkat(fd, name, 0) == 0) {
            ++m_removed;
            qDebug().noquote() << "Removed leftover temporary file" << QStringLiteral("\"%1\"").arg(file);
            Logger::instance() << "Removed leftover temporary file " << QFile::encodeName(file).constData()
                               << std::endl;
        }
    }
    ::closedir(dir);
}

// Whether a temporary file of the tag ("" for the older form) with this
// status is left over from a run that ended.
bool LeftoverCleanUp::isLeftover(const QByteArray &tag, const struct stat &info)
{
    if (tag == m_ownTag)
        return false;
    if (!tag.isEmpty()) {
        auto found = m_probes.find(tag);
        if (found == m_probes.end())
            found = m_probes.emplace(tag, std::make_unique<RunLockProbe>(QString::fromLatin1(tag))).first;
        switch (found->second->state()) {
        case RunLockProbe::Running:
            return false;
        case RunLockProbe::Ended:
            return true;
        case RunLockProbe::Unknown:
            break;
        }
    }
    // Nothing tells whose it is: only an old one goes.
    return FileSteps::ageMs(info, m_now) >= m_minimumAgeMs;
}

} // namespace Quillary
