#pragma once

#include "app/collection/installedfonts.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

// Operations on single font files and font folders. The three tasks
// (loadFontFile, installFontFile, uninstallFontFile) run in the program's task
// pool, one call per file; they report only through their result and lines of
// Qt's debug output or the log file.
namespace Quillary {

class RunEntries;

// "*.ttf", "*.otf", "*.ttc", "*.otc": the patterns by which folders are counted
// and searched.
const QStringList &fontFileFilters();

// Adds the file at path, logged as such, to the application's font database
// through added (the file itself, or a copy of it under another family name):
// its font id, or -1 (also for anything that is not a regular file, such as
// a FIFO).
int loadFontFile(const QString &path, const QString &added);
// Copies the file into the fonts folder, registers it and writes its profile
// entry (replacing any older entry of that file): the source path on success,
// "" on failure. The copy is made, flushed and found to be a font first; it
// takes the font's name (keeping an installed font it replaces aside) in the
// same step under the store's lock that writes its entry, so no other copy
// of the program acts between the two. When the entry cannot be written the
// copy leaves the name again and the font it replaced is back; a replaced
// font that cannot go back (another program put a file there meanwhile) is
// never removed but kept under a visible name that the failure gives. A file
// already in the fonts folder (or one of the same name, without overwriting)
// is registered in place; when another copy uninstalled or replaced it before
// its entry was written, that is the reason given. A font of that name that
// comes meanwhile, without overwriting, is registered in its place with an
// entry of its own; anything else at the name (a folder, a file that is no
// font) stays, and the reason names it.
QString installFontFile(const QString &path);
// Unregisters an installed file, backs it up when asked to, removes its
// profile entry and deletes it, in that order. Only files inside the system
// font folders are ever touched. True when the file is gone (also when another
// program removed it meanwhile); when it stays, so does its entry. Where
// another file took its name, or it changed, since it was looked at, what
// stands there stays, with that as the failure, unless the backup holds the
// same bytes (nothing is lost then, and it goes as asked). Where the
// store without the entry stands but could not be flushed to the disk, the
// file is deleted all the same and the flush failure is reported.
bool uninstallFontFile(const QString &path);
// The same tasks as part of a run: the entry is written with the run's next
// group (see RunEntries), and what follows it (deleting an uninstalled file,
// discarding a replaced font kept aside) once the group is written; a failure
// there reaches the run's failure handler. The result tells how far the task
// went before that.
QString installFontFile(const QString &path, RunEntries &run);
bool uninstallFontFile(const QString &path, RunEntries &run);
// Why the last install or uninstall task of the calling thread failed, in
// words for the user ("" after a success).
QString lastTaskFailure();

// How old by its status-change time (ctime: a rename or a hard link sets it)
// a temporary file must be before removeLeftoverTemporaryFiles removes it when
// its owner is not known: 10 minutes, far longer than any task keeps one.
constexpr qint64 leftoverTemporaryFileAgeMs = 10 * 60 * 1000;
// Removes the temporary files (".quillary-<tag>-<random>.part") that runs of
// the program which have ended left in the system font folders and the backup
// folder, their subfolders included: a task's files stay while its program
// runs (it holds its run lock), even when that program is another one. A file
// of the form without a tag (".quillary-<random>.part", from earlier versions)
// or of a tag without a lock file goes only once it is older than minimumAgeMs.
// Only regular files of these names are removed; links to folders are never
// followed. Then the lock files of the ended runs go too. stopped, when given,
// is asked between entries and ends the walk when it says so. The number of
// files removed; each one is a debug line and a line of the log.
int removeLeftoverTemporaryFiles(qint64 minimumAgeMs = leftoverTemporaryFileAgeMs,
                                 const std::function<bool()> &stopped = {});
// Settles what installs and uninstalls of ended runs left half done, from
// their notes (".quillary-<tag>-<random>.target", with the font kept as
// ".kept", in the font folders and their subfolders; see KeptFontJournal),
// the newest note first:
// - an install: where the copy it placed stands at the name (or a font the
//   note cannot tell from it, after a remount), that font stays and has its
//   entry, and the font it replaced goes, as asked; where the name still
//   holds the font it kept, or nothing (it was uninstalled after the
//   install), the kept font goes;
// - an uninstall: where the name is free, the font goes back with its entry;
// - where another file stands at the name, a font or not, it stays, and the
//   kept font, the user's earlier font, goes only where that file (or the
//   uninstall's backup) holds the same bytes; else it gets the visible name
//   "<name> (kept by Quillary).<suffix>".
// Notes of a running copy of the program stay; those of a run whose lock
// file is gone are settled at once, those of an unknown run (no tag) only once
// older than minimumAgeMs. Called at start, before the installed fonts are
// listed. The number of notes settled.
int restoreKeptFonts(qint64 minimumAgeMs = leftoverTemporaryFileAgeMs);

// Where the file goes when installed (native separators).
QString installPathFor(const QString &path);
// Where the file's backup goes: the backup folder and the file name, or, for a
// font in a subfolder of a system font folder, that subfolder and the file name.
QString backupPathFor(const QString &path);
// An existing file of the same name in a system font folder, or "".
QString installedFileFor(const QString &path);
bool isFileInstalled(const QString &path);

// Entries of the folder matching the font patterns (files and folders alike).
int countFontFiles(const QString &folder);
bool folderHasFonts(const QString &folder);
// Removes every entry that is a system font folder (case-insensitive).
void removeSystemFontFolders(QStringList &folders);

// True when the file lies inside one of the system font folders (symbolic
// links of the folders resolved).
bool isInsideSystemFontFolder(const QString &path);

} // namespace Quillary
