#include "app/collection/keptfontjournal.h"

#include "app/collection/fontfileoperations.h"
#include "app/collection/installedfonts.h"
#include "app/platform/platform.h"
#include "app/platform/profilestore.h"
#include "app/platform/runlockprobe.h"
#include "app/platform/systemcause.h"
#include "app/platform/writeall.h"
#include "std/logger.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Quillary {

using namespace FileSteps;

namespace {

qint64 nanoseconds(const struct timespec &time)
{
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// The note's text: the file name, then, each behind a NUL, when it was
// written (in nanoseconds of the real-time clock, which orders the notes of
// one name), what it is for, and for an install the copy it placed:
// "<device>:<inode>", then "<size>:<modification time in nanoseconds>" (notes
// of earlier versions end before the size; the device and inode come first
// so that they still read the copy).
QByteArray noteText(const QString &name, KeptFontJournal::Kind kind, const FileId &placed)
{
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    QByteArray text = encoded(name) + '\0' + QByteArray::number(nanoseconds(now));
    if (kind == KeptFontJournal::Kind::Aside)
        return text + '\0' + "aside";
    return text + '\0' + "install" + '\0' + QByteArray::number(quint64(placed.device)) + ':'
        + QByteArray::number(quint64(placed.inode)) + '\0' + QByteArray::number(placed.size) + ':'
        + QByteArray::number(placed.modified);
}

// A note as read back: its target's name, when it was written (notes without
// the time are dated by the file's modification time) and what it is for
// (notes of earlier versions tell nothing: legacy).
struct Note
{
    enum Kind { Legacy, Install, Aside };
    QString folder;
    QString name;
    QString stem;
    QByteArray tag;
    qint64 written = 0;
    Kind kind = Legacy;
    FileId placed;
    // The note gives the copy's size and modification time too.
    bool stamped = false;
};

// Two unsigned numbers "<a>:<b>": false when the text is not that.
bool readPair(const QByteArray &text, quint64 *first, quint64 *second)
{
    const QList<QByteArray> numbers = text.split(':');
    bool firstOk = false;
    bool secondOk = false;
    *first = numbers.value(0).toULongLong(&firstOk);
    *second = numbers.value(1).toULongLong(&secondOk);
    return numbers.size() == 2 && firstOk && secondOk;
}

bool readNote(Note *note)
{
    const QString path = note->folder + QLatin1Char('/') + note->name;
    const int fd = ::open(encoded(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    char text[4300];
    ssize_t got = -1;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        got = ::read(fd, text, sizeof text);
    ::close(fd);
    if (got < 0)
        return false;
    const QList<QByteArray> parts = QByteArray(text, got).split('\0');
    note->stem = QFile::decodeName(parts.value(0));
    note->written = parts.size() < 2 ? nanoseconds(info.st_mtim) : parts.at(1).toLongLong();
    if (parts.value(2) == "aside") {
        note->kind = Note::Aside;
    } else if (parts.value(2) == "install") {
        note->kind = Note::Install;
        quint64 device = 0;
        quint64 inode = 0;
        note->placed.valid = readPair(parts.value(3), &device, &inode);
        note->placed.device = dev_t(device);
        note->placed.inode = ino_t(inode);
        quint64 size = 0;
        quint64 modified = 0;
        note->stamped = note->placed.valid && readPair(parts.value(4), &size, &modified);
        note->placed.size = qint64(size);
        note->placed.modified = qint64(modified);
    }
    return true;
}

// Whether the file at an install note's name is the copy the note names.
enum class Identity { Placed, Other, Unknown };

// The device number of a FUSE or NFS mount changes when it is mounted again
// (after a reboot, by an automounter), and a mount made anew may get the
// number an earlier one had; the inode, size and modification time of a file
// on a file system that keeps its inode numbers do not change: those three
// name the copy. The inode alone could be one the file system gave again
// after the copy went: a file at the same inode with the copy's size and
// modification time to the nanosecond is the copy. Another size or time is
// another file. The same size and time at another inode are the copy where
// the file system numbers each path on its own (FUSE file systems without
// use_ino, which number them anew at each mount and once they forgot a file
// too): they are all that tells there. Elsewhere such a file cannot be told
// from the copy, nor can any file on another device where an earlier note
// gives only the device and inode.
Identity identityOf(const Note &note, const QString &target, const FileId &current)
{
    const FileId &placed = note.placed;
    if (!placed.valid || !current.valid)
        return Identity::Unknown;
    const bool sameInode = placed.inode == current.inode;
    if (!note.stamped)
        return placed.device != current.device ? Identity::Unknown : sameInode ? Identity::Placed : Identity::Other;
    if (placed.size != current.size || placed.modified != current.modified)
        return Identity::Other;
    return sameInode || numbersEachPath(target) ? Identity::Placed : Identity::Unknown;
}

void logLine(const QString &line, const QString &target)
{
    qDebug().noquote() << line << quoted(target);
    Logger::instance() << line.toStdString() << " " << encoded(target).constData() << std::endl;
}

} // namespace

KeptFontJournal::Kept KeptFontJournal::begin(const QString &target, Kind kind, const FileId &placed, int *error,
                                              Durability durability)
{
    const QString base = temporaryBeside(target, "");
    Kept kept{base + QStringLiteral(".kept"), base + QStringLiteral(".target"), target};
    const QByteArray text = noteText(QFileInfo(target).fileName(), kind, placed);
    const int fd = ::open(encoded(kept.note).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = errno;
        return Kept();
    }
    *error = 0;
    if (!writeAll(fd, text.constData(), text.size()) || (durability == Durability::Flushed && ::fdatasync(fd) != 0))
        *error = errno != 0 ? errno : EIO;
    if (::close(fd) != 0 && *error == 0)
        *error = errno;
    if (*error != 0) {
        ::unlink(encoded(kept.note).constData());
        return Kept();
    }
    return kept;
}

int KeptFontJournal::flushNote(const Kept &kept)
{
    const int fd = ::open(encoded(kept.note).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int error = ::fdatasync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

int KeptFontJournal::keepCopy(const Kept &kept, FileId *source)
{
    // What is kept is known by its identity under the target's name: where
    // the file system numbers each path on its own, the link's differs.
    const FileId standing = identify(kept.target);
    if (!standing.valid)
        return errno;
    if (::link(encoded(kept.target).constData(), encoded(kept.path).constData()) == 0) {
        // The name held that file throughout: the link is a name of it.
        if (isStill(kept.target, standing, kept.path)) {
            *source = standing;
            return 0;
        }
        ::unlink(encoded(kept.path).constData());
        return EAGAIN;
    }
    const int linkError = errno;
    if (linkError == EEXIST || linkError == ENOENT || linkError == ENOSPC || linkError == EDQUOT || linkError == EROFS)
        return linkError;
    // A folder without hard links: a whole, flushed copy takes the kept name.
    // What is kept is the entry at the name (a link itself, not the file it
    // leads to), as the caller compares it with what stands there later.
    const bool isLink = QFileInfo(kept.target).isSymLink();
    const int from = openRegular(kept.target);
    if (from < 0)
        return errno;
    // Looked at while the file is open, which keeps its number where the file
    // system numbers a path anew once it forgot its file. Replaced between
    // the two looks: the caller looks again.
    *source = identify(kept.target);
    if (!isLink && identifyOpen(from) != *source) {
        ::close(from);
        return EAGAIN;
    }
    int error = 0;
    const QString copy = copyBeside(from, kept.target, &error);
    ::close(from);
    if (error != 0)
        return error;
    error = renameOver(copy, kept.path);
    if (error != 0)
        ::unlink(encoded(copy).constData());
    return error;
}

int KeptFontJournal::moveAside(const Kept &kept)
{
    return renameOver(kept.target, kept.path);
}

void KeptFontJournal::discard(const Kept &kept)
{
    if (kept.isEmpty())
        return;
    if (::unlink(encoded(kept.path).constData()) == 0 || errno == ENOENT)
        ::unlink(encoded(kept.note).constData());
}

QString KeptFontJournal::giveBack(const QString &from, const QString &target)
{
    const int error = renameNoReplace(from, target);
    if (error == 0)
        return QString();
    // The same font already stands there: a second one beside it says nothing.
    if (error == EEXIST && sameContents(from, target) && ::unlink(encoded(from).constData()) == 0)
        return QString();
    qDebug().noquote() << "Error restoring font file" << quoted(target);
    QString visible;
    if (renameToKeptName(from, target, &visible))
        return QStringLiteral("the installed file it replaced could not be put back, and is kept as \"%1\"")
            .arg(QDir::toNativeSeparators(visible));
    return QStringLiteral("the installed file it replaced could not be put back");
}

QString KeptFontJournal::putBack(const Kept &kept)
{
    const QString notBack = giveBack(kept.path, kept.target);
    if (!identify(kept.path).valid) {
        ::unlink(encoded(kept.note).constData());
        if (notBack.isEmpty())
            Platform::addFontResource(kept.target);
    }
    // Otherwise the note stays: the next start tries again.
    return notBack;
}

namespace {

// The notes of every font folder and its subfolders, where uninstalls take
// fonts from their names too (links to folders are not followed), newest
// first: where a run kept several fonts for one name (an install over a font
// it had just installed, an uninstall of it), each older one is settled
// against what the newer ones left.
QList<Note> readNotes()
{
    QStringList folders = Platform::systemFontFolders();
    folders.removeDuplicates();
    QList<Note> notes;
    for (const QString &root : std::as_const(folders)) {
        QDirIterator it(root, {QStringLiteral(".quillary-*.target")}, QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            Note note;
            if (isTemporaryName(encoded(it.fileName()).constData(), &note.tag, ".target")) {
                note.name = it.fileName();
                note.folder = it.fileInfo().absolutePath();
                if (!readNote(&note))
                    note.written = -1;
                notes.append(note);
            }
        }
    }
    std::sort(notes.begin(), notes.end(), [](const Note &a, const Note &b) {
        return a.written != b.written ? a.written > b.written : a.name > b.name;
    });
    return notes;
}

// What a note's target holds once its run ended.
enum class Settled {
    // Nothing to do: the kept font and the note are gone.
    Discarded,
    // A font stands at the name that needs its entry; the kept font and the
    // note go once the entry stands.
    Entered,
    // The kept font went back, and needs its entry; the note goes once the
    // entry stands.
    PutBack,
    // The kept font could not go back: why is in notBack.
    NotBack,
};

// unlisted tells whether no entry names the font at the note's name. Settling
// a note again, after a kill or a store that could not be written, ends as the
// first time did: a font that went back, whose kept name is gone, is at the
// name without its entry, and gets it.
Settled settle(const Note &note, const KeptFontJournal::Kept &kept, const std::function<bool()> &unlisted, QString *notBack)
{
    const QString &target = kept.target;
    const FileId keptId = identify(kept.path);
    const FileId current = identify(target);
    const Identity identity = note.kind == Note::Install ? identityOf(note, target, current) : Identity::Other;
    // The run's whole copy stands at the name (it was flushed and found to
    // be a font before it took it): it stays, with its entry.
    if (identity == Identity::Placed && Platform::addFontResource(target) > 0)
        return Settled::Entered;
    if (!keptId.valid || isStill(target, keptId, kept.path)) {
        // Nothing is kept (the run was killed while it wrote the note, had
        // done with it, or a start put it back), or the run never took the
        // font from its name. A font there that no entry names gets one:
        // where nothing is kept it may be the one a start put back, and where
        // the note cannot tell whether it is the run's copy (a remount) it
        // rather gets an entry than stay in the fonts folder unlisted.
        if ((!keptId.valid || identity == Identity::Unknown) && unlisted() && QFileInfo(target).isFile()
            && Platform::addFontResource(target) > 0)
            return Settled::Entered;
        KeptFontJournal::discard(kept);
        return Settled::Discarded;
    }
    const bool missing = !current.valid;
    if (note.kind == Note::Install && missing) {
        // What the install put there, or the font it kept, was uninstalled
        // after it: the name stays free.
        KeptFontJournal::discard(kept);
        return Settled::Discarded;
    }
    if (!missing && QFileInfo(target).isFile() && Platform::addFontResource(target) > 0) {
        // Another font stands at the name: it stays. Only a note that does
        // not tell whose it is (of an earlier version, or one that cannot
        // tell after a remount) gives it an entry.
        if (note.kind == Note::Legacy || (identity == Identity::Unknown && unlisted()))
            return Settled::Entered;
        // The kept font is the user's earlier font. It goes where the note
        // cannot tell the font there from the install's copy (which was to
        // replace it), and where that font or the uninstall's backup holds
        // its bytes: nothing is lost then. Else it gets a visible name below.
        if (identity == Identity::Unknown || sameContents(kept.path, target)
            || (note.kind == Note::Aside && sameContents(kept.path, backupPathFor(target)))) {
            KeptFontJournal::discard(kept);
            return Settled::Discarded;
        }
    }
    // Missing (an uninstall not finished): the kept font goes back, with its
    // entry. A file at the name that is not the run's (its copy was found to
    // be a font before it took the name), a font or not, stays, and the kept
    // font gets a visible name.
    *notBack = KeptFontJournal::giveBack(kept.path, target);
    if (!notBack->isEmpty()) {
        // A visible name needs no note; a font still hidden keeps it.
        if (!identify(kept.path).valid)
            ::unlink(encoded(kept.note).constData());
        return Settled::NotBack;
    }
    // Where the same font already stood there, the kept one went.
    Platform::addFontResource(target);
    return Settled::PutBack;
}

} // namespace

int KeptFontJournal::restore(qint64 minimumAgeMs)
{
    const QString userFolder = Platform::userFontsFolder();
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    const QString ownTag = Platform::runTag();
    int settled = 0;
    QList<Platform::ProfileChange> entries;
    QStringList restored;
    // Notes whose fonts need entries (and fonts kept beside an installed
    // copy), removed once the entries stand; the folders where they lie.
    QList<Kept> pending;
    QSet<QString> folders;
    // Under the store's lock: no other copy settles a group, or renames into
    // a font's name where the file system refuses rename flags, meanwhile.
    const bool had = ProfileStore::locked([&] {
        const QList<Note> notes = readNotes();
        std::map<QByteArray, std::unique_ptr<RunLockProbe>> probes;
        // The store's entries, read once where a note needs them.
        std::optional<QList<QPair<QString, QString>>> stored;
        // True when neither the store nor this start's entries name the font
        // at the name: only fonts straight in the user's folder have entries.
        const auto unlistedAt = [&](const Note &note, const QString &target) {
            if (note.folder != userFolder)
                return false;
            if (!stored)
                stored = ProfileStore::section(QStringLiteral("fonts"));
            const QString file = QFileInfo(target).canonicalFilePath();
            // A value is a bare file name of the user's folder, or a path.
            const auto names = [&](const QString &value) {
                return QFileInfo(value).fileName() == note.stem
                    && (!QDir::isAbsolutePath(value) || QFileInfo(value).canonicalFilePath() == file);
            };
            return std::none_of(stored->cbegin(), stored->cend(), [&](const auto &entry) { return names(entry.second); })
                && std::none_of(entries.cbegin(), entries.cend(), [&](const auto &entry) { return names(entry.value); });
        };
        for (const Note &note : notes) {
            // Only what runs that have ended left: the program of a running
            // one is still at work.
            if (note.written < 0 || note.tag == encoded(ownTag))
                continue;
            RunLockProbe::State state = RunLockProbe::Unknown;
            if (!note.tag.isEmpty()) {
                auto &probe = probes[note.tag];
                if (!probe)
                    probe = std::make_unique<RunLockProbe>(QString::fromLatin1(note.tag));
                // A run whose lock file is gone has ended: a running copy
                // makes its lock file before any file of its tag, and only
                // its own end or a clean-up holding its ended lock removes it.
                state = probe->lockFileMissing() ? RunLockProbe::Ended : probe->state();
            }
            const QString stem = note.folder + QLatin1Char('/') + note.name.chopped(7);
            const Kept kept{stem + QStringLiteral(".kept"), stem + QStringLiteral(".target"),
                            note.folder + QLatin1Char('/') + note.stem};
            struct stat info;
            if (state == RunLockProbe::Running || ::lstat(encoded(kept.note).constData(), &info) != 0
                || (state == RunLockProbe::Unknown && ageMs(info, now) < minimumAgeMs))
                continue;
            // A note names a file of this folder, nothing else.
            if (note.stem.isEmpty() || note.stem.contains(QLatin1Char('/')) || note.stem == QLatin1String(".")
                || note.stem == QLatin1String("..")) {
                if (!identify(kept.path).valid)
                    ::unlink(encoded(kept.note).constData());
                continue;
            }
            QString notBack;
            const Settled outcome = settle(note, kept, [&] { return unlistedAt(note, kept.target); }, &notBack);
            if (outcome == Settled::Entered || outcome == Settled::PutBack) {
                // Only fonts straight in the user's folder have entries of
                // their own (named by their file name); the others are
                // listed as fontconfig finds them.
                if (note.folder == userFolder)
                    entries.append({fontEntryNameFor(kept.target), note.stem});
                pending << kept;
                folders.insert(note.folder);
            }
            if (outcome == Settled::PutBack)
                restored << kept.target;
            if (outcome == Settled::NotBack)
                logLine(QStringLiteral("Error restoring font file (%1):").arg(notBack), kept.target);
            Platform::markFontsChanged();
            ++settled;
            atSeam("restore:settled", kept.target);
        }
        if (pending.isEmpty())
            return;
        // The names settled here reach the disk before the store names them,
        // and the store before the notes go.
        QString failure;
        for (const QString &folder : std::as_const(folders)) {
            if (const int error = syncFolder(folder); error != 0 && failure.isEmpty())
                failure = withCause(QStringLiteral("the folder \"%1\" could not be flushed to the disk").arg(QDir::toNativeSeparators(folder)),
                                    error);
        }
        if (failure.isEmpty() && !entries.isEmpty()) {
            const ProfileStore::Outcome written = ProfileStore::writeFileChanges(QStringLiteral("fonts"), entries);
            failure = written.reason;
            // A new store that stands only until a power cut is no reason to
            // call the fonts not back: the notes stay for the next start all
            // the same.
            if (written.standing())
                failure.clear();
            else if (failure.isEmpty())
                failure = QStringLiteral("the list of installed fonts could not be written");
            if (!written.ok())
                pending.clear();
        }
        if (!failure.isEmpty()) {
            for (const QString &target : std::as_const(restored))
                logLine(QStringLiteral("Error restoring font file (%1):").arg(failure), target);
            if (restored.isEmpty())
                Logger::instance() << "Error writing the entries of kept fonts: " << failure.toStdString() << std::endl;
            restored.clear();
            pending.clear();
        }
        atSeam("restore:written", QString());
        // What the notes guarded stands: they go, with the fonts kept beside
        // installed copies.
        for (const Kept &kept : std::as_const(pending))
            KeptFontJournal::discard(kept);
    });
    if (!had)
        Logger::instance() << "Error settling kept fonts: the store's lock could not be had" << std::endl;
    for (const QString &target : std::as_const(restored))
        logLine(QStringLiteral("Restored font file"), target);
    return settled;
}

} // namespace Quillary
