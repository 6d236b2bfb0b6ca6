#include "app/platform/platform.h"

#include "app/platform/fontfolderlisting.h"

#include "std/logger.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QSet>
#include <QStandardPaths>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include <dirent.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Quillary {

namespace {

// Serialises the writers of the profile store; readers take it too so that
// they always see one whole version of the file.
QMutex profileMutex;
// One font cache refresh at a time.
QMutex refreshMutex;
std::atomic<bool> fontsChanged{false};

// Files registered during this session, as with a desktop's own font table.
QMutex registeredMutex;
QSet<QString> registeredFiles;

const FcChar8 *fcString(const QByteArray &bytes)
{
    return reinterpret_cast<const FcChar8 *>(bytes.constData());
}

QString absoluteFolder(const QString &folder)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(folder));
}

// $XDG_DATA_HOME, or ~/.local/share when it is unset or relative (Qt 6.4
// passes a relative value through, which would make folders of the working
// directory stand in for the user's).
QString dataHome()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (folder.isEmpty() || QDir::isRelativePath(folder))
        return QDir::homePath() + QStringLiteral("/.local/share");
    return absoluteFolder(folder);
}

// The store as read from its file.
struct StoreRead
{
    enum State { Missing, Read, Damaged, Unreadable };
    State state = Missing;
    QJsonObject profile;
    // Why it is damaged or cannot be read.
    QString reason;
};

// The store as last read or written by this program, with the identity of
// the file it came from: a store whose file did not change since is not read
// and parsed again for every change (a run writes its entries in many
// commits, each of which would parse the whole store). Guarded by
// profileMutex.
struct StoreCache
{
    bool valid = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified = {0, 0};
    struct timespec changed = {0, 0};
    QJsonObject profile;

    bool matches(const struct stat &info) const
    {
        return valid && info.st_dev == device && info.st_ino == inode && info.st_size == size
            && info.st_mtim.tv_sec == modified.tv_sec && info.st_mtim.tv_nsec == modified.tv_nsec
            && info.st_ctim.tv_sec == changed.tv_sec && info.st_ctim.tv_nsec == changed.tv_nsec;
    }
    void keep(const struct stat &info, const QJsonObject &read)
    {
        valid = true;
        device = info.st_dev;
        inode = info.st_ino;
        size = info.st_size;
        modified = info.st_mtim;
        changed = info.st_ctim;
        profile = read;
    }
};
StoreCache storeCache;

StoreRead readProfileStore()
{
    const QString path = Platform::profileStorePath();
    StoreRead store;
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        storeCache.valid = false;
        if (errno == ENOENT || errno == ENOTDIR)
            return store;
        store.state = StoreRead::Unreadable;
        store.reason = QString::fromLocal8Bit(std::strerror(errno));
        return store;
    }
    // Opening a named pipe would wait for a writer for good.
    if (!S_ISREG(info.st_mode)) {
        store.state = StoreRead::Unreadable;
        store.reason = S_ISDIR(info.st_mode) ? QStringLiteral("it is a folder") : QStringLiteral("it is not a file");
        return store;
    }
    if (storeCache.matches(info)) {
        store.state = StoreRead::Read;
        store.profile = storeCache.profile;
        return store;
    }
    storeCache.valid = false;
    QFile file(path);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    if (!file.isOpen() || file.error() != QFileDevice::NoError) {
        store.state = StoreRead::Unreadable;
        store.reason = file.errorString();
        return store;
    }
    store.state = StoreRead::Damaged;
    if (bytes.isEmpty()) {
        // Most likely an old write cut short by a crash.
        store.reason = QStringLiteral("the file is empty");
        return store;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        store.reason = QStringLiteral("%1 at byte %2").arg(error.errorString()).arg(error.offset);
        return store;
    }
    if (!document.isObject()) {
        store.reason = QStringLiteral("it holds no list of sections");
        return store;
    }
    // Every section is a list of entries: a writer would put an empty one in
    // place of anything else, and lose what it held.
    const QJsonObject profile = document.object();
    for (auto it = profile.constBegin(); it != profile.constEnd(); ++it) {
        if (!it.value().isObject()) {
            store.reason = QStringLiteral("its section \"%1\" holds no list of entries").arg(it.key());
            return store;
        }
    }
    store.state = StoreRead::Read;
    store.profile = profile;
    // The file as it was read: a change made meanwhile has another identity.
    StoreCache stated;
    stated.keep(info, QJsonObject());
    struct stat read;
    if (::fstat(file.handle(), &read) == 0 && stated.matches(read) && read.st_size == qint64(bytes.size()))
        storeCache.keep(info, profile);
    return store;
}

