#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

namespace Quillary {

// The few calls the program makes to the desktop it runs on: where installed
// fonts live, registering font files, the per-user list of installed-font
// entries and the notice that the installed fonts changed. On Linux the work is
// done with fontconfig; no shell command is ever run.
class Platform
{
public:
    Platform() = delete;

    // The user's fonts folder ($XDG_DATA_HOME/fonts), absolute, with forward
    // slashes. It may not exist yet.
    static QString userFontsFolder();
    // The folders that hold installed fonts, in order: the user's fonts folder,
    // then "Fonts" under windir when windir is set to an absolute folder,
    // otherwise the user's fonts folder again. Never a relative path.
    static QStringList systemFontFolders();

    // Registers a font file: the number of font faces in it, 0 when it is no
    // font (or cannot be read).
    static int addFontResource(const QString &path);
    // The number of font faces in a file, 0 when it is no font (or cannot be
    // read); nothing is registered.
    static int fontFaceCount(const QString &path);
    // Registers a file already found to be a font (by fontFaceCount, under
    // another name) without reading it again.
    static void addCheckedFontResource(const QString &path);
    // Unregisters a font file: true when it was registered, in this session or
    // as a font that fontconfig lists (or would list, once it looks at the
    // fontconfig folder the file was put into), and has not been unregistered
    // since. See FontRegistrations.
    static bool removeFontResource(const QString &path);

    // Flushes the folder's entries to the disk, so that a file renamed into
    // it stays there after a power cut. False, errno set, when it could not
    // be flushed.
    static bool syncFolder(const QString &folder);

    // The per-user store of profile entries, written by ProfileStore. Keys
    // are kept exactly as given ("/" and "\" included). Writers are
    // serialised, within the program and against other running copies of it
    // (a lock file beside the store), and the store file is replaced
    // atomically; a write that fails leaves the old store as it was (see
    // ProfileCheck for a store that cannot be read).
    //
    // One change of an entry: a null value removes the key.
    struct ProfileChange
    {
        QString key;
        QString value;
    };
    // The entries of one section, ordered by key.
    static QList<QPair<QString, QString>> profileSection(const QString &section);
    // Where the store lives ($XDG_DATA_HOME/quillary/profile.json).
    static QString profileStorePath();

    // A store that cannot be read as one (not JSON, JSON that is not an
    // object, an empty file) is damaged: it is never written over. The
    // writers set it aside (under the store's lock, with a line of the debug
    // output and of the log) as "profile.damaged-<yyyyMMdd-hhmmss>.json"
    // beside it, never over an earlier such copy, and begin a new store; the
    // readers read it as empty. A store that exists but cannot be read at all
    // (permissions, a folder in its place) is left as it is and every write
    // fails. A missing store is an empty one.
    struct ProfileCheck
    {
        enum Outcome {
            // Missing, or read as it should be.
            Fine,
            // Damaged, and moved to keptAs: a new store begins.
            SetAside,
            // Damaged, and it could not be moved: writes fail.
            NotSetAside,
            // It cannot be read: writes fail.
            Unreadable,
        };
        Outcome outcome = Fine;
        // Where a damaged store was kept.
        QString keptAs;
        // Why it could not be used, in words.
        QString reason;
    };
    // Looks at the store as the program starts, setting a damaged one aside.
    static ProfileCheck checkProfileStore();

    // The per-user folder of the program's own files, absolute: Qt's
    // AppDataLocation of the program "quillary", $XDG_DATA_HOME/quillary
    // (~/.local/share/quillary when XDG_DATA_HOME is unset or relative). It
    // holds the settings, the database, the log, the window layout, the
    // default backup folder and the profile store. It may not exist yet.
    static QString appDataFolder();

    // The tag of this running copy of the program: 16 hexadecimal digits,
    // chosen at random once. It names the program's temporary files
    // (".quillary-<tag>-<random>.part") and its run lock.
    static QString runTag();
    // The folder of the run locks: "running" in the data folder.
    static QString runLockFolder();
    // The lock file of the run of a tag: "<runLockFolder>/<tag>.lock".
    static QString runLockPath(const QString &tag);
    // Makes sure this program holds its run lock: an exclusive flock on its
    // lock file, held for as long as the program runs. The kernel drops it
    // when the process ends, also when it is killed, so that a later program
    // can tell the temporary files of an ended run from those of a running
    // one. The file is locked before it takes its name, so nobody ever finds
    // it unlocked while the program runs. Called before each temporary file is
    // made: a lock file removed meanwhile is made and locked anew. False when
    // the lock cannot be had (the folder cannot be written); the file goes
    // when the program ends normally.
    static bool holdRunLock();
    // Removes the lock files of runs that have ended (no program holds their
    // lock), never this program's own: how many went.
    static int removeEndedRunLocks();

    // The installed-fonts list: the entries of the "fonts" profile section,
    // then one "<full name> (TrueType)" entry per font file that fontconfig
    // lists, holding the file's absolute path (files already named by a store
    // entry are not listed twice). fromStore, when given, receives the number
    // of store entries at the start of the list.
    static QList<QPair<QString, QString>> installedFontEntries(int *fromStore = nullptr);

    // Notes that the installed fonts changed without refreshing anything yet;
    // the next refreshFontCache() brings the cache up to date.
    static void markFontsChanged();
    // True between markFontsChanged() and the next refreshFontCache().
    static bool fontsChangedPending();
    // Brings fontconfig's cache of the system font folders up to date (a
    // rescan of those folders only). Calls are serialised; a caller waits at
    // most waitMs for a refresh already running and then returns false.
    static bool refreshFontCache(int waitMs = 10000);
    // Keeps fontconfig's configuration in this process as it was read (first,
    // and afresh where a collection's load added fonts), which is what Qt's
    // font database fills from; the installed collection takes its cached
    // families from the first reading (CachedFontFamilies), and fonts
    // installed since are read from their files. Left to itself, fontconfig
    // reads its configuration again within whichever of its calls comes 30
    // seconds after a font folder changed: the cache of every installed font,
    // most of a second with tens of thousands of fonts, and mostly inside
    // Qt's refill of its font database on the window's thread. Called once
    // at start.
    static void stopFontconfigRescans();
};

} // namespace Quillary
