#include "app/collection/fontfileoperations.h"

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
// whether the file's program has ended). Its length does not depend on the
// target's name, so that it stays within the file system's limit of 255 bytes
// however long that name is; fontconfig skips hidden files.
QString temporaryBeside(const QString &target)
{
    // Without the lock the name still carries the tag: such a file is removed
    // only once it is old (see removeLeftoverTemporaryFiles).
    static std::atomic<bool> lockFailureSaid{false};
    if (!Platform::holdRunLock() && !lockFailureSaid.exchange(true))
        debugLine("Error taking the run lock", Platform::runLockPath(Platform::runTag()));
    return QStringLiteral("%1/.quillary-%2-%3.part")
        .arg(QFileInfo(target).absolutePath(), Platform::runTag())
        .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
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
    ok = ok && out.flush() && out.error() == QFileDevice::NoError;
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

// Undoes a failed install: the installed file that the copy replaced comes
// back under its name and is registered again (its entry was never touched),
// or the copy that took a free name goes.
void restoreTarget(const QString &target, const QString &previous, bool copied)
{
    if (!previous.isEmpty()) {
        if (renameOver(previous, target))
            Platform::addFontResource(target);
        else
            debugLine("Error restoring font file", target);
    } else if (copied) {
        QFile::remove(target);
    }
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
// ".quillary-<tag>-<random>.part" (tag set) and for the older
// ".quillary-<random>.part" (tag left empty), each part lowercase hexadecimal.
bool isTemporaryName(const char *name, QByteArray *tag)
{
    static const char prefix[] = ".quillary-";
    static const char suffix[] = ".part";
    const size_t length = std::strlen(name);
    const size_t prefixLength = sizeof(prefix) - 1;
    const size_t suffixLength = sizeof(suffix) - 1;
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
        if (fd >= 0)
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
        if (::fstat(fd, &info) != 0 || !m_walked.insert({info.st_dev, info.st_ino}).second || depth > 64) {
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
        const qint64 ageMs = qint64(m_now.tv_sec - info.st_ctim.tv_sec) * 1000 + (m_now.tv_nsec - info.st_ctim.tv_nsec) / 1000000;
        return ageMs >= m_minimumAgeMs;
    }

    const qint64 m_minimumAgeMs;
    const std::function<bool()> &m_stopped;
    const QByteArray m_ownTag;
    struct timespec m_now;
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

QString installFontFile(const QString &path)
{
    lastFailure.clear();
    const QString &source = path;
    const QString target = installPathFor(source);
    debugLine("Installing font to", target);

    // The file that the copy replaces stays aside (a second name of it) until
    // the profile entry is written, so that an install that fails there puts
    // it back.
    QString previous;
    bool copied = false;
    if (QFileInfo::exists(target)) {
        // Installing a file that already lies in the fonts folder registers it in place.
        const bool overwrite = Settings().overwriteInstalledFonts() && !sameFile(source, target);
        if (overwrite) {
            if (!Platform::removeFontResource(target))
                debugLine("Error unregistering font file", target);
            // A second name of the old font, or where the folder takes no
            // hard links a copy of it; without either it is not replaced.
            previous = temporaryBeside(target);
            if (::link(QFile::encodeName(target).constData(), QFile::encodeName(previous).constData()) != 0)
                previous = isRegularFile(target) ? copyBeside(target, target) : QString();
            if (previous.isEmpty() && isRegularFile(target)) {
                failureLine("Error copying font file to", target,
                            QStringLiteral("the installed file of the same name could not be kept aside"));
                Platform::addFontResource(target);
                return QString();
            }
            if (!replaceWithCopy(source, target, "Error copying font file to", "Error deleting font file")) {
                if (!previous.isEmpty())
                    QFile::remove(previous);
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
        restoreTarget(target, previous, copied);
        return QString();
    }
    const QString entry = fontEntryNameFor(target);
    debugLine("Writing font entry in windows system as", entry);
    // One entry per file: the new entry replaces any older one naming the file.
    if (!Platform::writeFileProfileString(fontsSection, entry, QFileInfo(target).fileName())) {
        failureLine("Error writing font entry in windows system as", entry,
                    QStringLiteral("the list of installed fonts could not be written"));
        // The store could not be written (a full disk): the install fails as a
        // whole and the fonts folder is as it was.
        Platform::removeFontResource(target);
        restoreTarget(target, previous, copied);
        return QString();
    }
    if (!previous.isEmpty())
        QFile::remove(previous);
    return source;
}

bool uninstallFontFile(const QString &path)
{
    lastFailure.clear();
    debugLine("Uninstalling font", path);
    if (path.isEmpty() || !QFileInfo::exists(path))
        return true;
    // Only ever delete installed fonts: anything else stays as it is.
    if (!isInsideSystemFontFolder(path)) {
        failureLine("Error deleting font file", path,
                    QStringLiteral("it belongs to the system and cannot be uninstalled here"));
        return false;
    }

    if (!Platform::removeFontResource(path))
        debugLine("Error unregistering font file", path);
    // The closing broadcast of the run brings the font cache up to date.
    Platform::markFontsChanged();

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
        // with itself; a FIFO cannot be copied.
        if (sameFile(path, backup) || !isRegularFile(path) || !QDir().mkpath(QFileInfo(backup).absolutePath())) {
            failureLine("Failed backing up font file to", backup, QStringLiteral("the backup copy could not be made"));
            return false;
        }
        // The old backup of that name goes only when the new one is whole.
        if (!replaceWithCopy(path, backup, "Failed backing up font file to", "Error removing old backup font file")) {
            lastFailure = QStringLiteral("the backup copy could not be made");
            return false;
        }
    }

    // The file goes aside first and its profile entry goes next: when the entry
    // cannot be removed the file comes back, so a failed uninstall keeps both.
    const QString aside = temporaryBeside(path);
    if (!renameOver(path, aside)) {
        // Another task of the run may have removed it meanwhile.
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            return true;
        failureLine("Error deleting font file", path, QStringLiteral("the file could not be deleted"));
        return false;
    }
    const QString entry = WindowsFontRegistry::entryNameFor(path);
    if (!entry.isEmpty() && !Platform::writeProfileString(fontsSection, entry, QString())) {
        renameOver(aside, path);
        failureLine("Error removing font entry in windows system", entry,
                    QStringLiteral("the list of installed fonts could not be written"));
        return false;
    }
    // Its entry is gone and its name is free: the font is uninstalled even if
    // the hidden copy stays (fontconfig skips hidden files).
    if (!QFile::remove(aside))
        debugLine("Error deleting font file", aside);
    return true;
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
