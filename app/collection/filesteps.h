#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

#include <sys/stat.h>

// The single steps on files that the install and uninstall tasks are made of.
// Each either happens whole or not at all, and tells the system's error number
// when it fails, so that a failure can name its cause (see causeOf).
namespace Quillary::FileSteps {

// The identity of a file: its device and inode, with its size and
// modification time (in nanoseconds), which a hard link or a rename leaves as
// they are: a file written over in place, or a newer file that got a freed
// inode, is another file. A note that names a file beside it recognises it by
// the last three, as the device number of a FUSE or NFS mount changes when it
// is mounted again.
struct FileId
{
    dev_t device = 0;
    ino_t inode = 0;
    bool valid = false;
    qint64 size = 0;
    qint64 modified = 0;

    bool operator==(const FileId &other) const
    {
        return valid && other.valid && device == other.device && inode == other.inode && size == other.size
            && modified == other.modified;
    }
    bool operator!=(const FileId &other) const { return !(*this == other); }
};
// The entry at path itself (a link is not followed); invalid, errno set, when
// there is none.
FileId identify(const QString &path);
FileId identifyOpen(int fd);
// The file that path leads to, links followed; invalid, errno set, when there
// is none.
FileId identifyTarget(const QString &path);
// True when path is still the file id. A FUSE file system without use_ino
// (sshfs and many others) numbers each path on its own: two names of one file
// show two inode numbers there, and a path gets a new number once the file
// system forgot it. Where only the number differs, a witness (another name
// that holds id's file, or its bytes) tells: the same bytes are as good as
// id's file, as nothing is lost when one stands for the other. Without one,
// the size and modification time tell where the file system numbers each
// path on its own (see numbersEachPath), else it is another file.
bool isStill(const QString &path, const FileId &id, const QString &witness = QString());
// Whether the file system of path numbers each path on its own: a second name
// of the file at path (a hidden link, made and removed here) shows another
// inode number. Where it takes no hard links nothing tells: a FUSE file
// system is taken to, as most of them do, any other not. A probe link that
// failed for another reason (no space, a quota, no permission, a read-only
// mount) tells nothing either: the answer is then false, under which a file
// that only its number tells apart counts as another.
bool numbersEachPath(const QString &path);
// True when path leads (links resolved) to a regular file. Only such files are
// ever opened, copied or parsed: opening a FIFO waits for a writer for good.
bool isRegularFile(const QString &path);
// True when both paths name one file (hard and symbolic links included). Where
// the file system numbers each path on its own, two hard links are two files
// here: the caller copies one over the other.
bool sameFile(const QString &a, const QString &b);

// A fresh hidden name beside target for a file on its way:
// ".quillary-<tag>-<random><suffix>", tagged with this program's run, whose
// lock it holds first (so that a later start can tell whether the file's
// program has ended). Without the lock the name carries no tag, and such a
// file goes only once it is old. Its length does not depend on the target's
// name, so that it stays within the file system's limit; fontconfig skips
// hidden files.
QString temporaryBeside(const QString &target, const char *suffix = ".part");
// The tag in the name of a temporary file of the program: true for
// ".quillary-<tag>-<random><suffix>" (tag set) and for the form without a tag
// ".quillary-<random><suffix>" (tag left empty).
bool isTemporaryName(const char *name, QByteArray *tag, const char *suffix = ".part");
// How old a file is by its status-change time (a rename or a hard link sets it).
qint64 ageMs(const struct stat &info, const struct timespec &now);

// Opens a regular file for reading (never waiting on a FIFO): the descriptor,
// or -1 with errno set.
int openRegular(const QString &path);
// Copies the open file from its start into a new file at path, its
// permissions included, flushed to the disk before this returns: 0, or the
// error number with nothing left at path.
int copyInto(int from, const QString &path);
// A flushed copy of the open file in a hidden file beside target: its path,
// or "" with the error number in *error (nothing is left behind then).
QString copyBeside(int from, const QString &target, int *error);

// Makes a folder and the folders above it, as other threads or copies may be
// making them too: 0 when it stands, else the error number (ENOTDIR where a
// file stands in its place).
int makeFolder(const QString &path);

// The path as the file system spells it.
QByteArray encoded(const QString &path);
// The text in double quotes, as debug lines name paths.
QString quoted(const QString &text);

// rename(2), which replaces whatever stands at to: 0 or the error number.
// Every file system takes it. Either to is a name of this run's own (a fresh
// hidden name from temporaryBeside, or the backup's own name), or the caller
// holds the store's lock and has just found at to a file it may replace (its
// own copy, or the installed font it kept): no other copy of the program
// renames into a font's name without that lock, another program can.
int renameOver(const QString &from, const QString &to);
// A rename that never replaces a file, from a name of this run's own to a
// name that others may take too (a font's name): 0, or EEXIST when to is
// taken. Where the file system refuses rename flags (NFS, 9p, ecryptfs,
// sshfs, most FUSE file systems answer EINVAL), a hard link to the new name
// (which fails with EEXIST just as atomically) and then the old name goes: a
// kill in between leaves the file under both names, and the old one, a
// hidden name of an ended run, is cleaned up. Where links are refused too,
// the name is looked at and the file renamed: the caller holds the store's
// lock, under which alone another copy of the program renames into font
// names there, so only a program that is no copy of this one can take the
// name in between, and its file is then replaced.
int renameNoReplace(const QString &from, const QString &to);
// Exchanges the two names atomically: 0 or the error number; EINVAL (also
// ENOSYS, EOPNOTSUPP, turned into EINVAL) where the file system cannot.
int exchange(const QString &a, const QString &b);
// True for the answers of a file system that refuses a rename's flags.
bool refusesFlags(int error);
// Renames from to a visible name beside target that says what the file is,
// "<name> (kept by Quillary).<suffix>", taken by no file.
bool renameToKeptName(const QString &from, const QString &target, QString *name);
// True when the two files hold the same bytes.
bool sameContents(const QString &a, const QString &b);
// True where the open regular file holds exactly these bytes; read in blocks,
// so that no second copy of a large font is held.
bool holdsExactly(int fd, const QByteArray &bytes);
// Flushes a folder's entries to the disk: 0 or the error number.
int syncFolder(const QString &folder);
// A point between two steps where tests let another program act. Not set in
// the program. It may be set while tasks run: a task that stands in the old
// one finishes it.
using Seam = std::function<void(const char *point, const QString &path)>;
void setSeam(Seam seam);
void atSeam(const char *point, const QString &path);

} // namespace Quillary::FileSteps