// What the readers see: a damaged store, or one that cannot be read, is empty.
QJsonObject readProfile()
{
    return readProfileStore().profile;
}

// Moves the damaged store at path to a new name beside it that says so,
// never over an earlier one: the new path, or "" when it could not be moved.
QString setAsideDamagedStore(const QString &path)
{
    const QFileInfo store(path);
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    const QByteArray from = QFile::encodeName(path);
    for (int n = 1; n < 1000; ++n) {
        const QString aside = QStringLiteral("%1/%2.damaged-%3%4.%5")
                                  .arg(store.absolutePath(), store.completeBaseName(), stamp,
                                       n == 1 ? QString() : QStringLiteral("-%1").arg(n), store.suffix());
        const QByteArray to = QFile::encodeName(aside);
        // A second name first, which never replaces a file; then the old one goes.
        if (::link(from.constData(), to.constData()) == 0) {
            if (::unlink(from.constData()) == 0)
                return aside;
            ::unlink(to.constData());
            return QString();
        }
        if (errno == EEXIST)
            continue;
        // A file system without hard links: a rename to a name that is free.
        struct stat info;
        if (::lstat(to.constData(), &info) == 0)
            continue;
        return ::rename(from.constData(), to.constData()) == 0 ? aside : QString();
    }
    return QString();
}

void storeLine(const QString &text)
{
    qWarning().noquote() << text;
    Logger::instance() << text.toStdString() << std::endl;
}

// Reads the store for a change, its locks held: a damaged store is set aside
// and the change begins from an empty one. False when the store must not be
// written (it cannot be read, or it is damaged and stayed where it is); check
// tells what was found.
bool readForChange(QJsonObject *profile, Platform::ProfileCheck *check)
{
    const QString path = Platform::profileStorePath();
    StoreRead store = readProfileStore();
    check->reason = store.reason;
    switch (store.state) {
    case StoreRead::Missing:
    case StoreRead::Read:
        check->outcome = Platform::ProfileCheck::Fine;
        *profile = store.profile;
        return true;
    case StoreRead::Unreadable:
        check->outcome = Platform::ProfileCheck::Unreadable;
        storeLine(QStringLiteral("The store of installed-font entries \"%1\" cannot be read (%2): it is not written")
                      .arg(path, store.reason));
        return false;
    case StoreRead::Damaged:
        break;
    }
    check->keptAs = setAsideDamagedStore(path);
    if (check->keptAs.isEmpty()) {
        check->outcome = Platform::ProfileCheck::NotSetAside;
        storeLine(QStringLiteral("The store of installed-font entries \"%1\" is damaged (%2) and could not be set aside: "
                                 "it is not written")
                      .arg(path, store.reason));
        return false;
    }
    check->outcome = Platform::ProfileCheck::SetAside;
    storeLine(QStringLiteral("The store of installed-font entries \"%1\" is damaged (%2): kept as \"%3\", a new store begins")
                  .arg(path, store.reason, check->keptAs));
    *profile = QJsonObject();
    return true;
}

// The name of one font face as fontconfig reads it: the English full name when
// there is one, otherwise the first; family and style when there is none.
QString fullNameOf(FcPattern *pattern)
{
    FcChar8 *value = nullptr;
    int chosen = 0;
    FcChar8 *lang = nullptr;
    for (int i = 0; FcPatternGetString(pattern, FC_FULLNAMELANG, i, &lang) == FcResultMatch; ++i) {
        if (qstrcmp(reinterpret_cast<const char *>(lang), "en") == 0) {
            chosen = i;
            break;
        }
    }
    if (FcPatternGetString(pattern, FC_FULLNAME, chosen, &value) == FcResultMatch
        || FcPatternGetString(pattern, FC_FULLNAME, 0, &value) == FcResultMatch)
        return QString::fromUtf8(reinterpret_cast<const char *>(value));
    QString name;
    if (FcPatternGetString(pattern, FC_FAMILY, 0, &value) == FcResultMatch)
        name = QString::fromUtf8(reinterpret_cast<const char *>(value));
    if (FcPatternGetString(pattern, FC_STYLE, 0, &value) == FcResultMatch)
        name += QLatin1Char(' ') + QString::fromUtf8(reinterpret_cast<const char *>(value));
    return name.trimmed();
}

