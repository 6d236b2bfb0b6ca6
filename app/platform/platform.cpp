#include "app/platform/platform.h"

#include "app/platform/fontfolderlisting.h"
#include "app/platform/fontregistrations.h"
#include "app/platform/profilestore.h"
#include "app/platform/runlock.h"
#include "app/platform/writeall.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QStandardPaths>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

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
#include <sys/stat.h>
#include <unistd.h>

namespace Quillary {

namespace {

// One font cache refresh at a time.
QMutex refreshMutex;
std::atomic<bool> fontsChanged{false};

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

// FreeType for the calling thread: a library's faces may only be opened and
// closed by one thread at a time.
FT_Library threadFreeType()
{
    struct Library
    {
        FT_Library library = nullptr;
        Library() { FT_Init_FreeType(&library); }
        ~Library()
        {
            if (library)
                FT_Done_FreeType(library);
        }
    };
    thread_local Library freeType;
    return freeType.library;
}

// Reads a font file for FreeType through pread: FreeType would map the file,
// and unmapping it interrupts every core that runs a thread of the program.
unsigned long readFontAt(FT_Stream stream, unsigned long offset, unsigned char *buffer, unsigned long count)
{
    // A count of 0 asks whether the offset can be sought: 0 when it can.
    if (count == 0)
        return offset > stream->size ? 1 : 0;
    return (unsigned long)readAllAt(int(stream->descriptor.value), buffer, count, offset);
}

void closeFontStream(FT_Stream)
{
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

int Platform::fontFaceCount(const QString &path)
{
    const QByteArray file = QFile::encodeName(path);
    FT_Library library = threadFreeType();
    if (file.isEmpty() || !library)
        return 0;
    // Only a regular file is read (O_NONBLOCK: a FIFO is not waited on).
    const int fd = ::open(file.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat info;
    int faces = 0;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        // The first face opened as fontconfig opens it, without the reading of
        // every letter that fontconfig's cache refresh does for the file
        // anyway; the file's number of faces with it.
        FT_StreamRec stream{};
        stream.size = (unsigned long)info.st_size;
        stream.descriptor.value = fd;
        stream.read = readFontAt;
        stream.close = closeFontStream;
        FT_Open_Args arguments{};
        arguments.flags = FT_OPEN_STREAM;
        arguments.stream = &stream;
        FT_Face face = nullptr;
        if (FT_Open_Face(library, &arguments, 0, &face) == 0) {
            faces = qMax(int(face->num_faces), 1);
            FT_Done_Face(face);
        }
    }
    ::close(fd);
    return faces;
}

void Platform::addCheckedFontResource(const QString &path)
{
    FontRegistrations::add(QFileInfo(path).absoluteFilePath());
}

int Platform::addFontResource(const QString &path)
{
    const int count = fontFaceCount(path);
    if (count > 0)
        addCheckedFontResource(path);
    return count;
}

bool Platform::removeFontResource(const QString &path)
{
    return FontRegistrations::remove(QFileInfo(path).absoluteFilePath());
}

bool Platform::syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Some file systems cannot flush a folder (EINVAL): their renames are as
    // safe as they can be made.
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
    // errno tells the caller why it failed.
    const int error = errno;
    ::close(fd);
    errno = ok ? 0 : error;
    return ok;
}

QString Platform::appDataFolder()
{
    // Named here rather than taken from the application name, which is the
    // executable's file name and differs in tests and renamed copies.
    return dataHome() + QStringLiteral("/quillary");
}

QString Platform::runTag()
{
    return RunLock::tag();
}

QString Platform::runLockFolder()
{
    return RunLock::folder();
}

QString Platform::runLockPath(const QString &tag)
{
    return RunLock::path(tag);
}

bool Platform::holdRunLock()
{
    return RunLock::hold();
}

int Platform::removeEndedRunLocks()
{
    return RunLock::removeEnded();
}

QString Platform::profileStorePath()
{
    return ProfileStore::path();
}

Platform::ProfileCheck Platform::checkProfileStore()
{
    return ProfileStore::check();
}

QList<QPair<QString, QString>> Platform::profileSection(const QString &section)
{
    return ProfileStore::section(section);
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
        return ProfileStore::storedFile(value, folders);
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

void Platform::stopFontconfigRescans()
{
    // The current configuration is read here if nothing has read it yet.
    FcConfigSetRescanInterval(nullptr, 0);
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