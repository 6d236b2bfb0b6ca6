#include "app/collection/fontfileoperations.h"

#include "app/collection/filesteps.h"
#include "app/collection/keptfontjournal.h"
#include "app/collection/leftovercleanup.h"
#include "app/collection/runentries.h"
#include "app/collection/settings.h"
#include "app/collection/truetypefullname.h"
#include "app/collection/windowsfontregistry.h"
#include "app/platform/platform.h"
#include "app/platform/systemcause.h"
#include "core/path.h"
#include "std/logger.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>

#include <cerrno>
#include <exception>
#include <memory>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Quillary {

using namespace FileSteps;

namespace {

// A debug line: the words, then the value in double quotes.
void debugLine(const char *words, const QString &value)
{
    qDebug().noquote() << words << quoted(value);
}

// Why the last install or uninstall task of this thread failed.
thread_local QString lastFailure;

// A task's failure: its debug line, and the reason kept for the user.
void failureLine(const char *words, const QString &value, const QString &reason)
{
    debugLine(words, value);
    lastFailure = reason;
}

// A reason, then what else went wrong because of it.
QString joined(const QString &reason, const QString &more)
{
    return more.isEmpty() ? reason : reason + QStringLiteral("; ") + more;
}

// The backup folder; a relative setting lies in the program's data folder.
QString backupFolder()
{
    const QString folder = Settings().fontBackupFolder();
    if (QDir::isRelativePath(folder))
        return Zeta::Path::join(Platform::appDataFolder(), folder);
    return folder;
}

const QString changedMeanwhile = QStringLiteral("another copy of Quillary replaced or uninstalled it meanwhile");

// What an install put in place and what it kept aside.
struct Placed
{
    // The installed file as this install left it.
    FileId id;
    // The file is a copy this install made (else it was in place already).
    bool copied = false;
    // The install's note, and the installed font it replaced, kept until
    // the entry is written.
    KeptFontJournal::Kept kept;
    // Its entry's name, read from the copy.
    QString entry;
    // The file it is a copy of.
    QString source;
};

// Undoes an install whose entry could not be written: the copy goes and the
// font it replaced comes back, only while the copy is still what stands in
// its place. The copy is taken from its name through the journal, so that a
// kill there is settled at the next start, and looked at again before it
// goes: another copy's font put there meanwhile goes back, and has replaced
// the kept font too. "" when the folder is as it was, else why not.
QString undoInstall(const QString &target, const Placed &placed)
{
    if (!placed.copied)
        return QString();
    // Where the folder takes no hard links, a later install of this run that
    // kept this copy and was undone first put back a copy of it, another
    // file of the same bytes.
    if (!isStill(target, placed.id) && !sameContents(target, placed.source)) {
        // Nothing of this run's stands there: another copy replaced or
        // uninstalled it, and the font it replaced is no longer wanted.
        KeptFontJournal::discard(placed.kept);
        return QString();
    }
    int error = 0;
    const KeptFontJournal::Kept aside = KeptFontJournal::begin(target, KeptFontJournal::Kind::Aside, FileId(), &error);
    if (aside.isEmpty())
        return withCause(QStringLiteral("the copy could not be removed"), error);
    error = KeptFontJournal::moveAside(aside);
    if (error != 0) {
        KeptFontJournal::discard(aside);
        if (error == ENOENT) {
            KeptFontJournal::discard(placed.kept);
            return QString();
        }
        return withCause(QStringLiteral("the copy could not be removed"), error);
    }
    if (!isStill(aside.path, placed.id) && !sameContents(aside.path, placed.source)) {
        // Another copy's font had taken the name just now: it goes back.
        KeptFontJournal::discard(placed.kept);
        return KeptFontJournal::putBack(aside, false);
    }
    // The replaced font goes back before the copy goes, so that a kill in
    // between leaves one of the two at the name, never neither.
    QString notBack;
    if (identify(placed.kept.path).valid)
        notBack = KeptFontJournal::putBack(placed.kept, false);
    KeptFontJournal::discard(aside);
    KeptFontJournal::discard(placed.kept);
    return notBack;
}

// How an install's copy takes its place.
enum class Placing {
    Done,
    Failed,
    // Another copy changed the name meanwhile: look again.
    Again,
};

// A flushed copy of the source beside target that is a font: its path, or ""
// with lastFailure set.
QString checkedCopy(int source, const QString &target, const QString &copyFailed, Placed *placed)
{
    int error = 0;
    const QString copy = copyBeside(source, target, &error);
    if (copy.isEmpty()) {
        failureLine("Error copying font file to", target, withCause(copyFailed, error));
        return QString();
    }
    // Only a font ever takes the name.
    if (Platform::fontFaceCount(copy) == 0) {
        ::unlink(encoded(copy).constData());
        qDebug().noquote() << "Error registering font in windows system";
        lastFailure = QStringLiteral("it is not a font that can be installed");
        return QString();
    }
    placed->id = identify(copy);
    placed->entry = fontEntryNameFor(copy, target);
    atSeam("install:copied", target);
    return copy;
}

// The install's note, naming the copy that is to take the name: empty, with
// the failure set, when it could not be written (the copy is gone then).
KeptFontJournal::Kept noteInstall(const QString &copy, const QString &target, const QString &failed, const Placed &placed,
                                  KeptFontJournal::Durability durability)
{
    int error = 0;
    const KeptFontJournal::Kept kept = KeptFontJournal::begin(target, KeptFontJournal::Kind::Install, placed.id, &error, durability);
    if (kept.isEmpty()) {
        ::unlink(encoded(copy).constData());
        failureLine("Error copying font file to", target, withCause(failed, error));
    }
    return kept;
}

// Copies the source to a name that is free, never over a file that another
// copy put there meanwhile.
Placing placeAtFreeName(int source, const QString &target, Placed *placed)
{
    const QString failed = QStringLiteral("it could not be copied into the fonts folder");
    makeFolder(QFileInfo(target).absolutePath());
    const QString copy = checkedCopy(source, target, failed, placed);
    if (copy.isEmpty())
        return Placing::Failed;
    // Noted before it takes the name: a kill before the entry is written
    // leaves a font that the next start gives its entry.
    const KeptFontJournal::Kept note = noteInstall(copy, target, failed, *placed, KeptFontJournal::Durability::Written);
    if (note.isEmpty())
        return Placing::Failed;
    const int error = renameNoReplace(copy, target);
    if (error != 0) {
        ::unlink(encoded(copy).constData());
        KeptFontJournal::discard(note);
        if (error == EEXIST)
            return Placing::Again;
        failureLine("Error copying font file to", target, withCause(failed, error));
        return Placing::Failed;
    }
    placed->copied = true;
    placed->kept = note;
    atSeam("install:placed", target);
    return Placing::Done;
}

// The copy at copy, which an exchange took from target, is not the font this
// install kept: another copy's font had replaced it. It goes back, and this
// install's copy, which stood there a moment, goes; a file that is neither is
// never removed.
void giveBackAfterExchange(const QString &copy, const QString &target, const FileId &own)
{
    if (exchange(copy, target) == 0 && identify(copy) == own) {
        ::unlink(encoded(copy).constData());
        return;
    }
    // Where it cannot go back, giveBack() says so and where it is.
    KeptFontJournal::giveBack(copy, target);
}

// Replaces the installed font at target with a copy of the source, the
// installed one kept aside until the entry is written. Only the font kept
// aside is replaced: an exchange of the two names tells what stood there;
// where the file system cannot exchange names, a plain rename under the
// store's lock, after a look that it is still the font kept.
Placing replaceInstalled(int source, const QString &target, Placed *placed)
{
    if (!Platform::removeFontResource(target))
        debugLine("Error unregistering font file", target);
    const QString keptAsideFailed = QStringLiteral("the installed file of the same name could not be kept aside");
    const QString notReplaced = QStringLiteral("the installed file of the same name could not be replaced");
    // A folder (or anything else that is no file) in the font's place is
    // not replaced, and there is nothing to keep.
    if (!isRegularFile(target) && !QFileInfo(target).isSymLink()) {
        if (!identify(target).valid)
            return Placing::Again;
        failureLine("Error deleting font file", target, withCause(notReplaced, QFileInfo(target).isDir() ? EISDIR : EINVAL));
        return Placing::Failed;
    }
    const QString copy = checkedCopy(source, target, notReplaced, placed);
    if (copy.isEmpty()) {
        Platform::addFontResource(target);
        return Placing::Failed;
    }
    const KeptFontJournal::Kept kept = noteInstall(copy, target, notReplaced, *placed, KeptFontJournal::Durability::Flushed);
    if (kept.isEmpty()) {
        Platform::addFontResource(target);
        return Placing::Failed;
    }
    FileId keptId;
    int error = KeptFontJournal::keepCopy(kept, &keptId);
    if (error != 0) {
        ::unlink(encoded(copy).constData());
        KeptFontJournal::discard(kept);
        if (error == ENOENT)
            return Placing::Again;
        failureLine("Error copying font file to", target, withCause(keptAsideFailed, error));
        Platform::addFontResource(target);
        return Placing::Failed;
    }
    atSeam("install:kept", target);
    error = exchange(copy, target);
    if (error == 0) {
        if (identify(copy) == keptId) {
            ::unlink(encoded(copy).constData());
        } else {
            // Another copy's font had replaced the kept one: it goes back,
            // and the install begins again with it.
            atSeam("install:exchanged", target);
            giveBackAfterExchange(copy, target, placed->id);
            KeptFontJournal::discard(kept);
            return Placing::Again;
        }
    } else {
        if (error == EINVAL) {
            // The file system cannot exchange names: the copy replaces the
            // font, once it is kept, only while the font kept stands there.
            error = EAGAIN;
            ProfileStore::locked([&] {
                if (isStill(target, keptId))
                    error = renameOver(copy, target);
                else
                    error = identify(target).valid ? EEXIST : ENOENT;
            });
        }
        // The installed font went meanwhile (another copy uninstalled it):
        // the name is free.
        if (error == ENOENT)
            error = renameNoReplace(copy, target);
        if (error != 0) {
            ::unlink(encoded(copy).constData());
            KeptFontJournal::discard(kept);
            if (error == EEXIST)
                return Placing::Again;
            failureLine("Error deleting font file", target, withCause(notReplaced, error));
            Platform::addFontResource(target);
            return Placing::Failed;
        }
    }
    placed->copied = true;
    placed->kept = kept;
    atSeam("install:placed", target);
    return Placing::Done;
}

// The system font folder holding path (its links resolved) and the folder of
// path below it ("" directly inside); false when path lies in none of them.
bool locateInSystemFontFolder(const QString &path, QString *subfolder)
{
    const QFileInfo file(path);
    const QString name = file.fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    if (!file.isSymLink() && !file.isFile())
        return false;
    // The folder holding the entry, with its links resolved; the entry itself
    // may be a link, which is removed, never what it points to.
    const QString parent = QFileInfo(file.absolutePath()).canonicalFilePath();
    if (parent.isEmpty())
        return false;
    for (const QString &folder : systemFontPaths()) {
        const QString root = QFileInfo(folder).canonicalFilePath();
        if (root.isEmpty())
            continue;
        const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
        if (parent == root || parent.startsWith(prefix)) {
            if (subfolder)
                *subfolder = parent == root ? QString() : parent.mid(prefix.size());
            return true;
        }
    }
    return false;
}

} // namespace