// A bare file name of the store, found in the system font folders (a regular
// file only, links resolved).
QString resolveStoreValue(const QString &value, const QStringList &folders)
{
    if (QFileInfo(value).isAbsolute())
        return value;
    for (const QString &folder : folders) {
        const QString candidate = folder + QLatin1Char('/') + value;
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return QString();
}

bool refreshFolder(const QByteArray &folder, bool force)
{
    if (!force && FcDirCacheValid(fcString(folder)))
        return true;
    FcCache *cache = FcDirCacheRead(fcString(folder), FcTrue, nullptr);
    if (!cache)
        return false;
    FcDirCacheUnload(cache);
    return true;
}

} // namespace

QString Platform::userFontsFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::FontsLocation);
    if (folder.isEmpty() || QDir::isRelativePath(folder))
        return dataHome() + QStringLiteral("/fonts");
    return absoluteFolder(folder);
}

QStringList Platform::systemFontFolders()
{
    const QString user = userFontsFolder();
    const QString windir = QString::fromLocal8Bit(qgetenv("windir"));
    // Never let a relative folder stand for a system one.
    if (windir.isEmpty() || QDir::isRelativePath(QDir::fromNativeSeparators(windir)))
        return {user, user};
    return {user, absoluteFolder(windir + QStringLiteral("/Fonts"))};
}

int Platform::addFontResource(const QString &path)
{
    const QByteArray file = QFile::encodeName(path);
    if (file.isEmpty() || !QFileInfo(path).isFile())
        return 0;
    FcFontSet *set = FcFontSetCreate();
    int faces = 0;
    const unsigned int patterns = FcFreeTypeQueryAll(fcString(file), ~0u, nullptr, &faces, set);
    FcFontSetDestroy(set);
    const int count = patterns == 0 ? 0 : qMax(faces, 1);
    if (count > 0) {
        QMutexLocker locker(&registeredMutex);
        registeredFiles.insert(QFileInfo(path).absoluteFilePath());
    }
    return count;
}

bool Platform::removeFontResource(const QString &path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    {
        QMutexLocker locker(&registeredMutex);
        if (registeredFiles.remove(absolute))
            return true;
    }
    const QByteArray file = QFile::encodeName(absolute);
    FcPattern *pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FILE, fcString(file));
    FcObjectSet *objects = FcObjectSetBuild(FC_FILE, nullptr);
    FcFontSet *listed = FcFontList(nullptr, pattern, objects);
    const bool known = listed && listed->nfont > 0;
    if (listed)
        FcFontSetDestroy(listed);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return known;
}

bool Platform::syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Some file systems cannot flush a folder (EINVAL): their renames are as
    // safe as they can be made.
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    return ok;
}

QString Platform::appDataFolder()
{
    // Named here rather than taken from the application name, which is the
    // executable's file name and differs in tests and renamed copies.
    return dataHome() + QStringLiteral("/quillary");
}

namespace {

// True when path names the file open at fd (a link in path's place does not).
bool isFileAt(int fd, const QByteArray &path)
{
    struct stat open;
    struct stat named;
    return ::fstat(fd, &open) == 0 && ::lstat(path.constData(), &named) == 0 && open.st_dev == named.st_dev
        && open.st_ino == named.st_ino;
}

// This program's run lock: the open lock file, locked.
struct RunLock
{
    QMutex mutex;
    int fd = -1;
    QByteArray path;

    ~RunLock()
    {
        // A normal end removes the file while the lock is still held.
        if (fd < 0)
            return;
        if (isFileAt(fd, path))
            ::unlink(path.constData());
        ::close(fd);
    }
};

RunLock &runLock()
{
    static RunLock lock;
    return lock;
}

} // namespace

