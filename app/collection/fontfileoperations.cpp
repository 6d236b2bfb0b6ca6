#include "app/collection/fontfileoperations.h"

#include "app/collection/runentries.h"
#include "app/collection/settings.h"
#include "app/collection/truetypefullname.h"
#include "app/collection/windowsfontregistry.h"
#include "app/platform/cachedfontfamilies.h"
#include "app/platform/platform.h"
#include "core/path.h"
#include "std/logger.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Quillary {

namespace {

const QString fontsSection = QStringLiteral("fonts");

QString quoted(const QString &value)
{
    return QLatin1Char('"') + value + QLatin1Char('"');
}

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

// The backup folder; a relative setting lies in the program's data folder.
QString backupFolder()
{
    const QString folder = Settings().fontBackupFolder();
    if (QDir::isRelativePath(folder))
        return Zeta::Path::join(Platform::appDataFolder(), folder);
    return folder;
}

// True when both paths name one file (hard and symbolic links included).
bool sameFile(const QString &a, const QString &b)
{
    struct stat sa;
    struct stat sb;
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0 || ::stat(QFile::encodeName(b).constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// True when path leads (links resolved) to a regular file. Only such files are
// ever opened, copied or parsed: opening a FIFO waits for a writer for good.
bool isRegularFile(const QString &path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

// A fresh hidden name beside target for a file on its way, tagged with this
// program's run (whose lock it holds first, so that a later start can tell
// whether the file's program has ended), ending in suffix. Without the lock
// the name carries no tag, and such a file goes only once it is old (see
// removeLeftoverTemporaryFiles). Its length does not depend on the target's
// name, so that it stays within the file system's limit of 255 bytes however
// long that name is; fontconfig skips hidden files.
QString temporaryBeside(const QString &target, const char *suffix = ".part")
{
    static std::atomic<bool> lockFailureSaid{false};
    QString tag;
    if (Platform::holdRunLock())
        tag = Platform::runTag() + QLatin1Char('-');
    else if (!lockFailureSaid.exchange(true))
        debugLine("Error taking the run lock", Platform::runLockPath(Platform::runTag()));
    return QStringLiteral("%1/.quillary-%2%3%4")
        .arg(QFileInfo(target).absolutePath(), tag)
        .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'))
        .arg(QLatin1String(suffix));
}

// Copies source into a new file at path, its permissions included: every byte
// or no file. The copy is written here, into the hidden file itself, so that
// no other temporary file (Qt's copy makes one where the file system cannot
// make unnamed files) is ever left beside the target.
bool copyInto(const QString &source, const QString &path)
{
    qDebug().noquote() << "Copying file" << quoted(source) << "to" << quoted(path);
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    QByteArray block(256 * 1024, Qt::Uninitialized);
    bool ok = true;
    for (;;) {
        const qint64 got = in.read(block.data(), block.size());
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        if (out.write(block.constData(), got) != got) {
            ok = false;
            break;
        }
    }
    // On the disk before it is renamed into place: after a power cut a
    // name never stands for an empty or partial copy.
    ok = ok && out.flush() && out.error() == QFileDevice::NoError && ::fdatasync(out.handle()) == 0;
    out.close();
    ok = ok && out.error() == QFileDevice::NoError;
    if (!ok) {
        out.remove();
        return false;
    }
    // As Qt's copy does; a file system without permissions (a Windows one)
    // refuses them, which fails nothing.
    out.setPermissions(in.permissions());
    return true;
}

bool renameOver(const QString &from, const QString &to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// A whole copy of source in a hidden file beside target: its path, or "" when
// the copy failed (nothing is left behind then).
QString copyBeside(const QString &source, const QString &target)
{
    if (!isRegularFile(source))
        return QString();
    const QString temporary = temporaryBeside(target);
    // A copy cut short (a full disk) is no copy.
    if (!copyInto(source, temporary) || QFileInfo(temporary).size() != QFileInfo(source).size()) {
        QFile::remove(temporary);
        return QString();
    }
    return temporary;
}

// Replaces target with a copy of source. The copy goes to a hidden file beside
// the target first, and only a whole copy replaces it: a failed copy never
// loses the file it was to replace.
bool replaceWithCopy(const QString &source, const QString &target, const char *copyFailed, const char *replaceFailed)
{
    const QString copy = copyBeside(source, target);
    if (copy.isEmpty()) {
        debugLine(copyFailed, target);
        return false;
    }
    if (!renameOver(copy, target)) {
        QFile::remove(copy);
        debugLine(replaceFailed, target);
        return false;
    }
    return true;
}

// The installed font that an install replaces, kept under a hidden second
// name beside it (".kept") until the new font's entry is written, with a note
// (".target") that holds the name it is kept for, so that a start after a
// kill puts it back wherever its run did not finish replacing it (see
// restoreKeptFonts). The note is on the disk before the font is kept.
struct KeptFont
{
    QString path;
    QString note;

    bool isEmpty() const { return path.isEmpty(); }
};

// Writes the note of a kept font: the file name it is kept for.
bool writeNote(const QString &note, const QString &name)
{
    QFile file(note);
    const QByteArray bytes = QFile::encodeName(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    const bool ok = file.write(bytes) == bytes.size() && file.flush() && ::fdatasync(file.handle()) == 0;
    file.close();
    if (!ok || file.error() != QFileDevice::NoError) {
        file.remove();
        return false;
    }
    return true;
}

// Keeps the font at target aside: a second name of it, or where the folder
// takes no hard links a copy. Empty when neither could be made.
KeptFont keepAside(const QString &target)
{
    const QString base = temporaryBeside(target, "");
    KeptFont kept{base + QStringLiteral(".kept"), base + QStringLiteral(".target")};
    if (!writeNote(kept.note, QFileInfo(target).fileName()))
        return KeptFont();
    if (::link(QFile::encodeName(target).constData(), QFile::encodeName(kept.path).constData()) != 0
        && (!isRegularFile(target) || !copyInto(target, kept.path))) {
        QFile::remove(kept.note);
        return KeptFont();
    }
    return kept;
}

// The kept font is no longer needed: the font first, then its note, so that
// a note never lacks while its font is there.
void discard(const KeptFont &kept)
{
    QFile::remove(kept.path);
    QFile::remove(kept.note);
}

// A visible name beside target that says what the file is, taken by no file.
bool renameToKeptName(const QString &from, const QString &target, QString *name)
{
    const QFileInfo info(target);
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    for (int n = 1; n < 100; ++n) {
        const QString kept = QStringLiteral("%1/%2 (kept by Quillary%3)%4")
                                 .arg(info.absolutePath(), info.completeBaseName(),
                                      n == 1 ? QString() : QStringLiteral(" %1").arg(n), suffix);
        if (::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD, QFile::encodeName(kept).constData(),
                        RENAME_NOREPLACE)
            == 0) {
            *name = kept;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

// Puts a kept font back under its name and registers it: "" when it is back,
// else why not. A font that cannot go back never stays under its hidden name,
// which a later start could take for a leftover: it gets a visible name that
// says what it is, which the reason names.
QString putBack(const QString &target, const KeptFont &kept)
{
    if (renameOver(kept.path, target)) {
        QFile::remove(kept.note);
        Platform::addFontResource(target);
        return QString();
    }
    debugLine("Error restoring font file", target);
    QString visible;
    if (renameToKeptName(kept.path, target, &visible)) {
        QFile::remove(kept.note);
        return QStringLiteral("the installed file it replaced could not be put back, and is kept as \"%1\"")
            .arg(QDir::toNativeSeparators(visible));
    }
    // The note stays: the next start tries again.
    return QStringLiteral("the installed file it replaced could not be put back");
}

// Undoes a failed install: the installed file that the copy replaced comes
// back under its name and is registered again (its entry was never touched),
// or the copy that took a free name goes. "" when the folder is as it was,
// else why not.
QString restoreTarget(const QString &target, const KeptFont &kept, bool copied)
{
    if (!kept.isEmpty())
        return putBack(target, kept);
    if (copied)
        QFile::remove(target);
    return QString();
}

// The device and inode of the entry at path itself (a link is not followed).
bool identify(const QString &path, dev_t *device, ino_t *inode)
{
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    *device = info.st_dev;
    *inode = info.st_ino;
    return true;
}

bool isStill(const QString &path, dev_t device, ino_t inode)
{
    dev_t nowDevice;
    ino_t nowInode;
    return identify(path, &nowDevice, &nowInode) && nowDevice == device && nowInode == inode;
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

// Adds the names of the files and links to files in folder, hidden ones
// included, as isFileInstalled finds them. The folder's own list tells each
// entry's type: only a link (or an entry of unknown type) is looked at.
void addFileNamesIn(const QString &folder, QSet<QString> &names)
{
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return;
    const int fd = ::dirfd(dir);
    while (const dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (qstrcmp(name, ".") == 0 || qstrcmp(name, "..") == 0)
            continue;
        bool file = entry->d_type == DT_REG;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat info;
            file = ::fstatat(fd, name, &info, 0) == 0 && S_ISREG(info.st_mode);
        }
        if (file)
            names.insert(QFile::decodeName(name));
    }
    ::closedir(dir);
}

// The tag in the name of a temporary file of the program: true for
// ".quillary-<tag>-<random><suffix>" (tag set) and for the form without a tag
// ".quillary-<random><suffix>" (tag left empty), each part lowercase
// hexadecimal.
bool isTemporaryName(const char *name, QByteArray *tag, const char *suffix = ".part")
{
    static const char prefix[] = ".quillary-";
    const size_t length = std::strlen(name);
    const size_t prefixLength = sizeof(prefix) - 1;
    const size_t suffixLength = std::strlen(suffix);
    if (length <= prefixLength + suffixLength || std::strncmp(name, prefix, prefixLength) != 0
        || std::strcmp(name + length - suffixLength, suffix) != 0)
        return false;
    const QByteArray middle(name + prefixLength, qsizetype(length - prefixLength - suffixLength));
    const auto isHex = [](const QByteArray &part) {
        return !part.isEmpty() && part.size() <= 16
            && std::all_of(part.cbegin(), part.cend(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    };
    const qsizetype dash = middle.indexOf('-');
    if (dash < 0) {
        if (!isHex(middle))
            return false;
        tag->clear();
        return true;
    }
    const QByteArray first = middle.left(dash);
    if (first.size() != 16 || !isHex(first) || !isHex(middle.mid(dash + 1)))
        return false;
    *tag = first;
    return true;
}

// How old a file is by its status-change time (a rename or a hard link sets it).
qint64 ageMs(const struct stat &info, const struct timespec &now)
{
    return qint64(now.tv_sec - info.st_ctim.tv_sec) * 1000 + (now.tv_nsec - info.st_ctim.tv_nsec) / 1000000;
}

// One walk of the clean-up over the folders.
class LeftoverCleanUp
{
public:
    LeftoverCleanUp(qint64 minimumAgeMs, const std::function<bool()> &stopped)
        : m_minimumAgeMs(minimumAgeMs)
        , m_stopped(stopped)
        , m_ownTag(QFile::encodeName(Platform::runTag()))
    {
        ::clock_gettime(CLOCK_REALTIME, &m_now);
    }

    // Walks the folder (it may itself be reached through a link) and its
    // subfolders.
    void walk(const QString &folder)
    {
        const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat info;
        if (fd < 0)
            return;
        if (::fstat(fd, &info) != 0) {
            ::close(fd);
            return;
        }
        // The walk keeps to the file system of the folder it starts from: a
        // mount point below it (a network share, another disk) is not entered.
        m_device = info.st_dev;
        walkFolder(fd, folder, 0);
    }

    // Removes the lock files of the ended runs whose files went (the probes
    // hold their locks until then).
    void finish()
    {
        for (auto &[tag, probe] : m_probes) {
            if (probe->state() == RunLockProbe::Ended)
                probe->removeLockFile();
        }
        m_probes.clear();
    }

    int removed() const { return m_removed; }

private:
    bool stopped() const { return m_stopped && m_stopped(); }

    // Walks the open folder fd (closed here). Folders are opened without
    // following links, each folder once (a bind mount could lead back).
    void walkFolder(int fd, const QString &path, int depth)
    {
        struct stat info;
        if (::fstat(fd, &info) != 0 || info.st_dev != m_device || !m_walked.insert({info.st_dev, info.st_ino}).second
            || depth > 64) {
            ::close(fd);
            return;
        }
        DIR *dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return;
        }
        while (const dirent *entry = ::readdir(dir)) {
            if (stopped())
                break;
            const char *name = entry->d_name;
            if (qstrcmp(name, ".") == 0 || qstrcmp(name, "..") == 0)
                continue;
            if (entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN) {
                // O_NOFOLLOW: a link in a folder's place is never opened.
                const int child = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (child >= 0) {
                    walkFolder(child, path + QLatin1Char('/') + QFile::decodeName(name), depth + 1);
                    continue;
                }
            }
            QByteArray tag;
            if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN)
                continue;
            if (!isTemporaryName(name, &tag))
                continue;
            if (::fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
                continue;
            if (!isLeftover(tag, info))
                continue;
            const QString file = path + QLatin1Char('/') + QFile::decodeName(name);
            if (::unlinkat(fd, name, 0) == 0) {
                ++m_removed;
                qDebug().noquote() << "Removed leftover temporary file" << quoted(file);
                Logger::instance() << "Removed leftover temporary file " << QFile::encodeName(file).constData()
                                   << std::endl;
            }
        }
        ::closedir(dir);
    }

    // Whether a temporary file of the tag ("" for the older form) with this
    // status is left over from a run that ended.
    bool isLeftover(const QByteArray &tag, const struct stat &info)
    {
        if (tag == m_ownTag)
            return false;
        if (!tag.isEmpty()) {
            auto found = m_probes.find(tag);
            if (found == m_probes.end())
                found = m_probes.emplace(tag, std::make_unique<RunLockProbe>(QString::fromLatin1(tag))).first;
            switch (found->second->state()) {
            case RunLockProbe::Running:
                return false;
            case RunLockProbe::Ended:
                return true;
            case RunLockProbe::Unknown:
                break;
            }
        }
        // Nothing tells whose it is: only an old one goes.
        return ageMs(info, m_now) >= m_minimumAgeMs;
    }

    const qint64 m_minimumAgeMs;
    const std::function<bool()> &m_stopped;
    const QByteArray m_ownTag;
    struct timespec m_now;
    dev_t m_device = 0;
    std::set<std::pair<dev_t, ino_t>> m_walked;
    // One probe per tag met, holding an ended run's lock until finish().
    std::map<QByteArray, std::unique_ptr<RunLockProbe>> m_probes;
    int m_removed = 0;
};

} // namespace

const QStringList &systemFontPaths()
{
    static const QStringList paths = Platform::systemFontFolders();
    return paths;
}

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

    // The file that the copy replaces stays aside until the new font's entry
    // is written, so that an install that fails there puts it back.
    KeptFont kept;
    bool copied = false;
    if (QFileInfo::exists(target)) {
        // Installing a file that already lies in the fonts folder registers it in place.
        const bool overwrite = Settings().overwriteInstalledFonts() && !sameFile(source, target);
        if (overwrite) {
            if (!Platform::removeFontResource(target))
                debugLine("Error unregistering font file", target);
            // Without a kept copy the old font is not replaced.
            kept = keepAside(target);
            if (kept.isEmpty() && isRegularFile(target)) {
                failureLine("Error copying font file to", target,
                            QStringLiteral("the installed file of the same name could not be kept aside"));
                Platform::addFontResource(target);
                return QString();
            }
            if (!replaceWithCopy(source, target, "Error copying font file to", "Error deleting font file")) {
                if (!kept.isEmpty())
                    discard(kept);
                Platform::addFontResource(target);
                lastFailure = QStringLiteral("the installed file of the same name could not be replaced");
                return QString();
            }
            copied = true;
        }
    } else {
        QDir().mkpath(QFileInfo(target).absolutePath());
        if (!replaceWithCopy(source, target, "Error copying font file to", "Error copying font file to")) {
            lastFailure = QStringLiteral("it could not be copied into the fonts folder");
            return QString();
        }
        copied = true;
    }

    if (Platform::addFontResource(target) == 0) {
        qDebug().noquote() << "Error registering font in windows system";
        lastFailure = QStringLiteral("it is not a font that can be installed");
        const QString notBack = restoreTarget(target, kept, copied);
        if (!notBack.isEmpty())
            lastFailure += QStringLiteral("; ") + notBack;
        return QString();
    }
    const QString entry = fontEntryNameFor(target);
    debugLine("Writing font entry in windows system as", entry);
    dev_t device = 0;
    ino_t inode = 0;
    identify(target, &device, &inode);
    // One entry per file: the new entry replaces any older one naming the
    // file. It is written with the run's next group, only while the file in
    // place is still the one installed here (another copy of the program may
    // have uninstalled or replaced it meanwhile).
    RunEntries::Change change;
    change.file = source;
    change.key = entry;
    change.value = QFileInfo(target).fileName();
    change.folder = copied ? QFileInfo(target).absolutePath() : QString();
    change.inPlace = [target, device, inode] { return isStill(target, device, inode); };
    change.written = [kept] {
        if (!kept.isEmpty())
            discard(kept);
        return QString();
    };
    change.failed = [target, entry, kept, copied] {
        debugLine("Error writing font entry in windows system as", entry);
        // The store could not be written (a full disk): the install fails as
        // a whole and the fonts folder is as it was.
        Platform::removeFontResource(target);
        QString reason = QStringLiteral("the list of installed fonts could not be written");
        const QString notBack = restoreTarget(target, kept, copied);
        if (!notBack.isEmpty())
            reason += QStringLiteral("; ") + notBack;
        return reason;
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

bool uninstallFontFile(const QString &path, RunEntries &run)
{
    lastFailure.clear();
    debugLine("Uninstalling font", path);
    const auto gone = [&path] { return !QFileInfo::exists(path) && !QFileInfo(path).isSymLink(); };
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
    dev_t device = 0;
    ino_t inode = 0;
    identify(path, &device, &inode);

    QString backupFolderOfFile;
    if (Settings().saveUninstalledFonts()) {
        try {
            Zeta::Path::ensurePath(backupFolder());
        } catch (Zeta::pathEnsureError *error) {
            delete error;
            lastFailure = QStringLiteral("the backup folder could not be created");
            return false;
        }
        const QString backup = backupPathFor(path);
        qDebug().noquote() << "Backing up font file" << quoted(path) << "to" << quoted(backup);
        // A backup folder that is the font's own folder would replace the font
        // with itself; a FIFO cannot be copied. The old backup of that name
        // goes only when the new one is whole. A file that another copy of
        // the program uninstalled meanwhile is no failure.
        if (sameFile(path, backup) || !isRegularFile(path) || !QDir().mkpath(QFileInfo(backup).absolutePath())) {
            if (gone())
                return true;
            failureLine("Failed backing up font file to", backup, QStringLiteral("the backup copy could not be made"));
            return false;
        }
        if (!replaceWithCopy(path, backup, "Failed backing up font file to", "Error removing old backup font file")) {
            if (gone())
                return true;
            lastFailure = QStringLiteral("the backup copy could not be made");
            return false;
        }
        backupFolderOfFile = QFileInfo(backup).absolutePath();
    }

    // The entry goes first, with the run's next group, and the file only once
    // the group is written and its backup is on the disk: a kill in between
    // leaves a file without an entry, still listed and uninstallable, never an
    // entry without its file.
    RunEntries::Change change;
    change.file = path;
    change.key = WindowsFontRegistry::entryNameFor(path);
    change.folder = backupFolderOfFile;
    change.written = [path, device, inode] {
        // A file put in its place meanwhile (another copy installed it anew)
        // is not this one.
        if (!isStill(path, device, inode))
            return QString();
        if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT) {
            debugLine("Error deleting font file", path);
            return QStringLiteral("the file could not be deleted");
        }
        return QString();
    };
    change.failed = [key = change.key] {
        debugLine("Error removing font entry in windows system", key);
        return QStringLiteral("the list of installed fonts could not be written");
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

QString temporaryFileBeside(const QString &target)
{
    return temporaryBeside(target);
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
    const QString folder = Platform::userFontsFolder();
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return 0;
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    QStringList notes;
    while (const dirent *entry = ::readdir(dir)) {
        QByteArray tag;
        if (isTemporaryName(entry->d_name, &tag, ".target"))
            notes << QFile::decodeName(entry->d_name);
    }
    ::closedir(dir);

    int settled = 0;
    std::map<QByteArray, std::unique_ptr<RunLockProbe>> probes;
    for (const QString &name : std::as_const(notes)) {
        QByteArray tag;
        isTemporaryName(QFile::encodeName(name).constData(), &tag, ".target");
        KeptFont kept{folder + QLatin1Char('/') + name.chopped(7) + QStringLiteral(".kept"), folder + QLatin1Char('/') + name};
        // Only the fonts of runs that have ended: the program of a running one
        // is still installing.
        if (tag == QFile::encodeName(Platform::runTag()))
            continue;
        RunLockProbe::State state = RunLockProbe::Unknown;
        if (!tag.isEmpty()) {
            auto &probe = probes[tag];
            if (!probe)
                probe = std::make_unique<RunLockProbe>(QString::fromLatin1(tag));
            state = probe->state();
        }
        struct stat info;
        if (state == RunLockProbe::Running || ::lstat(QFile::encodeName(kept.note).constData(), &info) != 0
            || (state == RunLockProbe::Unknown && ageMs(info, now) < minimumAgeMs))
            continue;
        dev_t keptDevice;
        ino_t keptInode;
        if (!identify(kept.path, &keptDevice, &keptInode)) {
            // The run never kept the font (it may have been killed while
            // writing the note), or had done with it.
            QFile::remove(kept.note);
            continue;
        }
        QFile noteFile(kept.note);
        const QString targetName = noteFile.open(QIODevice::ReadOnly) ? QFile::decodeName(noteFile.read(4096)) : QString();
        noteFile.close();
        // A note names a file of this folder, nothing else.
        if (targetName.isEmpty() || targetName.contains(QLatin1Char('/')) || targetName == QLatin1String(".")
            || targetName == QLatin1String("..")) {
            continue;
        }
        const QString target = folder + QLatin1Char('/') + targetName;
        QString line;
        if (isStill(target, keptDevice, keptInode)) {
            // The run never replaced it.
            discard(kept);
        } else if (QFileInfo(target).isFile() && Platform::addFontResource(target) > 0) {
            // The new font is in place and can be registered: it stays, with
            // an entry of its own.
            discard(kept);
            Platform::writeFileProfileString(fontsSection, fontEntryNameFor(target), targetName);
        } else {
            // Missing, or not a font: the kept font goes back, with its entry.
            const QString notBack = putBack(target, kept);
            if (notBack.isEmpty()) {
                Platform::writeFileProfileString(fontsSection, fontEntryNameFor(target), targetName);
                line = QStringLiteral("Restored font file");
            } else {
                line = QStringLiteral("Error restoring font file (%1):").arg(notBack);
            }
        }
        if (!line.isEmpty()) {
            qDebug().noquote() << line << quoted(target);
            Logger::instance() << line.toStdString() << " " << QFile::encodeName(target).constData() << std::endl;
        }
        Platform::markFontsChanged();
        ++settled;
    }
    return settled;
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

QSet<QString> installedFileNames()
{
    QStringList folders = systemFontPaths();
    folders.removeDuplicates();
    QSet<QString> names;
    for (const QString &folder : std::as_const(folders))
        addFileNamesIn(folder, names);
    return names;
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

QString fontEntryNameFor(const QString &path)
{
    QString name = readTrueTypeFullName(path);
    if (name.isEmpty())
        name = readTrueTypeWindowsFullName(path);
    if (name.isEmpty())
        name = QFileInfo(path).completeBaseName();
    return QStringLiteral("%1 (TrueType)").arg(name);
}

bool isInsideSystemFontFolder(const QString &path)
{
    return locateInSystemFontFolder(path, nullptr);
}

} // namespace Quillary
