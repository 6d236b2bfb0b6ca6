#include "app/collection/keptfontjournal.h"

#include "app/collection/fontfileoperations.h"
#include "app/platform/platform.h"
#include "app/platform/profilestore.h"
#include "app/platform/runlockprobe.h"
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

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

QString quoted(const QString &value)
{
    return QLatin1Char('"') + value + QLatin1Char('"');
}

qint64 nanoseconds(const struct timespec &time)
{
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// The note's text: the file name, a NUL, and when it was written (in
// nanoseconds of the real-time clock), which orders the notes of one name.
QByteArray noteText(const QString &name)
{
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    return encoded(name) + '\0' + QByteArray::number(nanoseconds(now));
}

// A note as read back: its target's name and when it was written (notes
// without the time are dated by the file's modification time).
struct Note
{
    QString folder;
    QString name;
    QString stem;
    QByteArray tag;
    qint64 written = 0;
};

bool readNote(Note *note)
{
    const QString path = note->folder + QLatin1Char('/') + note->name;
    const int fd = ::open(encoded(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    char text[4200];
    ssize_t got = -1;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        got = ::read(fd, text, sizeof text);
    ::close(fd);
    if (got < 0)
        return false;
    const QByteArray bytes(text, got);
    const qsizetype nul = bytes.indexOf('\0');
    note->written = nul < 0 ? nanoseconds(info.st_mtim) : bytes.mid(nul + 1).toLongLong();
    note->stem = QFile::decodeName(nul < 0 ? bytes : bytes.left(nul));
    return true;
}

void logLine(const QString &line, const QString &target)
{
    qDebug().noquote() << line << quoted(target);
    Logger::instance() << line.toStdString() << " " << encoded(target).constData() << std::endl;
}

} // namespace

KeptFontJournal::Kept KeptFontJournal::begin(const QString &target, int *error)
{
    const QString base = temporaryBeside(target, "");
    Kept kept{base + QStringLiteral(".kept"), base + QStringLiteral(".target"), target};
    const QByteArray text = noteText(QFileInfo(target).fileName());
    const int fd = ::open(encoded(kept.note).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = errno;
        return Kept();
    }
    *error = 0;
    if (::write(fd, text.constData(), size_t(text.size())) != ssize_t(text.size()) || ::fdatasync(fd) != 0)
        *error = errno != 0 ? errno : EIO;
    if (::close(fd) != 0 && *error == 0)
        *error = errno;
    if (*error != 0) {
        ::unlink(encoded(kept.note).constData());
        return Kept();
    }
    return kept;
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
    const int from = openRegular(kept.target);
    if (from < 0)
        return errno;
    *source = identifyOpen(from);
    int error = 0;
    const QString copy = copyBeside(from, kept.target, &error);
    ::close(from);
    if (error != 0)
        return error;
    error = renameNoReplace(copy, kept.path);
    if (error != 0)
        ::unlink(encoded(copy).constData());
    return error;
}

int KeptFontJournal::moveAside(const Kept &kept)
{
    return renameNoReplace(kept.target, kept.path);
}

void KeptFontJournal::discard(const Kept &kept)
{
    if (kept.isEmpty())
        return;
    ::unlink(encoded(kept.path).constData());
    ::unlink(encoded(kept.note).constData());
}

QString KeptFontJournal::putBack(const Kept &kept, bool replace)
{
    const int error = replace ? renameOver(kept.path, kept.target) : renameNoReplace(kept.path, kept.target);
    if (error == 0) {
        ::unlink(encoded(kept.note).constData());
        Platform::addFontResource(kept.target);
        return QString();
    }
    qDebug().noquote() << "Error restoring font file" << quoted(kept.target);
    QString visible;
    if (renameToKeptName(kept.path, kept.target, &visible)) {
        ::unlink(encoded(kept.note).constData());
        return QStringLiteral("the installed file it replaced could not be put back, and is kept as \"%1\"")
            .arg(QDir::toNativeSeparators(visible));
    }
    // The note stays: the next start tries again.
    return QStringLiteral("the installed file it replaced could not be put back");
}

int KeptFontJournal::restore(qint64 minimumAgeMs)
{
    const QString userFolder = Platform::userFontsFolder();
    QStringList folders = Platform::systemFontFolders();
    folders.removeDuplicates();
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    // The notes of every font folder and its subfolders, where uninstalls
    // take fonts from their names too (links to folders are not followed).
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
                notes.append(note);
            }
        }
    }

    // Newest first: where a run kept several fonts for one name (an install
    // over a font it had just installed, an uninstall of it), each older one
    // is settled against what the newer ones left.
    for (Note &note : notes) {
        if (!readNote(&note))
            note.written = -1;
    }
    std::sort(notes.begin(), notes.end(), [](const Note &a, const Note &b) {
        return a.written != b.written ? a.written > b.written : a.name > b.name;
    });

    const QString ownTag = Platform::runTag();
    std::map<QByteArray, std::unique_ptr<RunLockProbe>> probes;
    QList<Platform::ProfileChange> entries;
    QStringList restored;
    int settled = 0;
    for (const Note &note : std::as_const(notes)) {
        // Only the fonts of runs that have ended: the program of a running one
        // is still installing.
        if (note.written < 0 || note.tag == encoded(ownTag))
            continue;
        RunLockProbe::State state = RunLockProbe::Unknown;
        if (!note.tag.isEmpty()) {
            auto &probe = probes[note.tag];
            if (!probe)
                probe = std::make_unique<RunLockProbe>(QString::fromLatin1(note.tag));
            state = probe->state();
        }
        const QString stem = note.folder + QLatin1Char('/') + note.name.chopped(7);
        const Kept kept{stem + QStringLiteral(".kept"), stem + QStringLiteral(".target"),
                        note.folder + QLatin1Char('/') + note.stem};
        // Only fonts straight in the user's folder have entries of their own
        // (named by their file name); the others are listed as fontconfig finds them.
        const bool entered = note.folder == userFolder;
        struct stat info;
        if (state == RunLockProbe::Running || ::lstat(encoded(kept.note).constData(), &info) != 0
            || (state == RunLockProbe::Unknown && ageMs(info, now) < minimumAgeMs))
            continue;
        const FileId keptId = identify(kept.path);
        if (!keptId.valid) {
            // The run never kept the font (it may have been killed while
            // writing the note), or had done with it.
            ::unlink(encoded(kept.note).constData());
            continue;
        }
        // A note names a file of this folder, nothing else.
        if (note.stem.isEmpty() || note.stem.contains(QLatin1Char('/')) || note.stem == QLatin1String(".")
            || note.stem == QLatin1String(".."))
            continue;
        const QString &target = kept.target;
        if (isStill(target, keptId)) {
            // The run never replaced it.
            discard(kept);
        } else if (QFileInfo(target).isFile() && Platform::addFontResource(target) > 0) {
            // The new font is in place and can be registered: it stays, with
            // an entry of its own.
            discard(kept);
            if (entered)
                entries.append({fontEntryNameFor(target), note.stem});
        } else {
            // Missing, or not a font: the kept font goes back, with its entry.
            const bool missing = !identify(target).valid;
            const QString notBack = putBack(kept, !missing);
            if (notBack.isEmpty()) {
                if (entered)
                    entries.append({fontEntryNameFor(target), note.stem});
                restored << target;
            } else {
                logLine(QStringLiteral("Error restoring font file (%1):").arg(notBack), target);
            }
        }
        Platform::markFontsChanged();
        ++settled;
    }
    if (entries.isEmpty()) {
        for (const QString &target : std::as_const(restored))
            logLine(QStringLiteral("Restored font file"), target);
        return settled;
    }
    // The entries of every settled font in one write.
    const ProfileStore::Outcome written = ProfileStore::writeFileChanges(QStringLiteral("fonts"), entries);
    for (const QString &target : std::as_const(restored)) {
        if (written.ok())
            logLine(QStringLiteral("Restored font file"), target);
        else
            logLine(QStringLiteral("Error restoring font file (%1):").arg(written.reason), target);
    }
    if (!written.ok() && restored.isEmpty())
        Logger::instance() << "Error writing the entries of kept fonts: " << written.reason.toStdString() << std::endl;
    return settled;
}

} // namespace Quillary
