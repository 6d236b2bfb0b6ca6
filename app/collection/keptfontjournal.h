#pragma once

#include "app/collection/filesteps.h"

#include <QString>

namespace Quillary {

// The installed fonts that a task takes from their names for a while: the
// font that an install replaces, kept until the new font's entry is written,
// and the font that an uninstall removes, taken from its name under the
// store's lock (see RunEntries) before it goes. Each is kept under a hidden
// name beside its place, ".quillary-<tag>-<random>.kept", with a note of the
// same stem, ".quillary-<tag>-<random>.target", that holds the file name it is
// kept for and when the note was written, so that a start after a kill puts it
// where it belongs (see restore()).
//
// What a kill or another copy can do at each step:
// - begin(): the note is written and flushed before anything is kept. A kill
//   here leaves a note without a kept font, which the next start removes.
// - keepCopy(): a hard link to the installed font; where the folder takes no
//   hard links, a copy under a temporary name (a ".part" file, which the
//   clean-up of ended runs removes after a kill), flushed, then renamed to the
//   kept name. A kill leaves a note and a whole kept font, never a part.
// - moveAside(): a rename, which takes whatever file stands under the name at
//   that moment, also one that another copy has just put there: the caller
//   compares the kept file with the one it meant (see FileSteps::FileId) and
//   puts another's back.
// - discard(): the kept font first, then its note, so that a note never lacks
//   while its font is there.
// - putBack(): never over a file that another copy put in the place meanwhile
//   unless asked to; a font that cannot go back gets a visible name that says
//   what it is, never stays hidden.
class KeptFontJournal
{
public:
    KeptFontJournal() = delete;

    struct Kept
    {
        // The hidden name of the kept font.
        QString path;
        // Its note.
        QString note;
        // The place it is kept for.
        QString target;

        bool isEmpty() const { return path.isEmpty(); }
    };

    // Writes and flushes the note for a font about to be kept aside from
    // target: empty, with the error number, when it could not be written.
    static Kept begin(const QString &target, int *error);
    // Keeps a second name of the font at the target (see above): 0 or the
    // error number, with nothing kept (the note stays until discard()).
    // source receives the identity of the file that was kept, as it stood
    // under the target's name.
    static int keepCopy(const Kept &kept, FileSteps::FileId *source);
    // Takes the file at the target to the kept name: 0 or the error number
    // (ENOENT: no file stood there).
    static int moveAside(const Kept &kept);
    // Removes the kept font (when there is one), then its note.
    static void discard(const Kept &kept);
    // Puts the kept font back under its name and registers it: over whatever
    // is there when replace is set, else only where the name is free. "" when
    // it is back, else why not; the reason names the visible name it got.
    static QString putBack(const Kept &kept, bool replace);

    // Settles the fonts that ended runs kept aside (see restoreKeptFonts),
    // the notes taken newest first; the store is written once. The number of
    // kept fonts settled.
    static int restore(qint64 minimumAgeMs);
};

} // namespace Quillary