QString Platform::runTag()
{
    // Plain bytes, which no destructor at exit takes from a task still using them.
    struct Tag
    {
        char text[17];
    };
    static const Tag tag = [] {
        Tag made{};
        std::snprintf(made.text, sizeof made.text, "%016llx",
                      static_cast<unsigned long long>(QRandomGenerator::system()->generate64()));
        return made;
    }();
    return QString::fromLatin1(tag.text, 16);
}

QString Platform::runLockFolder()
{
    return appDataFolder() + QStringLiteral("/running");
}

QString Platform::runLockPath(const QString &tag)
{
    return runLockFolder() + QLatin1Char('/') + tag + QStringLiteral(".lock");
}

bool Platform::holdRunLock()
{
    RunLock &lock = runLock();
    QMutexLocker locker(&lock.mutex);
    const QByteArray path = QFile::encodeName(runLockPath(runTag()));
    if (lock.fd >= 0 && lock.path == path && isFileAt(lock.fd, path))
        return true;
    // The file was removed meanwhile (or the data folder moved): a lock on
    // it tells nobody anything any more.
    if (lock.fd >= 0) {
        ::close(lock.fd);
        lock.fd = -1;
    }
    if (!QDir().mkpath(runLockFolder()))
        return false;
    // The lock file appears under its name only once it is locked: a
    // clean-up that probes it can never take it for an ended run's. It is
    // made and locked under a name of its own that no probe looks at.
    const QByteArray made = QFile::encodeName(QStringLiteral("%1/.%2-%3.new")
                                                  .arg(runLockFolder(), runTag())
                                                  .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0')));
    const int fd = ::open(made.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(made.constData(), path.constData()) != 0) {
        ::unlink(made.constData());
        ::close(fd);
        return false;
    }
    lock.fd = fd;
    lock.path = path;
    return true;
}

int Platform::removeEndedRunLocks()
{
    const QDir folder(runLockFolder());
    const QStringList files = folder.entryList({QStringLiteral("*.lock")}, QDir::Files | QDir::Hidden);
    const QString own = runTag() + QStringLiteral(".lock");
    int removed = 0;
    for (const QString &file : files) {
        if (file == own)
            continue;
        RunLockProbe probe(file.chopped(5));
        if (probe.state() != RunLockProbe::Ended)
            continue;
        probe.removeLockFile();
        ++removed;
    }
    // A lock file that a killed program made but never put under its name.
    const QStringList made = folder.entryList({QStringLiteral(".*.new")}, QDir::Files | QDir::Hidden);
    for (const QString &file : made) {
        const QByteArray path = QFile::encodeName(folder.filePath(file));
        const int fd = ::open(path.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && isFileAt(fd, path) && ::unlink(path.constData()) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

RunLockProbe::RunLockProbe(const QString &tag)
    : m_path(QFile::encodeName(Platform::runLockPath(tag)))
{
    // The file at the path may change between the open and the lock (another
    // clean-up removes it, its program makes it anew): tried again then.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = ::open(m_path.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const bool held = errno == EWOULDBLOCK;
            ::close(fd);
            if (held)
                m_state = Running;
            return;
        }
        if (isFileAt(fd, m_path)) {
            m_fd = fd;
            m_state = Ended;
            return;
        }
        ::close(fd);
    }
}

RunLockProbe::~RunLockProbe()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void RunLockProbe::removeLockFile()
{
    if (m_fd >= 0 && isFileAt(m_fd, m_path))
        ::unlink(m_path.constData());
}

QString Platform::profileStorePath()
{
    return appDataFolder() + QStringLiteral("/profile.json");
}

namespace {

// Writes every byte, across short writes and interruptions.
bool writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

void syncFolderOf(const QString &path)
{
    Platform::syncFolder(QFileInfo(path).absolutePath());
}

// How long a writer waits for another program's lock on the store.
const int profileLockWaitMs = 30000;

// Writes the store whole, its lock held: the new text goes to a file beside
// it, reaches the disk, and only then is renamed over the store, whose folder
// is flushed too. A full disk or a cut power leaves the old store or the new
// one, never a part. The name beside it is always the same: only the lock's
// holder writes it, and one a killed writer left is written over.
bool writeStoreFile(const QString &path, const QJsonObject &profile)
{
    const QByteArray data = QJsonDocument(profile).toJson(QJsonDocument::Indented);
    const QByteArray target = QFile::encodeName(path);
    const QByteArray fresh = target + ".new";
    const int fd = ::open(fresh.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = writeAll(fd, data.constData(), data.size()) && ::fdatasync(fd) == 0;
    struct stat written;
    ok = ::fstat(fd, &written) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(fresh.constData(), target.constData()) != 0) {
        ::unlink(fresh.constData());
        return false;
    }
    syncFolderOf(path);
    // The rename changed the file's status time: the store as it now stands.
    struct stat info;
    if (::stat(target.constData(), &info) == 0 && info.st_ino == written.st_ino && info.st_dev == written.st_dev)
        storeCache.keep(info, profile);
    return true;
}

// Reads the store, lets change edit it and writes it back, as one step against
// other threads (the mutex) and other running copies of the program (a lock
// file beside the store). The new store is written beside the old one and
// renamed over it only when every byte of it was written: a full disk keeps the
// old store. change returns false when nothing needs writing.
template<typename Change>
bool changeProfile(Change change)
{
    QMutexLocker locker(&profileMutex);
    const QString path = Platform::profileStorePath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!lock.tryLock(profileLockWaitMs))
        return false;
    // A store damaged meanwhile (another program, a disk error) is set aside,
    // never written over; one that cannot be read is not written at all.
    QJsonObject profile;
    Platform::ProfileCheck check;
    if (!readForChange(&profile, &check))
        return false;
    if (!change(profile))
        return true;

    return writeStoreFile(path, profile);
}

} // namespace

Platform::ProfileCheck Platform::checkProfileStore()
{
    ProfileCheck check;
    {
        QMutexLocker locker(&profileMutex);
        const StoreRead store = readProfileStore();
        if (store.state == StoreRead::Missing || store.state == StoreRead::Read)
            return check;
    }
    // As a writer would: another program may be setting it aside too.
    QMutexLocker locker(&profileMutex);
    const QString path = profileStorePath();
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!lock.tryLock(profileLockWaitMs)) {
        check.outcome = ProfileCheck::NotSetAside;
        check.reason = QStringLiteral("its lock could not be had");
        return check;
    }
    QJsonObject profile;
    readForChange(&profile, &check);
    return check;
}

