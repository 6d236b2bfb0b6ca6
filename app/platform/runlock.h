#pragma once

#include <QByteArray>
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
//   a later removeEnded() removes it (after taking its lock) once it is old;
// - between its making and its lock, another copy's removeEnded() may open
//   the file. This one leaves a young file alone; one of an earlier version
//   may lock it and remove it. hold()'s lock then fails (the other holds it)
//   or finds the file gone from its name: it removes its name and makes
//   another file, a few times over;
// - it is locked, then renamed to "<tag>.lock": once locked, no clean-up can
//   take it, and a probe never finds the lock file of a running program
//   unlocked;
// - another copy's clean-up may remove the lock file of an ended run while
//   holding its lock; the next hold() of a program whose file was removed
//   (or moved) makes and locks a new one.
// A hold() that fails leaves the program without its lock: the temporary
// files and kept-font notes it then makes bear no tag, and a later start can
// judge them only by their age (madeFileAgeMs and the like): a font kept
// aside by a run that was then killed stays hidden until its note is that old.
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
    // How old a fresh lock file that nobody holds must be before
    // removeEnded() takes it for one a killed program left.
    static constexpr qint64 madeFileAgeMs = 10 * 60 * 1000;

    // Removes the lock files of runs that have ended (no program holds their
    // lock), never this program's own, and the fresh lock files that nobody
    // holds and that are at least minimumAgeMs old by their status-change
    // time: how many went.
    static int removeEnded(qint64 minimumAgeMs = madeFileAgeMs);

    // For tests only: a step that hold() runs between making its fresh file
    // (named made) and locking it, where another copy may act. None by default.
    using Step = void (*)(const QByteArray &made);
    static void setStepBeforeLock(Step step);
};

} // namespace Quillary