const QStringList &fontFileFilters()
{
    // Collections too: a folder holding only .ttc files is a font folder.
    static const QStringList filters{QStringLiteral("*.ttf"), QStringLiteral("*.otf"), QStringLiteral("*.ttc"),
                                     QStringLiteral("*.otc")};
    return filters;
}

int loadFontFile(const QString &path)
{
    // The path as the file system spells it (UTF-8 here), so that no letter
    // of it is lost in the log.
    Logger::instance() << "Loading font " << QFile::encodeName(path).constData() << std::endl;
    // Only a regular file reaches the font database: opening a FIFO would wait
    // for good while holding the database's lock, freezing the window too.
    if (!isRegularFile(path))
        return -1;
    try {
        return QFontDatabase::addApplicationFont(path);
    } catch (std::exception *error) {
        delete error;
        Logger::instance() << "Error loading font" << std::endl;
        return -1;
    }
}

QString lastTaskFailure()
{
    return lastFailure;
}

QString installFontFile(const QString &path, RunEntries &run)
{
    lastFailure.clear();
    const QString &source = path;
    const QString target = installPathFor(source);
    debugLine("Installing font to", target);

    // The source is read through one descriptor: what was checked is what is copied.
    if (!isRegularFile(source)) {
        failureLine("Error copying font file to", target, QStringLiteral("it could not be copied into the fonts folder"));
        return QString();
    }
    const int from = openRegular(source);
    if (from < 0) {
        failureLine("Error copying font file to", target, withCause(QStringLiteral("it could not be copied into the fonts folder"), errno));
        return QString();
    }
    Placed placed;
    Placing placing = Placing::Again;
    // Each look again follows a change that another copy made to the name
    // between two steps; a name that keeps changing fails the install.
    for (int attempt = 0; placing == Placing::Again && attempt < 5; ++attempt) {
        placed = Placed();
        placed.source = source;
        if (!identify(target).valid) {
            placing = placeAtFreeName(from, target, &placed);
        } else if (Settings().overwriteInstalledFonts() && !sameFile(source, target)) {
            placing = replaceInstalled(from, target, &placed);
        } else {
            // Installing a file that already lies in the fonts folder (or
            // one of the same name, without overwriting) registers it in place.
            placed.id = identify(target);
            if (Platform::addFontResource(target) == 0) {
                qDebug().noquote() << "Error registering font in windows system";
                lastFailure = QStringLiteral("it is not a font that can be installed");
                placing = Placing::Failed;
            } else {
                placed.entry = fontEntryNameFor(target);
                placing = Placing::Done;
            }
        }
    }
    ::close(from);
    if (placing == Placing::Again)
        lastFailure = changedMeanwhile;
    if (placing != Placing::Done)
        return QString();
    if (placed.copied)
        Platform::addCheckedFontResource(target);

    const QString entry = placed.entry;
    debugLine("Writing font entry in windows system as", entry);
    // One entry per file: the new entry replaces any older one naming the
    // file. It is written with the run's next group, only while the file in
    // place is still the one installed here: another copy of the program may
    // have uninstalled or replaced it meanwhile, and then this install did
    // not stay.
    auto superseded = std::make_shared<bool>(false);
    RunEntries::Change change;
    change.file = source;
    change.key = entry;
    change.value = QFileInfo(target).fileName();
    change.folder = placed.copied ? QFileInfo(target).absolutePath() : QString();
    change.settle = [target, id = placed.id, superseded] {
        *superseded = !isStill(target, id);
        return !*superseded;
    };
    change.written = [target, entry, placed, superseded](const ProfileStore::Outcome &outcome) {
        // The install's note and the font it replaced go: the install stood,
        // or another copy replaced or uninstalled its font after it, which
        // never brings back the font it replaced.
        KeptFontJournal::discard(placed.kept);
        if (*superseded) {
            debugLine("Error writing font entry in windows system as", entry);
            return changedMeanwhile;
        }
        return outcome.ok() ? QString() : outcome.reason;
    };
    change.failed = [target, entry, placed](const QString &reason) {
        debugLine("Error writing font entry in windows system as", entry);
        // The store could not be written (a full disk): the install fails as
        // a whole and the fonts folder is as it was.
        Platform::removeFontResource(target);
        return joined(reason, undoInstall(target, placed));
    };
    run.add(std::move(change));
    return source;
}

