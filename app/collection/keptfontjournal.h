#pragma once

#include "app/collection/filesteps.h"

#include <QString>

namespace Quillary {

// The installed fonts that a task puts in the fonts folder or takes from
// their names for a while, each with a note on the disk until its entry is
// written, so that a start after a kill finds what the run left half done and
// settles it (see restore()):
// - an install writes a note before its copy takes the font's name, naming
//   the copy by what outlasts a remount of its folder (its inode, size and
//   modification time; see FileSteps::FileId); where it replaces an
//   installed font, that font is kept under a hidden name until the new
//   font's entry is written;
// - an uninstall (and the undo of an install whose entry could not be
//   written) writes a note, then takes the font from its name to a hidden
//   name under the store's lock, and removes it once the store no longer
//   names it.
// Each kept font is ".quillary-<tag>-<random>.kept" beside its place, its
// note ".quillary-<tag>-<random>.target", which holds the file name it is
// kept for, when the note was written, and for an install the copy it placed.
//
// What a kill or another copy can do at each step:
// - begin(): the note is written (and, where it guards a kept font,
//   flushed, as is its folder by the run's group) before anything is kept or
//   placed. A kill here leaves a note without a kept font, which the next
//   start removes (for an install: unless the copy it names stands at the
//   name, which then gets its entry; where the start cannot tell whether
//   the font there is that copy, it gets an entry when it has none).
// - keepCopy(): a hard link to the installed font, known by its identity
//   under the font's name (where the file system numbers each path on its
//   own, the link has a number of its own); where the folder takes no hard
//   links, a copy under a temporary name (a ".part" file, which the clean-up
//   of ended runs removes after a kill), flushed, then renamed to the kept
//   name. A kill leaves a note and a whole kept font, or a note alone.
//   The install's task keeps the font before its group, out of the store's
//   lock; another copy may replace or uninstall the font at the name before
//   the group, which then keeps it only while it still stands there (a kept
//   font whose original stays at the name is no more than a second name).
// - moveAside(): a rename to the kept name under the store's lock, which
//   takes whatever file stands under the font's name at that moment (another
//   copy of the program cannot put one there then, another program can): the
//   caller compares the kept file with the one it meant (see
//   FileSteps::FileId) and puts another's back. Every file system takes it:
//   the kept name is this run's own.
// - discard(): the kept font first, then its note, which stays (for the next
//   start) when the kept font could not be removed.
// - putBack(): never over a file: whatever stands at the name is not known
//   to be this run's. Where the font at the name holds the same bytes, the
//   kept one goes; where it cannot go back, it gets a visible name that says
//   what it is. Only where even that fails does it stay hidden, with its
//   note, which the next start settles as any other note of its kind.
// - restore(): a note goes only once what it guards is on the disk in its
//   final form: the fonts that need entries have them in the store, flushed,
//   and the folders where names changed are flushed. A kill while it
//   settles, or a store it cannot write, leaves the notes for the next start,
//   which settles them again to the same end.
class KeptFontJournal
{
public:
    KeptFontJournal() = delete;

    // What the note is for.
    enum class Kind {
        // An install: its copy takes the name; an installed font it replaces
        // is kept until the copy's entry is written.
        Install,
        // An uninstall, or an undone install: the file is taken from its name
        // until the store no longer names it.
        Aside,
    };

    struct Kept
    {
        // The hidden name of the kept font.
        QString path;
        // Its note.
        QString note;
        // The place it is kept for.
        QString target;

        bool isEmpty() const { return note.isEmpty(); }
    };

    // Writes the note for a font about to be placed at target (Install:
    // placed is the copy that will take the name) or taken from it (Aside):
    // empty, with the error number, when it could not be written. A note
    // that guards a font kept aside is flushed to the disk first, so that it
    // outlasts a power cut; the note of an install to a free name, which
    // only brings back an entry, outlasts a kill without that (after a power
    // cut the font stands without its entry, still listed and uninstallable).
    enum class Durability { Flushed, Written };
    static Kept begin(const QString &target, Kind kind, const FileSteps::FileId &placed, int *error,
                      Durability durability = Durability::Flushed);
    // Flushes a note written without it to the disk: 0 or the error number.
    static int flushNote(const Kept &kept);
    // Keeps a second name of the font at the target (see above): 0 or the
    // error number (EAGAIN: the name changed while it was kept), with
    // nothing kept (the note stays until discard()). source receives the
    // identity of what was kept, as it stood under the target's name (a
    // symbolic link's own, not its file's).
    static int keepCopy(const Kept &kept, FileSteps::FileId *source);
    // Takes the file at the target to the kept name: 0 or the error number
    // (ENOENT: no file stood there).
    static int moveAside(const Kept &kept);
    // Removes the kept font (when there is one), then its note.
    static void discard(const Kept &kept);
    // Puts the kept font back under its name where the name is free, and
    // registers it; the note goes once the kept font has a name. "" when it
    // is back (or the same font stands there), else why not; the reason names
    // the visible name it got. Under the store's lock.
    static QString putBack(const Kept &kept);
    // Gives a file back its name, never over a file: where
    // the name is taken, it goes when the font there holds the same bytes,
    // else it gets the visible kept name. "" or why it could not.
    static QString giveBack(const QString &from, const QString &target);

    // Settles what ended runs left (see restoreKeptFonts), under the store's
    // lock, the notes taken newest first; the store is written once, and the
    // notes of fonts that needed entries go after it. A run whose lock file
    // is gone has ended. The number of notes settled.
    static int restore(qint64 minimumAgeMs);
};

} // namespace Quillary
