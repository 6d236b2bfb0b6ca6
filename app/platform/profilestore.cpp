#include "app/platform/profilestore.h"

#include "app/platform/systemcause.h"
#include "app/platform/writeall.h"
#include "std/logger.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QLockFile>
#include <QMutex>
#include <QMutexLocker>
#include <QScopeGuard>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Quillary {

namespace {

// Serialises the writers of the store; readers take it too so that they
// always see one whole version of the file.
QMutex storeMutex;
// How deep the calling thread is in locked(): a write inside it takes no lock again.
thread_local int lockDepth = 0;

// How long a writer waits for another program's lock on the store, and how
// often it looks again meanwhile: often, so that a copy that takes the lock
// group after group leaves it to the waiting copy at its next pause.
const int storeLockWaitMs = 30000;
const int storeLockPollMs = 10;

// The store as read from its file.
struct StoreRead
{
    enum State { Missing, Read, Damaged, Unreadable };
    State state = Missing;
    QJsonObject profile;
    // Why it is damaged or cannot be read.
    QString reason;
};

// The same file, of the same size and times.
bool sameStatus(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec
        && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The store as last read or written by this program, with its file held open
// (see the header). Guarded by storeMutex.
struct StoreCache
{
    int fd = -1;
    struct stat kept = {};
    QJsonObject profile;

    ~StoreCache() { forget(); }
    void forget()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    bool matches(const struct stat &info) const { return fd >= 0 && sameStatus(info, kept); }
    // Keeps the store read from (or written to) the open file fd, which is
    // taken over; info is the file's status under its name.
    void keep(int openFd, const struct stat &info, const QJsonObject &read)
    {
        forget();
        struct stat open;
        if (::fstat(openFd, &open) != 0 || open.st_dev != info.st_dev || open.st_ino != info.st_ino) {
            ::close(openFd);
            return;
        }
        fd = openFd;
        kept = info;
        profile = read;
    }
};
StoreCache storeCache;

StoreRead readStore()
{
    const QString path = ProfileStore::path();
    const QByteArray name = QFile::encodeName(path);
    StoreRead store;
    struct stat info;
    if (::stat(name.constData(), &info) != 0) {
        storeCache.forget();
        if (errno == ENOENT || errno == ENOTDIR)
            return store;
        store.state = StoreRead::Unreadable;
        store.reason = causeOf(errno);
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
    storeCache.forget();
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    QFile file;
    QByteArray bytes;
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
        store.state = StoreRead::Unreadable;
        store.reason = causeOf(errno);
        if (fd >= 0)
            ::close(fd);
        return store;
    }
    bytes = file.readAll();
    const bool readOk = file.error() == QFileDevice::NoError;
    const QString readError = file.errorString();
    file.close();
    if (!readOk) {
        ::close(fd);
        store.state = StoreRead::Unreadable;
        store.reason = readError;
        return store;
    }
    store.state = StoreRead::Damaged;
    struct stat read;
    const bool stated = ::fstat(fd, &read) == 0;
    if (bytes.isEmpty()) {
        // Most likely an old write cut short by a crash.
        ::close(fd);
        store.reason = QStringLiteral("the file is empty");
        return store;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        ::close(fd);
        store.reason = QStringLiteral("%1 at byte %2").arg(error.errorString()).arg(error.offset);
        return store;
    }
    if (!document.isObject()) {
        ::close(fd);
        store.reason = QStringLiteral("it holds no list of sections");
        return store;
    }
    // Every section is a list of entries: a writer would put an empty one in
    // place of anything else, and lose what it held.
    const QJsonObject profile = document.object();
    for (auto it = profile.constBegin(); it != profile.constEnd(); ++it) {
        if (!it.value().isObject()) {
            ::close(fd);
            store.reason = QStringLiteral("its section \"%1\" holds no list of entries").arg(it.key());
            return store;
        }
    }
    store.state = StoreRead::Read;
    store.profile = profile;
    // Kept only when the file read is the one named and did not change while
    // it was read.
    if (stated && sameStatus(read, info) && read.st_size == qint64(bytes.size()))
        storeCache.keep(fd, info, profile);
    else
        ::close(fd);
    return store;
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
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
            return aside;
        if (errno == EEXIST)
            continue;
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return QString();
        // Nor rename flags (a FUSE file system): a look, then a rename, the
        // store's lock held, under which every copy of the program makes
        // these names.
        struct stat info;
        if (::lstat(to.constData(), &info) == 0)
            continue;
        return errno == ENOENT && ::rename(from.constData(), to.constData()) == 0 ? aside : QString();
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
    const QString path = ProfileStore::path();
    StoreRead store = readStore();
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

const QString notWritten = QStringLiteral("the list of installed fonts could not be written");

ProfileStore::Outcome failedWrite(int error)
{
    return {ProfileStore::Outcome::NotWritten, withCause(notWritten, error)};
}

// Writes the store whole, its locks held (see the header for the steps).
ProfileStore::Outcome writeStoreFile(const QString &path, const QJsonObject &profile)
{
    const QByteArray data = QJsonDocument(profile).toJson(QJsonDocument::Indented);
    const QByteArray target = QFile::encodeName(path);
    const QByteArray fresh = target + ".new";
    const int fd = ::open(fresh.constData(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return failedWrite(errno);
    int error = 0;
    if (!writeAll(fd, data.constData(), data.size()) || ::fdatasync(fd) != 0)
        error = errno;
    if (error != 0 || ::rename(fresh.constData(), target.constData()) != 0) {
        error = error != 0 ? error : errno;
        ::unlink(fresh.constData());
        ::close(fd);
        return failedWrite(error);
    }
    // The rename changed the file's status time: the store as it now stands,
    // read from the file this program holds open.
    struct stat info;
    if (::stat(target.constData(), &info) == 0)
        storeCache.keep(fd, info, profile);
    else
        ::close(fd);
    if (!Platform::syncFolder(QFileInfo(path).absolutePath())) {
        return {ProfileStore::Outcome::NotFlushed,
                withCause(QStringLiteral("the list of installed fonts could not be flushed to the disk"), errno)};
    }
    return {ProfileStore::Outcome::Written, QString()};
}

// Reads the store, lets change edit it and writes it back, its locks held. A
// damaged store is set aside, never written over; one that cannot be read is
// not written at all. change returns false when nothing needs writing.
ProfileStore::Outcome changeStore(const std::function<bool(QJsonObject &)> &change)
{
    ProfileStore::Outcome outcome{ProfileStore::Outcome::NotWritten, QString()};
    QString lockFailure;
    const bool had = ProfileStore::locked(
        [&] {
            QJsonObject profile;
            Platform::ProfileCheck check;
            if (!readForChange(&profile, &check)) {
                outcome.reason = QStringLiteral("%1 (it cannot be read: %2)").arg(notWritten, check.reason);
                return;
            }
            if (!change(profile)) {
                outcome = {ProfileStore::Outcome::Unchanged, QString()};
                return;
            }
            outcome = writeStoreFile(ProfileStore::path(), profile);
        },
        &lockFailure);
    if (!had)
        outcome.reason = QStringLiteral("%1 (%2)").arg(notWritten, lockFailure);
    return outcome;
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
    // Asked once for each of the store's entries at every write: the name is
    // encoded (as QFile::encodeName does, in UTF-8) into one buffer, not into
    // three copies of its own; an ASCII name is its own encoding.
    bool contains(QStringView name) const
    {
        lookup.resize(size_t(name.size()));
        for (qsizetype i = 0; i < name.size(); ++i) {
            const char16_t unit = name.at(i).unicode();
            if (unit >= 0x80) {
                const QByteArray encoded = name.toUtf8();
                lookup.assign(encoded.constData(), size_t(encoded.size()));
                break;
            }
            lookup[size_t(i)] = char(unit);
        }
        return names.count(lookup) > 0;
    }

private:
    mutable std::string lookup;
};

// The entries of a section as changes see them: by key, with an index of the
// keys by the file name their value ends in, and one of the keys whose value
// is a path (which may be a link to any file) by the file it leads to, so
// that a change meets only the keys of its own file. Files are resolved by
// fileOf, which looks at each value once. Only the file names that the
// changes give are indexed, as candidates() is asked for no other: an index
// of all 23,000 entries, a set for each name, built and freed at every write
// of a run's group, took a sixth of an uninstall run's processor time.
class SectionEntries
{
public:
    using FileOf = std::function<const QString &(const QString &)>;

    SectionEntries(const QJsonObject &entries, const QList<Platform::ProfileChange> &changes, const FileOf &fileOf)
        : m_fileOf(fileOf)
    {
        for (const Platform::ProfileChange &change : changes) {
            if (!change.value.isNull())
                m_names.insert(fileNameOf(change.value).toString());
        }
        m_values.reserve(entries.size());
        for (auto it = entries.constBegin(); it != entries.constEnd(); ++it)
            insert(it.key(), it.value().toString());
    }

    void insert(const QString &key, const QString &value)
    {
        remove(key);
        m_values.insert(key, value);
        if (QString name; indexedName(value, &name))
            m_byName[name].insert(key);
        if (m_pathsIndexed)
            indexPath(key, value);
    }
    void remove(const QString &key)
    {
        const auto found = m_values.constFind(key);
        if (found == m_values.cend())
            return;
        QString name;
        auto keys = indexedName(*found, &name) ? m_byName.find(name) : m_byName.end();
        if (keys != m_byName.end()) {
            keys->remove(key);
            if (keys->isEmpty())
                m_byName.erase(keys);
        }
        if (m_pathsIndexed && QDir::isAbsolutePath(*found))
            m_pathsByFile.remove(m_fileOf(*found), key);
        m_values.erase(found);
    }
    // Keys that may name the file of value (one of the changes' values): the
    // same file name, or a path that leads to the same file.
    QSet<QString> candidates(const QString &value)
    {
        Q_ASSERT(m_names.contains(fileNameOf(value).toString()));
        QSet<QString> keys = m_byName.value(fileNameOf(value).toString());
        // Built for the first change that needs it, once per write.
        if (!m_pathsIndexed) {
            for (auto it = m_values.cbegin(); it != m_values.cend(); ++it)
                indexPath(it.key(), it.value());
            m_pathsIndexed = true;
        }
        if (!m_pathsByFile.isEmpty()) {
            const QString &file = m_fileOf(value);
            if (!file.isEmpty()) {
                const auto [first, last] = m_pathsByFile.equal_range(file);
                for (auto it = first; it != last; ++it)
                    keys.insert(*it);
            }
        }
        return keys;
    }
    const QHash<QString, QString> &values() const { return m_values; }

private:
    // Whether the file name value ends in is one the changes give, and that
    // name. A bare file name is looked up as it is, without a copy.
    bool indexedName(const QString &value, QString *name) const
    {
        const QStringView last = fileNameOf(value);
        *name = last.size() == value.size() ? value : last.toString();
        return m_names.contains(*name);
    }
    void indexPath(const QString &key, const QString &value)
    {
        if (!QDir::isAbsolutePath(value))
            return;
        const QString &file = m_fileOf(value);
        if (!file.isEmpty())
            m_pathsByFile.insert(file, key);
    }
    FileOf m_fileOf;
    QSet<QString> m_names;
    QHash<QString, QString> m_values;
    QHash<QString, QSet<QString>> m_byName;
    // Mostly one key per file: no set of its own for each.
    QMultiHash<QString, QString> m_pathsByFile;
    bool m_pathsIndexed = false;
};

// Applies the changes to a section's entries (see writeFileChanges). Files
// are looked at only where two entries may name one file (the same file name,
// or a path, which may be a link), each once, and the fonts folders are
// listed once, not looked up per entry: a change meets only the entries of
// its own file name or its own file.
QJsonObject applyFileChanges(const QJsonObject &section, const QList<Platform::ProfileChange> &changes)
{
    const QStringList folders = Platform::systemFontFolders();
    QHash<QString, QString> files;
    const auto fileOf = [&](const QString &value) -> const QString & {
        auto found = files.find(value);
        if (found == files.end())
            found = files.insert(value, ProfileStore::storedFile(value, folders));
        return *found;
    };
    SectionEntries entries(section, changes, fileOf);
    for (const Platform::ProfileChange &change : changes) {
        if (change.value.isNull()) {
            entries.remove(change.key);
            continue;
        }
        const QSet<QString> candidates = entries.candidates(change.value);
        for (const QString &key : candidates) {
            if (key == change.key)
                continue;
            const QString other = entries.values().value(key);
            bool same = other == change.value;
            if (!same && (fileNameOf(other) == fileNameOf(change.value) || QDir::isAbsolutePath(other))) {
                // A copy: resolving other may grow the hash and move what it holds.
                const QString file = fileOf(change.value);
                same = !file.isEmpty() && fileOf(other) == file;
            }
            if (same)
                entries.remove(key);
        }
        entries.insert(change.key, change.value);
    }

    // Built in the order of the keys, as the object keeps them: each insert
    // then goes to the end, without moving the others. The section's own keys
    // are in that order already: only the keys the changes added are sorted,
    // and merged in.
    QStringList keys;
    keys.reserve(entries.values().size());
    for (auto it = section.constBegin(); it != section.constEnd(); ++it) {
        if (entries.values().contains(it.key()))
            keys.append(it.key());
    }
    QStringList added;
    for (const Platform::ProfileChange &change : changes) {
        if (!change.value.isNull() && !section.contains(change.key) && entries.values().contains(change.key))
            added.append(change.key);
    }
    if (!added.isEmpty()) {
        std::sort(added.begin(), added.end());
        added.erase(std::unique(added.begin(), added.end()), added.end());
        const qsizetype kept = keys.size();
        keys.append(added);
        std::inplace_merge(keys.begin(), keys.begin() + kept, keys.end());
    }
    QJsonObject result;
    const auto copyAll = [&] {
        for (const QString &key : std::as_const(keys))
            result.insert(key, entries.values().value(key));
        return result;
    };
    // Entries whose file left the user's fonts folder go: a bare file name
    // found in no font folder, or a path straight inside the user's folder.
    const QString user = Platform::userFontsFolder();
    const FolderNames userNames(user);
    if (!userNames.known)
        return copyAll();
    std::unique_ptr<FolderNames> otherNames;
    if (folders.last() != user) {
        otherNames = std::make_unique<FolderNames>(folders.last());
        if (!otherNames->known)
            return copyAll();
    }
    for (const QString &key : std::as_const(keys)) {
        const QString value = entries.values().value(key);
        const QStringView name = fileNameOf(value);
        bool gone = false;
        if (!name.isEmpty() && !userNames.contains(name)) {
            if (!QDir::isAbsolutePath(value))
                gone = !otherNames || !otherNames->contains(name);
            else
                gone = QDir::cleanPath(QDir::fromNativeSeparators(value)) == user + QLatin1Char('/') + name.toString();
        }
        if (!gone)
            result.insert(key, value);
    }
    return result;
}

} // namespace

QString ProfileStore::storedFile(const QString &value, const QStringList &folders)
{
    return QFileInfo(resolveStoreValue(value, folders)).canonicalFilePath();
}

QString ProfileStore::path()
{
    return Platform::appDataFolder() + QStringLiteral("/profile.json");
}

bool ProfileStore::locked(const std::function<void()> &step, QString *reason)
{
    if (lockDepth > 0) {
        step();
        return true;
    }
    QMutexLocker locker(&storeMutex);
    const QString store = path();
    if (!QDir().mkpath(QFileInfo(store).absolutePath())) {
        if (reason)
            *reason = QStringLiteral("its folder could not be made");
        return false;
    }
    QLockFile lock(store + QStringLiteral(".lock"));
    // QLockFile's own waiting doubles its pause up to seconds, which misses
    // the short pauses between another copy's groups.
    const QDeadlineTimer deadline(storeLockWaitMs);
    errno = 0;
    bool had = lock.tryLock(0);
    while (!had && lock.error() == QLockFile::LockFailedError && !deadline.hasExpired()) {
        QThread::msleep(storeLockPollMs);
        errno = 0;
        had = lock.tryLock(0);
    }
    if (!had) {
        // The lock file's own failure, as the system told it to Qt.
        const int error = errno;
        if (reason) {
            *reason = lock.error() == QLockFile::LockFailedError ? QStringLiteral("another copy of Quillary held it too long")
                : error != 0 && error != EEXIST                  ? causeOf(error)
                                                                 : QStringLiteral("its lock file could not be made");
        }
        return false;
    }
    // Lowered however the step ends: a step that throws must not leave the
    // thread's later writes without their locks.
    ++lockDepth;
    const auto lower = qScopeGuard([] { --lockDepth; });
    step();
    return true;
}

bool ProfileStore::isLocked()
{
    return lockDepth > 0;
}

ProfileStore::Outcome ProfileStore::writeFileChanges(const QString &sectionName, const QList<Change> &changes)
{
    return changeStore([&](QJsonObject &profile) {
        const QJsonObject old = profile.value(sectionName).toObject();
        const QJsonObject entries = applyFileChanges(old, changes);
        if (old == entries && profile.contains(sectionName))
            return false;
        profile.insert(sectionName, entries);
        return true;
    });
}

QList<QPair<QString, QString>> ProfileStore::section(const QString &sectionName)
{
    QJsonObject entries;
    if (lockDepth > 0) {
        entries = readStore().profile.value(sectionName).toObject();
    } else {
        QMutexLocker locker(&storeMutex);
        entries = readStore().profile.value(sectionName).toObject();
    }
    QList<QPair<QString, QString>> result;
    result.reserve(entries.size());
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        if (it.value().isString())
            result.append({it.key(), it.value().toString()});
    }
    return result;
}

Platform::ProfileCheck ProfileStore::check()
{
    Platform::ProfileCheck check;
    {
        QMutexLocker locker(&storeMutex);
        const StoreRead store = readStore();
        if (store.state == StoreRead::Missing || store.state == StoreRead::Read)
            return check;
    }
    // As a writer would: another program may be setting it aside too.
    const bool had = locked([&] {
        QJsonObject profile;
        readForChange(&profile, &check);
    });
    if (!had) {
        check.outcome = Platform::ProfileCheck::NotSetAside;
        check.reason = QStringLiteral("its lock could not be had");
    }
    return check;
}

} // namespace Quillary
