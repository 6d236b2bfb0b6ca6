#pragma once

#include "app/platform/runlockprobe.h"

#include <QByteArray>
#include <QString>

#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include <sys/stat.h>

namespace Quillary {

// One walk of the clean-up of ended runs over the folders that hold the
// program's temporary files (".quillary-<tag>-<random>.part"): the files of a
// run that ended go, those of a running copy stay.
//
// What another copy can do meanwhile: its run may end or begin. A tag's state
// is probed once per walk; the probe of an ended run holds that run's lock
// until finish(), so that its lock file cannot be taken over meanwhile, and a
// file is removed only while its run is known to have ended, or when no run is
// known and it is older than the minimum age (far longer than a task keeps
// one). The walk keeps to the file system of each folder it starts from and
// never follows a link.
class LeftoverCleanUp
{
public:
    LeftoverCleanUp(qint64 minimumAgeMs, const std::function<bool()> &stopped);

    // Walks the folder (it may itself be reached through a link) and its
    // subfolders.
    void walk(const QString &folder);
    // Removes the lock files of the ended runs whose files went (the probes
    // hold their locks until then).
    void finish();

    int removed() const { return m_removed; }

private:
    bool stopped() const { return m_stopped && m_stopped(); }
    void walkFolder(int fd, const QString &path, int depth);
    bool isLeftover(const QByteArray &tag, const struct stat &info);

    const qint64 m_minimumAgeMs;
    const std::function<bool()> &m_stopped;
    const QByteArray m_ownTag;
    struct timespec m_now;
    dev_t m_device = 0;
    std::set<std::pair<dev_t, ino_t>> m_walked;
    // One probe per tag met, holding an ended run's lock until finish().
    std::map<QByteArray, std::unique_ptr<RunLockProbe>> m_probes;
    int m_removed = 0;
};

} // namespace Quillary