QString installFontFile(const QString &path)
{
    QString failure;
    QString installed;
    {
        RunEntries run([&failure](const QString &, const QString &reason) { failure = reason; });
        installed = installFontFile(path, run);
    }
    if (!failure.isEmpty()) {
        lastFailure = failure;
        return QString();
    }
    return installed;
}

namespace {

// Where an uninstall's file stands once its group settled.
enum class Taken {
    // Not yet looked at (the group failed before).
    Pending,
    // Under its kept name: it goes once the store no longer names it.
    Aside,
    // Nothing stood there: another copy uninstalled it.
    Gone,
    // Another copy's font stood there, and went back: it stays installed.
    Replaced,
    // It could not be taken from its name.
    NotTaken,
};

struct Uninstalling
{
    Taken taken = Taken::Pending;
    int error = 0;
    // Why another copy's font could not go back to its name.
    QString notBack;
};

// Backs up the file open at from as backup: "" or why not.
QString backUp(int from, const QString &path, const QString &backup)
{
    const QString failed = QStringLiteral("the backup copy could not be made");
    qDebug().noquote() << "Backing up font file" << quoted(path) << "to" << quoted(backup);
    if (const int error = makeFolder(QFileInfo(backup).absolutePath()); error != 0) {
        failureLine("Failed backing up font file to", backup, withCause(failed, error));
        return lastFailure;
    }
    int error = 0;
    const QString copy = copyBeside(from, backup, &error);
    if (copy.isEmpty()) {
        failureLine("Failed backing up font file to", backup, withCause(failed, error));
        return lastFailure;
    }
    // The old backup of that name goes only when the new one is whole.
    if (const int renamed = renameOver(copy, backup); renamed != 0) {
        ::unlink(encoded(copy).constData());
        failureLine("Error removing old backup font file", backup, withCause(failed, renamed));
        return lastFailure;
    }
    return QString();
}

} // namespace

