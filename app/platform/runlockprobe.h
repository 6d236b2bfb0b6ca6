#pragma once

#include <QByteArray>
#include <QString>

namespace Quillary {

// What the run lock of a tag tells of that run, as another program sees it.
// When the run has ended, its lock is taken and held for as long as the probe
// lives, so that the run's leftovers can be removed without a race.
//
// Another copy may act between each step: the lock file may be removed by
// another clean-up, or made anew by its own program, between the open and the
// lock. A lock taken on a file that no longer has the name is let go and the
// probe tries again, so that an ended state is only ever told for the file
// that stands under the name, locked here.
class RunLockProbe
{
public:
    enum State {
        // A program holds the lock: its files are in use.
        Running,
        // The lock file is there and nobody holds its lock: the run ended.
        Ended,
        // No lock file, or one that cannot be read: nothing is known.
        Unknown,
    };

    explicit RunLockProbe(const QString &tag);
    ~RunLockProbe();
    RunLockProbe(const RunLockProbe &) = delete;
    RunLockProbe &operator=(const RunLockProbe &) = delete;

    State state() const { return m_state; }
    // True when the run has no lock file at all (Unknown then).
    bool lockFileMissing() const { return m_missing; }
    // Removes the lock file of an ended run (while its lock is still held
    // here); nothing in the other states.
    void removeLockFile();

    // True when path names the file open at fd (a link in path's place does not).
    static bool namesOpenFile(int fd, const QByteArray &path);

private:
    QByteArray m_path;
    int m_fd = -1;
    State m_state = Unknown;
    bool m_missing = false;
};

} // namespace Quillary
