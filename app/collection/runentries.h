#pragma once

#include "app/platform/profilestore.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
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
// every change settles (an install's copy takes the font's name, an
// uninstall's file is taken from it), the folders where names were given are
// flushed, the store is written and what follows each change is done.
// Another copy can therefore never act between this copy's check of a file
// and its act on it, nor between a font's placement and its entry.
//
// What a kill can leave: between the settling and the store write, an
// installed copy without its entry and the font it replaced kept aside, or an
// uninstalled file under its kept name while the store still names it, each
// with its note, which the next start settles (see KeptFontJournal). A kill
// before the group leaves only hidden copies and notes, which the next start
// removes. An entry names a file that is gone only where the file went
// without this program (another program, or a power cut that kept the new
// store but not the folder's last renames where the folder cannot be
// flushed).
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
        // Folders to flush before the group is written: where the copy or
        // note that settle() relies on lies, or a copy that must outlast
        // the file.
        QStringList folders;
        // Run under the store's locks before the group is written, where no
        // other copy can write an entry: whether the entry goes into this
        // write (false leaves it out). It may give the file its name or take
        // it from its name, and change the entry's name (key, preset to the
        // change's) where another font than the one foreseen stands there.
        std::function<bool(QString *key)> settle;
        // A folder where settle() gave a file its name: flushed after the
        // settles, before the store that names the file is written.
        QString settledFolder;
        // A folder where written() removes a file that the store no longer
        // names: flushed when the run finishes, before it can report the file
        // gone, so that a power cut cannot bring it back afterwards.
        QString removedFolder;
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
    // the last commit, longer after a slow one) and no other task is writing
    // one, the calling task writes the group now; otherwise it goes on at once.
    void add(Change change);
    // Writes every change that waits, after the group being written, then
    // flushes the folders where groups removed files; called once the run's
    // tasks are done.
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
    // The files that written groups removed, by folder, until finish().
    QHash<QString, QStringList> m_removed;
    bool m_writing = false;
    QElapsedTimer m_sinceWrite;
    // How long the last group took to write.
    qint64 m_lastWriteMs = 0;
};

} // namespace Quillary
