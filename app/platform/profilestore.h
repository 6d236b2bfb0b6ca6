#pragma once

#include "app/platform/platform.h"

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

namespace Quillary {

// The per-user store of profile entries ($XDG_DATA_HOME/quillary/profile.json):
// sections of key -> value entries, as JSON. Every change reads the store,
// edits it and writes it whole, under two locks: a mutex against the other
// threads and a lock file ("profile.json.lock") against other running copies.
//
// What a kill or another copy can do at each step of a write:
// - the new text goes to "profile.json.new" (only the lock's holder writes it;
//   one that a killed writer left is written over) and is fdatasync'd: a kill
//   or a full disk here leaves the old store;
// - it is renamed over the store: a reader sees the old store or the new one,
//   never a part;
// - the data folder is flushed; when that fails the new store stands (every
//   copy reads it) but may not outlast a power cut, which the write reports.
// Another copy can change the store between two writes of this one, never
// during one. The store as last read or written is kept with its file held
// open: while the file stays open its inode cannot be reused, so a store whose
// name still leads to that open file (same size and times) is the one read,
// however often another copy rewrote it meanwhile.
//
// A store that cannot be read as one (not JSON, JSON that is not an object, a
// section that is no object, an empty file) is damaged and never written over:
// a writer sets it aside as "profile.damaged-<yyyyMMdd-hhmmss>.json" beside it
// and begins a new one. One that cannot be read at all is left as it is and
// every write fails.
class ProfileStore
{
public:
    ProfileStore() = delete;

    // How a write ended.
    struct Outcome
    {
        enum State {
            // Written and on the disk.
            Written,
            // Nothing needed writing.
            Unchanged,
            // The old store stands.
            NotWritten,
            // The new store stands, but its folder could not be flushed.
            NotFlushed,
        };
        State state = Unchanged;
        // Why it was not written or flushed, in words that name the cause.
        QString reason;

        bool ok() const { return state == Written || state == Unchanged; }
        // The new store is what every reader sees.
        bool standing() const { return state != NotWritten; }
    };

    // One change of an entry: a null value removes the key; any other value
    // is written and, in the same step, every other entry of the section that
    // names the same file (the same value, or a path or bare file name that
    // leads to that file) goes, so that one file never has two entries.
    using Change = Platform::ProfileChange;

    // Where the store lives.
    static QString path();
    // The file a store value names: a path as it is, a bare file name where
    // one of folders holds it; resolved to its canonical path ("" when none).
    static QString storedFile(const QString &value, const QStringList &folders);

    // Runs step with the store's locks held, so that what it checks and does
    // on disk cannot interleave with another copy's write. Writes made inside
    // it take no lock again. False, with the reason, when the locks could not
    // be had (step does not run then). A step that throws lets both locks go
    // as the exception leaves.
    static bool locked(const std::function<void()> &step, QString *reason = nullptr);
    // True inside a step of locked() on the calling thread.
    static bool isLocked();

    // Applies the changes in order, each as described at Change, then drops
    // every entry whose file has left the user's fonts folder (a bare file
    // name that no font folder holds, or a path straight inside the user's
    // folder). One pass over the section: entries are found by file name.
    static Outcome writeFileChanges(const QString &section, const QList<Change> &changes);
    // The entries of one section, ordered by key.
    static QList<QPair<QString, QString>> section(const QString &section);

    // Looks at the store as the program starts, setting a damaged one aside.
    static Platform::ProfileCheck check();
};

} // namespace Quillary
