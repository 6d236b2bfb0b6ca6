#pragma once

#include "app/platform/profilestore.h"

#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <functional>

namespace Quillary {

// The installed-font entries of one install or uninstall run, written to the
// store in groups: one commit for the files done since the last, instead of
// one per file, which kept the run's tasks waiting for each other. The tasks
// share one object; each file's change says what makes it safe to write (a
// folder to flush first, a step under the store's lock) and what follows it
// (once its group is written, or when that failed).
//
// A group is written as one step against other copies of the program: the
// folders are flushed (a failed flush fails the group: the store never names
// a file that may not outlast a power cut), then, under the store's locks,
// every change settles, the store is written and what follows each change is
// done. Another copy can therefore never write an entry between this copy's
// check of a file and its act on it.
//
// What a kill can leave: between an uninstall's settling (its file taken from
// its name to a hidden kept name) and the store write, the store still names
// the file, which stands under the kept name; the next start puts it back.
// The installs of the groups not yet written stand without their entries,
// each with a note from which the next start writes them (see
// KeptFontJournal). No entry is ever left naming a file that is gone.
class RunEntries
{
public:
    struct Change
    {
        // The file, as a failure names it.
        QString file;
        // The entry's name; none for a file without an entry.
        QString key;
        // The entry's value; a null value removes the entry.
        QString value;
        // A folder to flush before the group is written: where a file was
        // renamed that the entry names, or whose copy must outlast the file.
        QString folder;
        // Run under the store's locks before the group is written, where no
        // other copy can write an entry: whether the entry goes into this
        // write (false leaves it out). It may take the file from its name.
        std::function<bool()> settle;
        // Then, the locks still held: once the group is written (the outcome
        // tells whether it also reached the disk), in the order the changes
        // came, or when it could not be, with the reason, newest first, so
        // that undoing several changes of one file ends with the oldest.
        // Each gives the reason of a failure of the file, or "".
        std::function<QString(const ProfileStore::Outcome &)> written;
        std::function<QString(const QString &reason)> failed;
    };
    using FailureHandler = std::function<void(const QString &file, const QString &reason)>;

    explicit RunEntries(FailureHandler failure = {});
    // Writes what still waits (finish).
    ~RunEntries();
    RunEntries(const RunEntries &) = delete;
    RunEntries &operator=(const RunEntries &) = delete;

    // Queues a change. When a group is due (enough changes, or a while since
    // the last commit) and no other task is writing one, the calling task
    // writes the group now; otherwise it goes on at once.
    void add(Change change);
    // Writes every change that waits, after the group being written; called
    // once the run's tasks are done.
    void finish();

private:
    bool groupDue() const;
    // Writes what waits, the mutex held by locker released meanwhile.
    void writePending(QMutexLocker<QMutex> &locker);
    void write(const QList<Change> &group);

    const FailureHandler m_failure;
    QMutex m_mutex;
    QWaitCondition m_idle;
    QList<Change> m_pending;
    bool m_writing = false;
    QElapsedTimer m_sinceWrite;
};

} // namespace Quillary
