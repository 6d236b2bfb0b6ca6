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
#include <QScopeGuard>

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

// The backup folder that settings name; a relative setting lies in the
// program's data folder.
QString backupFolderOf(const Settings &settings)
{
    const QString folder = settings.fontBackupFolder();
    if (QDir::isRelativePath(folder))
        return Zeta::Path::join(Platform::appDataFolder(), folder);
    return folder;
}

QString backupFolder()
{
    return backupFolderOf(Settings());
}

const QString changedMeanwhile = QStringLiteral("another copy of Quillary replaced or uninstalled it meanwhile");
const QString copyFailed = QStringLiteral("it could not be copied into the fonts folder");
const QString notReplaced = QStringLiteral("the installed file of the same name could not be replaced");
const QString notAFont = QStringLiteral("it is not a font that can be installed");
const QString changedSinceLooked = QStringLiteral("another file took its name, or it was changed, meanwhile: it stays installed");

// An install's copy on its way to the font's name. The task makes the copy
// and its note; the group step places it under the store's lock, together
// with its entry, so that no other copy of the program can act between the
// two, and an undo only ever meets this install's own copy.
struct Installing
{
    QString source;
    QString target;
    bool overwrite = false;
    // The flushed copy under its hidden name, its identity and its entry's
    // name, read from the copy.
    QString copy;
    FileId id;
    QString entry;
    // The install's note, naming the copy; an installed font it replaces is
    // kept under the note's kept name until the entry is written.
    KeptFontJournal::Kept kept;
    bool noteFlushed = false;
    // The font kept aside, as it stood under the target's name.
    FileId keptId;
    // The copy stands at the font's name.
    bool placed = false;
    // Why it was not placed, or where another program's font went.
    QString reason;
};

// Removes what the install left beside the name: the copy (while its hidden
// name still holds it: an exchange may have left another program's file
// there), a kept font whose original stays, and the note.
void dropCopy(const Installing &state)
{
    if (isStill(state.copy, state.id))
        ::unlink(encoded(state.copy).constData());
    KeptFontJournal::discard(state.kept);
}

// Why a font cannot be registered at the name it was to have, where the
// file there is not the install's own (which was found to be a font): what
// stands at the name, in words for the user; "" where nothing does.
QString whatHoldsTheName(const QString &target)
{
    struct stat info;
    if (::lstat(encoded(target).constData(), &info) != 0)
        return errno == ENOENT ? QString() : withCause(QStringLiteral("what stands at that name in the fonts folder could not be read"), errno);
    if (QFileInfo(target).isDir())
        return QStringLiteral("a folder of that name stands in the fonts folder");
    if (!isRegularFile(target))
        return QStringLiteral("a file of that name that is no font stands in the fonts folder");
    const int fd = openRegular(target);
    if (fd < 0)
        return withCause(QStringLiteral("the file of that name in the fonts folder could not be read"), errno);
    ::close(fd);
    return QStringLiteral("the file of that name in the fonts folder is no font");
}

bool notPlaced(Installing &state, const char *words, const QString &reason)
{
    debugLine(words, state.target);
    state.reason = joined(reason, state.reason);
    dropCopy(state);
    // A font that stays at the name stays registered.
    if (identify(state.target).valid)
        Platform::addFontResource(state.target);
    return false;
}

// After an exchange of the copy with the font's name.
enum class Exchanged {
    // The copy went back to its hidden name, the other file to the font's
    // name: the next look keeps that file aside as any installed font.
    LookAgain,
    // The copy stands at the font's name.
    Placed,
    // The copy is gone: another program replaced it at the name.
    Lost,
};

