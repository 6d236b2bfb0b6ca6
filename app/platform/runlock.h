#pragma once

#include <QString>

namespace Quillary {

// This program's run lock: an exclusive flock on "<tag>.lock" in the folder of
// run locks, held for as long as the program runs, so that another copy can
// tell the temporary files of an ended run (its tag, no lock held) from those
// of a running one. The kernel lets the lock go when the process ends, also
// when it is killed.
//
// What a kill or another copy can do at each step of hold():
// - the lock file is made under a hidden name of its own (".<tag>-<random>.new",
//   O_EXCL) that no probe looks at: a kill here leaves that file unlocked, and
//   removeEnded() removes it (after taking its lock);
// - it is locked, then renamed to "<tag>.lock": a probe never finds the lock
//   file of a running program unlocked;
// - another copy's clean-up may remove the lock file of an ended run while
//   holding its lock; the next hold() of a program whose file was removed
//   (or moved) makes and locks a new one.
class RunLock
{
public:
    RunLock() = delete;

    // The tag of this running copy of the program: 16 hexadecimal digits,
    // chosen at random once.
    static QString tag();
    // The folder of the run locks: "running" in the data folder.
    static QString folder();
    // The lock file of the run of a tag: "<folder>/<tag>.lock".
    static QString path(const QString &tag);
    // Makes sure this program holds its run lock (see above). False when the
    // lock cannot be had (the folder cannot be written); the file goes when
    // the program ends normally.
    static bool hold();
    // Removes the lock files of runs that have ended (no program holds their
    // lock), never this program's own: how many went.
    static int removeEnded();
};

} // namespace Quillary