bool uninstallFontFile(const QString &path, RunEntries &run)
{
    lastFailure.clear();
    debugLine("Uninstalling font", path);
    const auto gone = [&path] { return !identify(path).valid && errno == ENOENT; };
    if (path.isEmpty() || gone())
        return true;
    // Only ever delete installed fonts: anything else stays as it is. (A file
    // gone meanwhile lies nowhere: another copy of the program uninstalled it.)
    if (!isInsideSystemFontFolder(path)) {
        if (gone())
            return true;
        failureLine("Error deleting font file", path,
                    QStringLiteral("it belongs to the system and cannot be uninstalled here"));
        return false;
    }

    if (!Platform::removeFontResource(path))
        debugLine("Error unregistering font file", path);
    // The closing broadcast of the run brings the font cache up to date.
    Platform::markFontsChanged();
    // The file as it is now; only this very file is ever removed, and its
    // backup is read from it.
    FileId id = identify(path);
    if (!id.valid) {
        if (errno == ENOENT)
            return true;
        failureLine("Error deleting font file", path, withCause(QStringLiteral("it could not be read"), errno));
        return false;
    }

    QString backupFolderOfFile;
    if (Settings().saveUninstalledFonts()) {
        if (const int error = makeFolder(backupFolder()); error != 0) {
            lastFailure = withCause(QStringLiteral("the backup folder could not be created"), error);
            return false;
        }
        const QString backup = backupPathFor(path);
        // A backup folder that is the font's own folder would replace the font
        // with itself; a FIFO cannot be copied.
        if (sameFile(path, backup) || !isRegularFile(path)) {
            if (gone())
                return true;
            failureLine("Failed backing up font file to", backup, QStringLiteral("the backup copy could not be made"));
            return false;
        }
        const int from = openRegular(path);
        if (from < 0) {
            if (errno == ENOENT)
                return true;
            failureLine("Failed backing up font file to", backup,
                        withCause(QStringLiteral("the backup copy could not be made"), errno));
            return false;
        }
        // A file replaced between the look and the open: the one opened is
        // the one backed up, and the one that may go.
        const FileId opened = identifyOpen(from);
        struct stat info;
        if (::lstat(encoded(path).constData(), &info) == 0 && !S_ISLNK(info.st_mode))
            id = opened;
        atSeam("uninstall:identified", path);
        const QString failure = backUp(from, path, backup);
        ::close(from);
        if (!failure.isEmpty())
            return false;
        backupFolderOfFile = QFileInfo(backup).absolutePath();
    }

    // The note of the file's kept name, on the disk before the group takes
    // the file from its name.
    int error = 0;
    const KeptFontJournal::Kept kept = KeptFontJournal::begin(path, KeptFontJournal::Kind::Aside, FileId(), &error);
    if (kept.isEmpty()) {
        failureLine("Error deleting font file", path, withCause(QStringLiteral("the file could not be deleted"), error));
        return false;
    }

    // Under the store's lock, the group takes the file from its name: only
    // the file backed up here goes, and its entry with it; a font that
    // another copy put there meanwhile goes back, with its entry. The file is
    // removed once the store no longer names it: a kill in between leaves it
    // under its kept name, which the next start puts back with its entry.
    // Where the new store stands but its folder could not be flushed, the
    // uninstall is finished all the same (every reader sees the store without
    // the entry) and the flush failure is reported.
    auto state = std::make_shared<Uninstalling>();
    RunEntries::Change change;
    change.file = path;
    change.key = WindowsFontRegistry::entryNameFor(path);
    change.folder = backupFolderOfFile;
    change.settle = [kept, id, state] {
        const int moved = KeptFontJournal::moveAside(kept);
        if (moved == ENOENT) {
            state->taken = Taken::Gone;
            return true;
        }
        if (moved != 0) {
            state->taken = Taken::NotTaken;
            state->error = moved;
            return false;
        }
        if (identify(kept.path) != id) {
            state->taken = Taken::Replaced;
            state->notBack = KeptFontJournal::putBack(kept, false);
            return false;
        }
        state->taken = Taken::Aside;
        return true;
    };
    change.written = [path, kept, state](const ProfileStore::Outcome &outcome) {
        switch (state->taken) {
        case Taken::Aside:
            if (::unlink(encoded(kept.path).constData()) != 0) {
                const int error = errno;
                debugLine("Error deleting font file", path);
                // Kept with its note: the next start puts it back.
                return joined(withCause(QStringLiteral("the file could not be deleted"), error), outcome.reason);
            }
            ::unlink(encoded(kept.note).constData());
            return outcome.reason;
        case Taken::NotTaken:
            ::unlink(encoded(kept.note).constData());
            debugLine("Error deleting font file", path);
            return withCause(QStringLiteral("the file could not be deleted"), state->error);
        case Taken::Replaced:
            // The font went back, with its note, in settle(); where it could
            // not, the user is told where it is.
            return state->notBack;
        case Taken::Gone:
        case Taken::Pending:
            break;
        }
        ::unlink(encoded(kept.note).constData());
        return QString();
    };
    change.failed = [key = change.key, kept, state](const QString &reason) {
        debugLine("Error removing font entry in windows system", key);
        if (state->taken == Taken::Aside)
            return joined(reason, KeptFontJournal::putBack(kept, false));
        if (state->taken != Taken::Replaced || !identify(kept.path).valid)
            ::unlink(encoded(kept.note).constData());
        return reason;
    };
    run.add(std::move(change));
    return true;
}