namespace {

// The file a store value names: a path as it is, a bare file name where the
// system font folders hold it; resolved to its canonical path ("" when none).
QString storedFile(const QString &value, const QStringList &folders)
{
    return QFileInfo(resolveStoreValue(value, folders)).canonicalFilePath();
}

} // namespace

bool Platform::writeProfileString(const QString &section, const QString &key, const QString &value)
{
    return changeProfile([&](QJsonObject &profile) {
        QJsonObject entries = profile.value(section).toObject();
        if (value.isNull()) {
            if (!entries.contains(key))
                return false;
            entries.remove(key);
        } else {
            entries.insert(key, value);
        }
        profile.insert(section, entries);
        return true;
    });
}

namespace {

// The last part of a store value, a path or a bare file name.
QStringView fileNameOf(const QString &value)
{
    const qsizetype slash = std::max(value.lastIndexOf(QLatin1Char('/')), value.lastIndexOf(QLatin1Char('\\')));
    return QStringView(value).mid(slash + 1);
}

// The names in a folder, from one listing of it. A folder that is not there
// holds nothing; one that cannot be listed is not known.
struct FolderNames
{
    bool known = false;
    std::unordered_set<std::string> names;

    explicit FolderNames(const QString &folder)
    {
        DIR *dir = ::opendir(QFile::encodeName(folder).constData());
        if (!dir) {
            known = errno == ENOENT;
            return;
        }
        while (const dirent *entry = ::readdir(dir))
            names.insert(entry->d_name);
        ::closedir(dir);
        known = true;
    }
    bool contains(QStringView name) const { return names.count(QFile::encodeName(name.toString()).toStdString()) > 0; }
};

// Applies the changes to a section's entries (see writeFileProfileStrings).
// Files are looked at only where two entries may name one file (the same
// file name, or a path, which may be a link), each once, and the fonts
// folders are listed once, not looked up per entry: the entries the program
// writes are bare file names, so a large store costs no look-ups.
void applyFileChanges(QJsonObject &entries, const QList<Platform::ProfileChange> &changes,
                      const std::function<bool(qsizetype)> &keep)
{
    const QStringList folders = Platform::systemFontFolders();
    QHash<QString, QString> files;
    const auto fileOf = [&](const QString &value) -> const QString & {
        auto found = files.find(value);
        if (found == files.end())
            found = files.insert(value, storedFile(value, folders));
        return *found;
    };
    for (qsizetype i = 0; i < changes.size(); ++i) {
        const Platform::ProfileChange &change = changes.at(i);
        if (change.value.isNull()) {
            entries.remove(change.key);
            continue;
        }
        if (keep && !keep(i))
            continue;
        const QStringView name = fileNameOf(change.value);
        for (auto it = entries.begin(); it != entries.end();) {
            const QString other = it.value().toString();
            bool same = false;
            if (it.key() != change.key) {
                same = other == change.value;
                if (!same && (fileNameOf(other) == name || QDir::isAbsolutePath(other))) {
                    const QString &file = fileOf(change.value);
                    same = !file.isEmpty() && fileOf(other) == file;
                }
            }
            it = same ? entries.erase(it) : it + 1;
        }
        entries.insert(change.key, change.value);
    }

    // Entries whose file left the user's fonts folder go: a bare file name
    // found in no font folder, or a path straight inside the user's folder.
    const QString user = Platform::userFontsFolder();
    const FolderNames userNames(user);
    if (!userNames.known)
        return;
    std::unique_ptr<FolderNames> otherNames;
    if (folders.last() != user) {
        otherNames = std::make_unique<FolderNames>(folders.last());
        if (!otherNames->known)
            return;
    }
    for (auto it = entries.begin(); it != entries.end();) {
        const QString value = it.value().toString();
        const QStringView name = fileNameOf(value);
        bool gone = false;
        if (!name.isEmpty() && !userNames.contains(name)) {
            if (!QDir::isAbsolutePath(value))
                gone = !otherNames || !otherNames->contains(name);
            else
                gone = QDir::cleanPath(QDir::fromNativeSeparators(value)) == user + QLatin1Char('/') + name.toString();
        }
        it = gone ? entries.erase(it) : it + 1;
    }
}

} // namespace