// The file that an exchange took from the font's name to the copy's is not
// the font this install kept: another program's file had replaced it just
// now. The exchange is undone; where that cannot be, the other file goes
// back to the name where it is free, else gets a visible name, and is never
// removed.
Exchanged giveBackAfterExchange(Installing &state)
{
    const bool undone = exchange(state.copy, state.target) == 0;
    if (undone && isStill(state.copy, state.id))
        return Exchanged::LookAgain;
    const bool placed = !undone && isStill(state.target, state.id);
    const QString notBack = KeptFontJournal::giveBack(state.copy, state.target);
    if (!notBack.isEmpty())
        state.reason = joined(state.reason, QStringLiteral("another program's file of that name: %1").arg(notBack));
    return placed ? Exchanged::Placed : Exchanged::Lost;
}

// Under the store's lock: the copy takes the font's name, free or held by an
// installed font, which is kept aside first. Only other programs (never
// another copy of this one) can change the name meanwhile; each such change
// makes it look again. True when the entry is to be written: the copy stands
// there, or without overwriting another font came to the name, whose entry
// key is then set to.
bool placeCopy(Installing &state, QString *key)
{
    const QString &target = state.target;
    // A font the task kept that no longer stands at the name (another copy
    // replaced or uninstalled it meanwhile) is not the one to keep.
    if (state.keptId.valid && !isStill(target, state.keptId, state.kept.path)) {
        ::unlink(encoded(state.kept.path).constData());
        state.keptId = FileId();
    }
    int attempt = 0;
    for (; attempt < 5; ++attempt) {
        if (!isStill(state.copy, state.id))
            return notPlaced(state, "Error copying font file to", withCause(copyFailed, ENOENT));
        if (!identify(target).valid) {
            if (errno != ENOENT)
                return notPlaced(state, "Error copying font file to", withCause(copyFailed, errno));
            const int error = renameNoReplace(state.copy, target);
            if (error == EEXIST)
                continue;
            if (error != 0)
                return notPlaced(state, "Error copying font file to", withCause(copyFailed, error));
            break;
        }
        if (!state.overwrite) {
            // A font of that name came since the task looked (another copy's
            // install, or another program's file, which has no entry):
            // without overwriting it stays, as an installed font of that
            // name does, and gets its entry under its own name. Anything
            // else there stays too, and the failure names it: the install's
            // own file is a font.
            if (isRegularFile(target) && Platform::addFontResource(target) != 0) {
                dropCopy(state);
                *key = fontEntryNameFor(target);
                return true;
            }
            const QString taken = whatHoldsTheName(target);
            if (taken.isEmpty())
                continue;
            dropCopy(state);
            qDebug().noquote() << "Error registering font in windows system";
            state.reason = taken;
            return false;
        }
        // A folder (or anything else that is no file) in the font's place is
        // not replaced.
        if (!isRegularFile(target) && !QFileInfo(target).isSymLink())
            return notPlaced(state, "Error deleting font file", withCause(notReplaced, QFileInfo(target).isDir() ? EISDIR : EINVAL));
        // The note guards the kept font from here on.
        if (!state.noteFlushed) {
            if (const int error = KeptFontJournal::flushNote(state.kept); error != 0)
                return notPlaced(state, "Error copying font file to", withCause(notReplaced, error));
            state.noteFlushed = true;
        }
        int error = state.keptId.valid ? 0 : KeptFontJournal::keepCopy(state.kept, &state.keptId);
        if (error == ENOENT || error == EAGAIN)
            continue;
        if (error != 0)
            return notPlaced(state, "Error copying font file to",
                             withCause(QStringLiteral("the installed file of the same name could not be kept aside"), error));
        atSeam("install:kept", target);
        error = exchange(state.copy, target);
        if (error == 0) {
            if (isStill(state.copy, state.keptId, state.kept.path)) {
                ::unlink(encoded(state.copy).constData());
                break;
            }
            atSeam("install:exchanged", target);
            const Exchanged exchanged = giveBackAfterExchange(state);
            if (exchanged == Exchanged::Placed)
                break;
            if (exchanged == Exchanged::Lost)
                return notPlaced(state, "Error copying font file to",
                                 QStringLiteral("another program replaced the new copy at its name meanwhile"));
            error = EAGAIN;
        } else if (error == EINVAL) {
            // The file system cannot exchange names: the copy replaces the
            // font only while the font kept stands there.
            error = isStill(target, state.keptId, state.kept.path) ? renameOver(state.copy, target) : EAGAIN;
            if (error == 0)
                break;
        }
        // The kept font's original is no longer at the name: its second name
        // goes, the note stays for the next look.
        ::unlink(encoded(state.kept.path).constData());
        state.keptId = FileId();
        if (error != EAGAIN && error != ENOENT)
            return notPlaced(state, "Error deleting font file", withCause(notReplaced, error));
    }
    // Each look found the name changed again: the copy never took it.
    if (attempt == 5)
        return notPlaced(state, "Error copying font file to",
                         QStringLiteral("another program kept changing the installed file of that name"));
    state.placed = true;
    Platform::addCheckedFontResource(target);
    atSeam("install:placed", target);
    return true;
}