bool uninstallFontFile(const QString &path)
{
    QString failure;
    bool uninstalled = false;
    {
        RunEntries run([&failure](const QString &, const QString &reason) { failure = reason; });
        uninstalled = uninstallFontFile(path, run);
    }
    if (!failure.isEmpty()) {
        lastFailure = failure;
        return false;
    }
    return uninstalled;
}

int removeLeftoverTemporaryFiles(qint64 minimumAgeMs, const std::function<bool()> &stopped)
{
    QStringList folders = systemFontPaths();
    folders << backupFolder();
    folders.removeDuplicates();
    LeftoverCleanUp cleanUp(minimumAgeMs, stopped);
    for (const QString &folder : std::as_const(folders))
        cleanUp.walk(folder);
    cleanUp.finish();
    if (!(stopped && stopped()))
        Platform::removeEndedRunLocks();
    return cleanUp.removed();
}

int restoreKeptFonts(qint64 minimumAgeMs)
{
    return KeptFontJournal::restore(minimumAgeMs);
}

QString installPathFor(const QString &path)
{
    return QDir::toNativeSeparators(Zeta::Path::join(Platform::userFontsFolder(), QFileInfo(path).fileName()));
}

QString backupPathFor(const QString &path)
{
    // A font in a subfolder of the fonts folder keeps that subfolder, so that
    // two fonts of one name never share a backup.
    QString subfolder;
    const QString name = QFileInfo(path).fileName();
    if (locateInSystemFontFolder(path, &subfolder) && !subfolder.isEmpty())
        return Zeta::Path::join(backupFolder(), subfolder + QLatin1Char('/') + name);
    return Zeta::Path::join(backupFolder(), name);
}

QString installedFileFor(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    if (name.isEmpty())
        return QString();
    const QStringList &folders = systemFontPaths();
    for (int i = 0; i < folders.size(); ++i) {
        const QString &folder = folders.at(i);
        // Without a Windows folder the user's fonts folder is listed twice.
        if (folders.indexOf(folder) < i)
            continue;
        const QString candidate = Zeta::Path::join(folder, name);
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return QString();
}

bool isFileInstalled(const QString &path)
{
    return !installedFileFor(path).isEmpty();
}


int countFontFiles(const QString &folder)
{
    if (folder.isEmpty())
        return 0;
    const QDir dir(folder);
    if (!dir.exists())
        return 0;
    return int(dir.entryList(fontFileFilters()).size());
}

bool folderHasFonts(const QString &folder)
{
    return countFontFiles(folder) > 0;
}

void removeSystemFontFolders(QStringList &folders)
{
    for (auto it = folders.begin(); it != folders.end();) {
        if (systemFontPaths().contains(*it, Qt::CaseInsensitive))
            it = folders.erase(it);
        else
            ++it;
    }
}


bool isInsideSystemFontFolder(const QString &path)
{
    return locateInSystemFontFolder(path, nullptr);
}

} // namespace Quillary