bool Platform::writeFileProfileString(const QString &section, const QString &key, const QString &value)
{
    return writeFileProfileStrings(section, {{key, value}});
}

bool Platform::writeFileProfileStrings(const QString &section, const QList<ProfileChange> &changes,
                                       const std::function<bool(qsizetype)> &keep)
{
    return changeProfile([&](QJsonObject &profile) {
        QJsonObject entries = profile.value(section).toObject();
        applyFileChanges(entries, changes, keep);
        if (profile.value(section).toObject() == entries && profile.contains(section))
            return false;
        profile.insert(section, entries);
        return true;
    });
}

QList<QPair<QString, QString>> Platform::profileSection(const QString &section)
{
    QJsonObject entries;
    {
        QMutexLocker locker(&profileMutex);
        entries = readProfile().value(section).toObject();
    }
    QList<QPair<QString, QString>> result;
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        if (it.value().isString())
            result.append({it.key(), it.value().toString()});
    }
    return result;
}

namespace {

// The file a store value names, as storedFile() finds it, from one listing of
// each folder: a bare file name is looked up in the listings, and only a link
// is resolved by itself.
QString listedStoreFile(const QString &value, const QStringList &folders, FontFolderListing &listing)
{
    if (QFileInfo(value).isAbsolute())
        return listing.canonicalFilePath(value);
    if (value.contains(QLatin1Char('/')))
        return storedFile(value, folders);
    const QString file = listing.fileIn(folders, value);
    return file.isEmpty() ? QString() : listing.canonicalFilePath(file);
}

} // namespace

