#include "app/collection/filesteps.h"

#include "app/platform/platform.h"
#include "app/platform/profilestore.h"
#include "app/platform/writeall.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace Quillary::FileSteps {

namespace {

QMutex seamMutex;
std::shared_ptr<Seam> seamFunction;

FileId idOf(const struct stat &info)
{
    return {info.st_dev, info.st_ino, true, qint64(info.st_size),
            qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

} // namespace

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

FileId identify(const QString &path)
{
    struct stat info;
    if (::lstat(encoded(path).constData(), &info) != 0)
        return FileId();
    return idOf(info);
}

FileId identifyTarget(const QString &path)
{
    struct stat info;
    if (::stat(encoded(path).constData(), &info) != 0)
        return FileId();
    return idOf(info);
}

FileId identifyOpen(int fd)
{
    struct stat info;
    if (::fstat(fd, &info) != 0)
        return FileId();
    return idOf(info);
}

namespace {

// Whether a failed link of the file at name says that its file system takes
// no hard links at all. EPERM says so only where the caller owns the file (or
// is root): elsewhere the kernel's guard of others' files answers it too. A
// folder without room or without write permission, a quota, a read-only
// mount or a file at its link limit say nothing of the kind.
bool linksRefusedAt(int error, const QByteArray &name)
{
    if (error == EOPNOTSUPP || error == ENOSYS || error == EXDEV)
        return true;
    if (error != EPERM)
        return false;
    struct stat info;
    return ::lstat(name.constData(), &info) == 0 && (::geteuid() == 0 || info.st_uid == ::geteuid());
}

} // namespace

bool numbersEachPath(const QString &path)
{
    const QByteArray name = encoded(path);
    const QByteArray probe = encoded(temporaryBeside(path));
    if (::link(name.constData(), probe.constData()) != 0) {
        // Nothing tells without a second name: a FUSE file system that takes
        // no hard links is taken to, as most of them do. A link that failed
        // for another reason tells nothing, and the answer is the safe one:
        // a file that only the number tells apart is another.
        const int error = errno;
        struct statfs info;
        return linksRefusedAt(error, name) && ::statfs(name.constData(), &info) == 0 && info.f_type == FUSE_SUPER_MAGIC;
    }
    struct stat first;
    struct stat second;
    const bool numbered = ::lstat(name.constData(), &first) == 0 && ::lstat(probe.constData(), &second) == 0
        && first.st_dev == second.st_dev && first.st_ino != second.st_ino;
    ::unlink(probe.constData());
    return numbered;
}

bool isStill(const QString &path, const FileId &id, const QString &witness)
{
    const FileId now = identify(path);
    if (now == id)
        return true;
    if (!now.valid || !id.valid || now.device != id.device || now.size != id.size || now.modified != id.modified)
        return false;
    // Only the number differs.
    return witness.isEmpty() ? numbersEachPath(path) : sameContents(path, witness);
}

bool isRegularFile(const QString &path)
{
    struct stat info;
    return ::stat(encoded(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

bool sameFile(const QString &a, const QString &b)
{
    struct stat sa;
    struct stat sb;
    if (::stat(encoded(a).constData(), &sa) != 0 || ::stat(encoded(b).constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

QString temporaryBeside(const QString &target, const char *suffix)
{
    static std::atomic<bool> lockFailureSaid{false};
    QString tag;
    if (Platform::holdRunLock())
        tag = Platform::runTag() + QLatin1Char('-');
    else if (!lockFailureSaid.exchange(true))
        qDebug().noquote() << "Error taking the run lock" << QStringLiteral("\"%1\"").arg(Platform::runLockPath(Platform::runTag()));
    return QStringLiteral("%1/.quillary-%2%3%4")
        .arg(QFileInfo(target).absolutePath(), tag)
        .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'))
        .arg(QLatin1String(suffix));
}

bool isTemporaryName(const char *name, QByteArray *tag, const char *suffix)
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

qint64 ageMs(const struct stat &info, const struct timespec &now)
{
    return qint64(now.tv_sec - info.st_ctim.tv_sec) * 1000 + (now.tv_nsec - info.st_ctim.tv_nsec) / 1000000;
}

int openRegular(const QString &path)
{
    // O_NONBLOCK: a FIFO in the file's place is not waited on.
    const int fd = ::open(encoded(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat info;
    const bool statted = ::fstat(fd, &info) == 0;
    if (!statted || !S_ISREG(info.st_mode)) {
        const int error = statted ? EINVAL : errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

int copyInto(int from, const QString &path)
{
    struct stat source;
    if (::fstat(from, &source) != 0)
        return errno;
    const QByteArray name = encoded(path);
    const int out = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0)
        return errno;
    static const ssize_t blockSize = 256 * 1024;
    // One block per thread for all its copies: a block this large is mapped
    // and unmapped on its own, and each unmapping interrupts every core that
    // runs one of the program's threads.
    thread_local QByteArray block(blockSize, Qt::Uninitialized);
    int error = 0;
    off_t offset = 0;
    bool first = true;
    for (;;) {
        const ssize_t got = ::pread(from, block.data(), size_t(blockSize), offset);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        if (got == 0)
            break;
        if (!writeAll(out, block.constData(), got)) {
            error = errno;
            break;
        }
        offset += got;
        if (first) {
            first = false;
            atSeam("copy:writing", path);
        }
    }
    // A copy cut short (the file shrank while it was read) is no copy.
    if (error == 0 && offset != source.st_size)
        error = EIO;
    // On the disk before it is renamed into place: after a power cut a name
    // never stands for an empty or partial copy. The permissions are the
    // source's, as a copy's are; a file system without them refuses, which
    // fails nothing.
    if (error == 0) {
        ::fchmod(out, source.st_mode & 07777);
        if (::fdatasync(out) != 0)
            error = errno;
    }
    if (::close(out) != 0 && error == 0)
        error = errno;
    if (error != 0)
        ::unlink(name.constData());
    return error;
}

QString copyBeside(int from, const QString &target, int *error)
{
    const QString temporary = temporaryBeside(target);
    *error = copyInto(from, temporary);
    return *error == 0 ? temporary : QString();
}

int makeFolder(const QString &path)
{
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    struct stat info;
    if (::stat(encoded(clean).constData(), &info) == 0)
        return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    // Each folder from the top: one that another thread made meanwhile is as good.
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString made;
    for (const QString &part : parts) {
        made += QLatin1Char('/') + part;
        const QByteArray name = encoded(made);
        if (::mkdir(name.constData(), 0777) == 0)
            continue;
        const int error = errno;
        if (::stat(name.constData(), &info) == 0) {
            if (S_ISDIR(info.st_mode))
                continue;
            return ENOTDIR;
        }
        return error;
    }
    return 0;
}

int renameOver(const QString &from, const QString &to)
{
    return std::rename(encoded(from).constData(), encoded(to).constData()) == 0 ? 0 : errno;
}

bool refusesFlags(int error)
{
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

namespace {

// A file system that takes no hard links answers so.
bool refusesLinks(int error)
{
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EMLINK || error == EXDEV;
}

} // namespace

int renameNoReplace(const QString &from, const QString &to)
{
    const QByteArray source = encoded(from);
    const QByteArray target = encoded(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (!refusesFlags(errno))
        return errno;
    // A second name never replaces a file either; the first one is this
    // run's own, which nobody else renames.
    if (::link(source.constData(), target.constData()) == 0) {
        ::unlink(source.constData());
        return 0;
    }
    if (!refusesLinks(errno))
        return errno;
    // The caller holds the store's lock, under which alone a copy of the
    // program renames into a font's name here.
    Q_ASSERT(ProfileStore::isLocked());
    struct stat info;
    if (::lstat(target.constData(), &info) == 0)
        return EEXIST;
    if (errno != ENOENT)
        return errno;
    return std::rename(source.constData(), target.constData()) == 0 ? 0 : errno;
}

int exchange(const QString &a, const QString &b)
{
    if (::renameat2(AT_FDCWD, encoded(a).constData(), AT_FDCWD, encoded(b).constData(), RENAME_EXCHANGE) == 0)
        return 0;
    return refusesFlags(errno) ? EINVAL : errno;
}

bool renameToKeptName(const QString &from, const QString &target, QString *name)
{
    const QFileInfo info(target);
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    for (int n = 1; n < 100; ++n) {
        const QString kept = QStringLiteral("%1/%2 (kept by Quillary%3)%4")
                                 .arg(info.absolutePath(), info.completeBaseName(),
                                      n == 1 ? QString() : QStringLiteral(" %1").arg(n), suffix);
        const int error = renameNoReplace(from, kept);
        if (error == 0) {
            *name = kept;
            return true;
        }
        if (error != EEXIST)
            return false;
    }
    return false;
}

int syncFolder(const QString &folder)
{
    return Platform::syncFolder(folder) ? 0 : errno;
}

bool sameContents(const QString &a, const QString &b)
{
    const int one = openRegular(a);
    if (one < 0)
        return false;
    const int two = openRegular(b);
    if (two < 0) {
        ::close(one);
        return false;
    }
    struct stat first;
    struct stat second;
    bool same = ::fstat(one, &first) == 0 && ::fstat(two, &second) == 0 && first.st_size == second.st_size;
    static const ssize_t blockSize = 64 * 1024;
    QByteArray left(blockSize, Qt::Uninitialized);
    QByteArray right(blockSize, Qt::Uninitialized);
    for (off_t offset = 0; same && offset < first.st_size;) {
        const ssize_t got = ::pread(one, left.data(), size_t(blockSize), offset);
        if (got <= 0 || ::pread(two, right.data(), size_t(got), offset) != got
            || std::memcmp(left.constData(), right.constData(), size_t(got)) != 0)
            same = false;
        offset += got;
    }
    ::close(one);
    ::close(two);
    return same;
}

bool holdsExactly(int fd, const QByteArray &bytes)
{
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != bytes.size())
        return false;
    char block[64 * 1024];
    for (qsizetype at = 0; at < bytes.size();) {
        const ssize_t got = ::pread(fd, block, sizeof block, off_t(at));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || got > bytes.size() - at || std::memcmp(block, bytes.constData() + at, size_t(got)) != 0)
            return false;
        at += got;
    }
    return true;
}

void setSeam(Seam seam)
{
    QMutexLocker locker(&seamMutex);
    seamFunction = seam ? std::make_shared<Seam>(std::move(seam)) : nullptr;
}

void atSeam(const char *point, const QString &path)
{
    std::shared_ptr<Seam> seam;
    {
        QMutexLocker locker(&seamMutex);
        seam = seamFunction;
    }
    if (seam)
        (*seam)(point, path);
}

} // namespace Quillary::FileSteps