// Undoes a placed install whose entry could not be written, under the
// store's lock: the font it replaced goes back over the copy, or the copy
// leaves the free name. Only this install's own copy is ever taken from the
// name, and a kept font that cannot go back is never removed (it takes a
// visible name, or stays hidden with its note). "" or why not.
QString undoInstall(const Installing &state)
{
    const QString &target = state.target;
    // Where the folder takes no hard links, a later install of this run that
    // kept this copy and was undone first put back a copy of it: another
    // file of the same bytes. No other copy of the program can have put one
    // there, as the name has been this group's since the copy took it.
    const auto isOwn = [&state](const QString &path) { return isStill(path, state.id) || sameContents(path, state.source); };
    const bool own = isOwn(target);
    if (state.keptId.valid) {
        if (own && renameOver(state.kept.path, target) == 0) {
            ::unlink(encoded(state.kept.note).constData());
            Platform::addFontResource(target);
            return QString();
        }
        return KeptFontJournal::putBack(state.kept);
    }
    if (!own) {
        KeptFontJournal::discard(state.kept);
        return QString();
    }
    // Taken aside through a note of its own, so that a kill here is settled
    // at the next start, and looked at again before it goes. The install's
    // note goes last: until the copy is gone, a kill leaves it a note that
    // gives it its entry at the next start.
    int error = 0;
    const KeptFontJournal::Kept aside = KeptFontJournal::begin(target, KeptFontJournal::Kind::Aside, FileId(), &error);
    if (aside.isEmpty())
        return withCause(QStringLiteral("the copy could not be removed"), error);
    atSeam("undo:noted", target);
    error = KeptFontJournal::moveAside(aside);
    atSeam("undo:aside", target);
    QString notBack;
    if (error == 0 && !isOwn(aside.path))
        notBack = KeptFontJournal::putBack(aside);
    else
        KeptFontJournal::discard(aside);
    if (error != 0 && error != ENOENT)
        return withCause(QStringLiteral("the copy could not be removed"), error);
    KeptFontJournal::discard(state.kept);
    return notBack;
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

// Installing a file that already lies in the fonts folder (or one of the
// same name, without overwriting) registers it in place: its entry is
// written with the run's next group, only while the file in place is still
// the one registered here.
QString registerInPlace(const QString &source, const QString &target, const FileId &id, RunEntries &run)
{
    atSeam("install:registering", target);
    if (Platform::addFontResource(target) == 0) {
        qDebug().noquote() << "Error registering font in windows system";
        // A font that another copy uninstalled since the look is no reason
        // to call it no font, nor is what stands at the name where the font
        // to install is another file.
        const QString taken = whatHoldsTheName(target);
        lastFailure = taken.isEmpty() ? changedMeanwhile : sameFile(source, target) ? notAFont : taken;
        return QString();
    }
    const QString entry = fontEntryNameFor(target);
    debugLine("Writing font entry in windows system as", entry);
    auto superseded = std::make_shared<bool>(false);
    RunEntries::Change change;
    change.file = source;
    change.key = entry;
    change.value = QFileInfo(target).fileName();
    change.settle = [target, id, superseded](QString *) {
        *superseded = !isStill(target, id);
        return !*superseded;
    };
    change.written = [entry, superseded](const ProfileStore::Outcome &outcome) {
        if (*superseded) {
            debugLine("Error writing font entry in windows system as", entry);
            return changedMeanwhile;
        }
        return outcome.ok() ? QString() : outcome.reason;
    };
    change.failed = [entry](const QString &reason) {
        debugLine("Error writing font entry in windows system as", entry);
        return reason;
    };
    run.add(std::move(change));
    return source;
}

} // namespace

