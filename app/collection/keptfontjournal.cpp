#include "app/collection/keptfontjournal.h"

#include "app/collection/installedfonts.h"
#include "app/platform/platform.h"
#include "app/platform/profilestore.h"
#include "app/platform/runlockprobe.h"
#include "app/platform/writeall.h"
#include "std/logger.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <map>
#include <memory>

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
// one name), what it is for, and for an install the copy it placed
// ("<device>:<inode>").
QByteArray noteText(const QString &name, KeptFontJournal::Kind kind, const FileId &placed)
{
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    QByteArray text = encoded(name) + '\0' + QByteArray::number(nanoseconds(now));
    if (kind == KeptFontJournal::Kind::Aside)
        return text + '\0' + "aside";
    return text + '\0' + "install" + '\0' + QByteArray::number(quint64(placed.device)) + ':'
        + QByteArray::number(quint64(placed.inode));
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
};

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
        const QList<QByteArray> id = parts.value(3).split(':');
        bool deviceOk = false;
        bool inodeOk = false;
        note->placed.device = dev_t(id.value(0).toULongLong(&deviceOk));
        note->placed.inode = ino_t(id.value(1).toULongLong(&inodeOk));
        note->placed.valid = id.size() == 2 && deviceOk && inodeOk;
    }
    return true;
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
    if (::link(encoded(kept.target).constData(), encoded(kept.path).constData()) == 0) {
        *source = identify(kept.path);
        return 0;
    }
    const int linkError = errno;
    if (linkError == EEXIST || linkError == ENOENT || linkError == ENOSPC || linkError == EDQUOT || linkError == EROFS)
        return linkError;
    // A folder without hard links: a whole, flushed copy takes the kept name.
    // What is kept is the entry at the name (a link itself, not the file it
    // leads to), as the caller compares it with what stands there later.
    const bool isLink = QFileInfo(kept.target).isSymLink();
    *source = identify(kept.target);
    const int from = openRegular(kept.target);
    if (from < 0)
        return errno;
    // Replaced between the two looks: the caller looks again.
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

QString KeptFontJournal::putBack(const Kept &kept, bool replace)
{
    const QString notBack = replace && renameOver(kept.path, kept.target) == 0 ? QString() : giveBack(kept.path, kept.target);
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
    // Nothing to do but remove the kept font and the note.
    Discarded,
    // A font stands at the name that needs its entry.
    Entered,
    // The kept font went back, and needs its entry.
    PutBack,
    // The kept font could not go back: why is in notBack.
    NotBack,
};

Settled settle(const Note &note, const KeptFontJournal::Kept &kept, QString *notBack)
{
    const QString &target = kept.target;
    const FileId keptId = identify(kept.path);
    if (note.kind == Note::Install && note.placed.valid && isStill(target, note.placed)
        && Platform::addFontResource(target) > 0) {
        // The run's whole copy stands at the name (it was flushed and found
        // to be a font before it took it): it stays, with its entry.
        KeptFontJournal::discard(kept);
        return Settled::Entered;
    }
    if (!keptId.valid || isStill(target, keptId)) {
        // Nothing was kept (the run was killed while it wrote the note, or
        // had done with it), or the run never took the font from its name.
        KeptFontJournal::discard(kept);
        return Settled::Discarded;
    }
    const bool missing = !identify(target).valid;
    if (note.kind == Note::Install && missing) {
        // What the install put there, or the font it kept, was uninstalled
        // after it: the name stays free.
        KeptFontJournal::discard(kept);
        return Settled::Discarded;
    }
    if (!missing && QFileInfo(target).isFile() && Platform::addFontResource(target) > 0) {
        // Another font stands at the name: it stays. Only a note of an
        // earlier version, which does not tell whose it is, gives it an entry.
        KeptFontJournal::discard(kept);
        return note.kind == Note::Legacy ? Settled::Entered : Settled::Discarded;
    }
    // Missing (an uninstall not finished), or not a font: the kept font goes
    // back, with its entry.
    *notBack = KeptFontJournal::putBack(kept, !missing);
    return notBack->isEmpty() ? Settled::PutBack : Settled::NotBack;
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
    // Under the store's lock: no other copy settles a group, or renames into
    // a font's name where the file system refuses rename flags, meanwhile.
    const bool had = ProfileStore::locked([&] {
        const QList<Note> notes = readNotes();
        std::map<QByteArray, std::unique_ptr<RunLockProbe>> probes;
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
            const Settled outcome = settle(note, kept, &notBack);
            // Only fonts straight in the user's folder have entries of their
            // own (named by their file name); the others are listed as
            // fontconfig finds them.
            const bool entered = note.folder == userFolder;
            if (entered && (outcome == Settled::Entered || outcome == Settled::PutBack))
                entries.append({fontEntryNameFor(kept.target), note.stem});
            if (outcome == Settled::PutBack)
                restored << kept.target;
            if (outcome == Settled::NotBack)
                logLine(QStringLiteral("Error restoring font file (%1):").arg(notBack), kept.target);
            Platform::markFontsChanged();
            ++settled;
        }
        if (entries.isEmpty())
            return;
        // The entries of every settled font in one write.
        const ProfileStore::Outcome written = ProfileStore::writeFileChanges(QStringLiteral("fonts"), entries);
        if (!written.ok()) {
            for (const QString &target : std::as_const(restored))
                logLine(QStringLiteral("Error restoring font file (%1):").arg(written.reason), target);
            if (restored.isEmpty())
                Logger::instance() << "Error writing the entries of kept fonts: " << written.reason.toStdString() << std::endl;
            restored.clear();
        }
    });
    if (!had)
        Logger::instance() << "Error settling kept fonts: the store's lock could not be had" << std::endl;
    for (const QString &target : std::as_const(restored))
        logLine(QStringLiteral("Restored font file"), target);
    return settled;
}

} // namespace Quillary