QList<QPair<QString, QString>> Platform::installedFontEntries(int *fromStore)
{
    // Each folder looked in once, also where the list names one twice.
    QStringList folders = systemFontFolders();
    folders.removeDuplicates();
    QList<QPair<QString, QString>> entries = profileSection(QStringLiteral("fonts"));
    QSet<QString> names;
    QSet<QString> storeFiles;
    // The store's files and fontconfig's are compared by their canonical
    // paths, so that a link and its file count as one; the folders are
    // listed and resolved once, not each font's path.
    FontFolderListing listing;
    names.reserve(entries.size());
    storeFiles.reserve(entries.size());
    for (const auto &entry : std::as_const(entries)) {
        names.insert(entry.first);
        const QString file = listedStoreFile(entry.second, folders, listing);
        if (!file.isEmpty())
            storeFiles.insert(file);
    }
    if (fromStore)
        *fromStore = int(entries.size());

    // A configuration of our own, read afresh, so that fonts installed or
    // removed since the program started are seen.
    FcConfig *config = FcInitLoadConfigAndFonts();
    if (!config)
        return entries;
    FcFontSet *fonts = FcConfigGetFonts(config, FcSetSystem);
    // One entry per file: the face with the lowest index names it (the first
    // listed of equal ones). The faces are grouped by file on fontconfig's own
    // strings; only each file's naming face becomes text.
    struct Face
    {
        const char *file;
        int index;
        FcPattern *pattern;
    };
    std::vector<Face> faces;
    faces.reserve(fonts ? size_t(fonts->nfont) : 0);
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
        FcPattern *pattern = fonts->fonts[i];
        FcChar8 *file = nullptr;
        if (FcPatternGetString(pattern, FC_FILE, 0, &file) != FcResultMatch)
            continue;
        int index = 0;
        FcPatternGetInteger(pattern, FC_INDEX, 0, &index);
        faces.push_back({reinterpret_cast<const char *>(file), index, pattern});
    }
    std::stable_sort(faces.begin(), faces.end(), [](const Face &a, const Face &b) {
        const int order = std::strcmp(a.file, b.file);
        return order != 0 ? order < 0 : a.index < b.index;
    });
    QList<QPair<QString, QString>> files; // path, full name
    files.reserve(qsizetype(faces.size()));
    for (size_t i = 0; i < faces.size(); ++i) {
        if (i > 0 && std::strcmp(faces[i].file, faces[i - 1].file) == 0)
            continue;
        files.append({QFile::decodeName(faces[i].file), fullNameOf(faces[i].pattern)});
    }
    FcConfigDestroy(config);

    // In the order of the paths as text (the bytes' order almost always is).
    const auto byPath = [](const QPair<QString, QString> &a, const QPair<QString, QString> &b) { return a.first < b.first; };
    if (!std::is_sorted(files.cbegin(), files.cend(), byPath))
        std::sort(files.begin(), files.end(), byPath);
    names.reserve(entries.size() + files.size());
    entries.reserve(entries.size() + files.size());
    // The last number given to each name: many files of one full name are
    // numbered on from there, not each from #2 again.
    QHash<QString, int> lastNumber;
    for (const auto &[path, fullName] : std::as_const(files)) {
        if (!storeFiles.isEmpty() && storeFiles.contains(listing.canonicalFilePath(path)))
            continue;
        QString name = fullName;
        if (name.isEmpty())
            name = QFileInfo(path).completeBaseName();
        const QString base = name + QStringLiteral(" (TrueType)");
        QString entry = base;
        // Two files of one full name both stay listed.
        if (names.contains(entry)) {
            int &n = lastNumber[base];
            n = qMax(n, 1);
            do
                entry = base + QStringLiteral(" #%1").arg(++n);
            while (names.contains(entry));
        }
        names.insert(entry);
        entries.append({entry, path});
    }
    return entries;
}

void Platform::markFontsChanged()
{
    fontsChanged.store(true);
}

bool Platform::fontsChangedPending()
{
    return fontsChanged.load();
}

bool Platform::refreshFontCache(int waitMs)
{
    if (!refreshMutex.tryLock(waitMs))
        return false;
    fontsChanged.store(false);
    bool ok = true;
    QStringList folders = systemFontFolders();
    folders.removeDuplicates();
    for (const QString &folder : std::as_const(folders)) {
        if (!QFileInfo(folder).isDir())
            continue;
        // The folder itself is always rescanned (a file replaced within the
        // same second leaves its time stamp alone); its subfolders only when
        // their cache is out of date.
        ok = refreshFolder(QFile::encodeName(folder), true) && ok;
        QDirIterator it(folder, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            ok = refreshFolder(QFile::encodeName(it.next()), false) && ok;
    }
    refreshMutex.unlock();
    return ok;
}

} // namespace Quillary