const QStringList &fontFileFilters()
{
    // Collections too: a folder holding only .ttc files is a font folder.
    static const QStringList filters{QStringLiteral("*.ttf"), QStringLiteral("*.otf"), QStringLiteral("*.ttc"),
                                     QStringLiteral("*.otc")};
    return filters;
}

int loadFontFile(const QString &path, const QString &added)
{
    // The path as the file system spells it (UTF-8 here), so that no letter
    // of it is lost in the log.
    Logger::instance() << "Loading font " << QFile::encodeName(path).constData() << std::endl;
    // Only a regular file reaches the font database: opening a FIFO would wait
    // for good while holding the database's lock, freezing the window too.
    if (!isRegularFile(added))
        return -1;
    try {
        return QFontDatabase::addApplicationFont(added);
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

    const FileId standing = identify(target);
    const bool overwrite = Settings().overwriteInstalledFonts();
    if (standing.valid && (!overwrite || sameFile(source, target)))
        return registerInPlace(source, target, standing, run);

    if (standing.valid && !Platform::removeFontResource(target))
        debugLine("Error unregistering font file", target);
    // A failure before the group leaves the installed font registered again.
    auto registerAgain = qScopeGuard([&] {
        if (standing.valid)
            Platform::addFontResource(target);
    });
    // The source is read through one descriptor: what was checked is what is copied.
    const QString failed = standing.valid ? notReplaced : copyFailed;
    if (!isRegularFile(source)) {
        failureLine("Error copying font file to", target, copyFailed);
        return QString();
    }
    const int from = openRegular(source);
    if (from < 0) {
        failureLine("Error copying font file to", target, withCause(copyFailed, errno));
        return QString();
    }
    auto state = std::make_shared<Installing>();
    state->source = source;
    state->target = target;
    state->overwrite = overwrite;
    int error = makeFolder(QFileInfo(target).absolutePath());
    if (error == 0)
        state->copy = copyBeside(from, target, &error);
    ::close(from);
    if (state->copy.isEmpty()) {
        failureLine("Error copying font file to", target, withCause(failed, error));
        return QString();
    }
    // Only a font ever takes the name.
    if (Platform::fontFaceCount(state->copy) == 0) {
        ::unlink(encoded(state->copy).constData());
        qDebug().noquote() << "Error registering font in windows system";
        lastFailure = notAFont;
        return QString();
    }
    state->id = identify(state->copy);
    state->entry = fontEntryNameFor(state->copy, target);
    atSeam("install:copied", target);
    // Noted before the copy can take the name: a kill before the entry is
    // written leaves a font that the next start gives its entry. A note that
    // will guard a kept font is flushed; one for a free name is flushed only
    // where the name is taken meanwhile.
    state->noteFlushed = standing.valid;
    state->kept = KeptFontJournal::begin(target, KeptFontJournal::Kind::Install, state->id, &error,
                                         standing.valid ? KeptFontJournal::Durability::Flushed
                                                        : KeptFontJournal::Durability::Written);
    if (state->kept.isEmpty()) {
        ::unlink(encoded(state->copy).constData());
        failureLine("Error copying font file to", target, withCause(failed, error));
        return QString();
    }
    // The installed font it replaces is kept aside now, out of the store's
    // lock, which other copies wait for: where the folder takes no hard links
    // that is a whole copy, flushed. The group keeps it only while that font
    // still stands at the name, and keeps it again otherwise.
    if (standing.valid && overwrite && isRegularFile(target) && !QFileInfo(target).isSymLink()
        && KeptFontJournal::keepCopy(state->kept, &state->keptId) != 0)
        state->keptId = FileId();

    const QString entry = state->entry;
    debugLine("Writing font entry in windows system as", entry);
    // One entry per file: the new entry replaces any older one naming the
    // file. The copy takes its name in the run's next group, with the entry.
    RunEntries::Change change;
    change.file = source;
    change.key = entry;
    change.value = QFileInfo(target).fileName();
    change.folders = QStringList{QFileInfo(target).absolutePath()};
    change.settledFolder = change.folders.first();
    change.settle = [state](QString *key) { return placeCopy(*state, key); };
    change.written = [state](const ProfileStore::Outcome &outcome) {
        // Not placed, and no other font entered in its stead.
        if (!state->placed && !state->reason.isEmpty())
            return state->reason;
        // The font it replaced goes with the note: the install stood.
        if (state->placed)
            KeptFontJournal::discard(state->kept);
        return joined(outcome.ok() ? QString() : outcome.reason, state->reason);
    };
    change.failed = [state, entry](const QString &reason) {
        debugLine("Error writing font entry in windows system as", entry);
        if (!state->placed) {
            dropCopy(*state);
            return reason;
        }
        // The store could not be written (a full disk): the install fails as
        // a whole and the font it replaced is back.
        Platform::removeFontResource(state->target);
        return joined(reason, undoInstall(*state));
    };
    registerAgain.dismiss();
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
    // Another file stood there, or the file changed since it was looked at
    // (and no backup holds its bytes): it went back and stays installed,
    // which the run's failures say.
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

// The backup of path in the backup folder: a font in a subfolder of the
// fonts folder keeps that subfolder, so that two fonts of one name never
// share a backup.
QString backupPathIn(const QString &path, const QString &folder)
{
    QString subfolder;
    const QString name = QFileInfo(path).fileName();
    if (locateInSystemFontFolder(path, &subfolder) && !subfolder.isEmpty())
        return Zeta::Path::join(folder, subfolder + QLatin1Char('/') + name);
    return Zeta::Path::join(folder, name);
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

    // The backup, which holds the bytes of the file that may go.
    QString backupFile;
    // The settings are opened once for the font, not once for each of them:
    // each opening and closing reads their file's state and syncs it.
    bool saveBackup = false;
    QString folder;
    {
        const Settings settings;
        saveBackup = settings.saveUninstalledFonts();
        if (saveBackup)
            folder = backupFolderOf(settings);
    }
    if (saveBackup) {
        if (const int error = makeFolder(folder); error != 0) {
            lastFailure = withCause(QStringLiteral("the backup folder could not be created"), error);
            return false;
        }
        const QString backup = backupPathIn(path, folder);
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
        backupFile = backup;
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
    // The note's folder too: the note is on the disk before the font is
    // taken from its name.
    change.folders = QStringList{QFileInfo(path).absolutePath()};
    if (!backupFile.isEmpty())
        change.folders << QFileInfo(backupFile).absolutePath();
    // The font's name is free on the disk before the store no longer names
    // it, and its kept name gone before the run reports it uninstalled: a
    // power cut brings back neither a font without its entry nor an uninstall
    // reported done.
    change.settledFolder = change.folders.first();
    change.removedFolder = change.folders.first();
    change.settle = [kept, id, backupFile, state](QString *) {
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
        // Another file at the name, or the file changed since it was looked
        // at: it goes back, unless its backup holds the same bytes, which
        // lose nothing by its going.
        if (!isStill(kept.path, id, backupFile) && (backupFile.isEmpty() || !sameContents(kept.path, backupFile))) {
            state->taken = Taken::Replaced;
            state->notBack = KeptFontJournal::putBack(kept);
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
            // The font went back, with its note, in settle(), and stays
            // installed; where it could not, the user is told where it is.
            debugLine("Error deleting font file", path);
            return joined(changedSinceLooked, state->notBack);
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
            return joined(reason, KeptFontJournal::putBack(kept));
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
    return backupPathIn(path, backupFolder());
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
