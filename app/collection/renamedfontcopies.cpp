#include "app/collection/renamedfontcopies.h"

#include "app/collection/filesteps.h"
#include "app/platform/systemcause.h"
#include "app/platform/writeall.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fontconfig.h>
// After fontconfig.h, which it builds on.
#include <fontconfig/fcfreetype.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Quillary {

namespace {

QString tagOf(const QByteArray &fontData)
{
    return QStringLiteral("Q")
           + QString::fromLatin1(QCryptographicHash::hash(fontData, QCryptographicHash::Sha256).toHex().left(10)).toUpper();
}

// A temporary copy older than this was left by a run killed before it put
// the copy in place: a running copy renames its own within moments.
const qint64 staleSeconds = 60 * 60;
// A whole copy that no running copy used for this long goes: each use of it
// marks it used, at most once a day.
const qint64 unusedSeconds = 30 * 24 * 60 * 60;
const qint64 markedUsedSeconds = 24 * 60 * 60;

// True for the name of a temporary copy: hidden ".<hash>.<suffix>.XXXXXX.part",
// or "<hash>.<suffix>.XXXXXX" as earlier versions named it.
bool temporaryName(const QString &name)
{
    static const QRegularExpression temporary(QStringLiteral(
        "^(?:\\.[0-9a-f]{64}\\.[^./]+\\.[A-Za-z0-9]{6}\\.part|[0-9a-f]{64}\\.[^./]+\\.[A-Za-z0-9]{6})$"));
    return temporary.match(name).hasMatch();
}

// True for the name of a whole copy: "<hash>.<suffix>".
bool copyName(const QString &name)
{
    static const QRegularExpression copy(QStringLiteral("^[0-9a-f]{64}\\.[^./]+$"));
    return copy.match(name).hasMatch();
}

// Removes the temporary copies in the folder that killed runs left, and the
// copies that no running copy used for a month. Another running copy may be
// writing a temporary, or using a copy, now: only stale ones go, and only
// regular files (never what a link leads to).
void removeStale(const QString &where)
{
    DIR *dir = ::opendir(QFile::encodeName(where).constData());
    if (!dir)
        return;
    const int dirFd = ::dirfd(dir);
    const time_t now = ::time(nullptr);
    while (const dirent *entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        const bool temporary = temporaryName(name);
        if (!temporary && !copyName(name))
            continue;
        struct stat info;
        if (::fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
            continue;
        if (qint64(now) - qint64(info.st_mtime) > (temporary ? staleSeconds : unusedSeconds))
            ::unlinkat(dirFd, entry->d_name, 0);
    }
    ::closedir(dir);
}

// Each cache folder is looked through once in a process, before its first
// copy is used or written there.
void sweepOnce(const QString &where)
{
    static QMutex mutex;
    static QSet<QString> swept;
    {
        QMutexLocker locker(&mutex);
        if (swept.contains(where))
            return;
        swept.insert(where);
    }
    removeStale(where);
}

// Marks a copy used now, where it was last marked more than a day ago, so
// that no running copy takes it for unused. Only a regular file there is
// ever marked, never what a link leads to.
void markUsed(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct stat info;
    if (::lstat(encoded.constData(), &info) == 0 && S_ISREG(info.st_mode)
        && qint64(::time(nullptr)) - qint64(info.st_mtime) > markedUsedSeconds)
        ::utimensat(AT_FDCWD, encoded.constData(), nullptr, AT_SYMLINK_NOFOLLOW);
}

} // namespace

QString RenamedFontCopies::folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
           + QStringLiteral("/quillary/renamed-fonts");
}

QString RenamedFontCopies::familyFor(const QString &family, const QByteArray &fontData)
{
    return family + QLatin1Char(' ') + tagOf(fontData);
}

QString RenamedFontCopies::asciiFamilyFor(const QString &family, const QByteArray &fontData)
{
    QString ascii;
    for (QChar c : family) {
        if (c.unicode() < 0x80)
            ascii += c;
    }
    ascii = ascii.simplified();
    if (ascii.isEmpty())
        ascii = QStringLiteral("Font");
    return ascii + QLatin1Char(' ') + tagOf(fontData);
}

QString RenamedFontCopies::keep(const QByteArray &copy, const QString &suffix, QString *error)
{
    const QString where = folder();
    // Relative would be the working directory: no cache folder is known.
    if (!QDir::isAbsolutePath(where) || !QDir().mkpath(where)) {
        *error = withCause(QStringLiteral("the cache folder could not be made"), errno);
        return QString();
    }
    const QString name = QString::fromLatin1(QCryptographicHash::hash(copy, QCryptographicHash::Sha256).toHex())
                         + QLatin1Char('.') + suffix;
    const QString path = where + QLatin1Char('/') + name;
    sweepOnce(where);
    // Another run (or another running copy) wrote it: used only as it must
    // be. Marked first, so that a sweep that did not see it used yet is the
    // only one that can take it (the font is then added as it is).
    markUsed(path);
    // Only a regular file of its own: Qt reads the copy by its name, which
    // must hold these bytes itself.
    if (FileSteps::holdsExactly(path, copy, false))
        return path;
    // Written whole under a name of its own, then put in place at once: the
    // copy's name never leads to a part of it.
    QByteArray temporary = QFile::encodeName(where + QStringLiteral("/.") + name) + ".XXXXXX.part";
    const int fd = ::mkostemps(temporary.data(), 5, O_CLOEXEC);
    if (fd < 0) {
        *error = withCause(QStringLiteral("the copy could not be written"), errno);
        return QString();
    }
    int failure = 0;
    if (!writeAll(fd, copy.constData(), copy.size()) || ::fchmod(fd, 0644) != 0 || ::fdatasync(fd) != 0)
        failure = errno;
    ::close(fd);
    if (failure == 0 && ::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0)
        failure = errno;
    if (failure != 0) {
        ::unlink(temporary.constData());
        *error = withCause(QStringLiteral("the copy could not be written"), failure);
        return QString();
    }
    return path;
}

QString RenamedFontCopies::firstFamilyOf(const QByteArray &fontData)
{
    return firstFamiliesOf(fontData, 1).value(0);
}

QStringList RenamedFontCopies::firstFamiliesOf(const QByteArray &fontData, int atMost)
{
    // From the bytes already read: the file itself may have changed since.
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return {};
    QStringList families;
    FT_Long faces = 1;
    for (FT_Long index = 0; index < faces && (atMost < 0 || index < atMost); ++index) {
        QString family;
        FT_Face face = nullptr;
        if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte *>(fontData.constData()),
                               FT_Long(fontData.size()), index, &face)
            == 0) {
            // As many as a collection's header may list (SfntFamilyNames).
            faces = std::min<FT_Long>(face->num_faces, 4096);
            FcPattern *pattern = FcFreeTypeQueryFace(face, reinterpret_cast<const FcChar8 *>(""), 0, nullptr);
            FcChar8 *value = nullptr;
            if (pattern && FcPatternGetString(pattern, FC_FAMILY, 0, &value) == FcResultMatch && value)
                family = QString::fromUtf8(reinterpret_cast<const char *>(value));
            if (pattern)
                FcPatternDestroy(pattern);
            FT_Done_Face(face);
        }
        families << family;
    }
    FT_Done_FreeType(library);
    return families;
}

} // namespace Quillary
