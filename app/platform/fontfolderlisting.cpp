#include "app/platform/fontfolderlisting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <dirent.h>

namespace Quillary {

namespace {

QString pathIn(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

} // namespace

const FontFolderListing::Folder &FontFolderListing::folder(const QString &path)
{
    auto found = m_folders.find(path);
    if (found != m_folders.end())
        return *found;
    Folder &listing = m_folders[path];
    DIR *dir = ::opendir(QFile::encodeName(path).constData());
    if (!dir) {
        // A folder that is not there holds nothing, as a look-up of each of
        // its files would find.
        listing.listed = errno == ENOENT || errno == ENOTDIR;
        return listing;
    }
    listing.canonical = QFileInfo(path).canonicalFilePath();
    while (const dirent *entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        // A name that the local encoding cannot carry might stand for another
        // file's: such a file is looked at by itself.
        const bool exact = QFile::encodeName(name) == entry->d_name;
        listing.types.insert(name, exact ? entry->d_type : static_cast<unsigned char>(DT_UNKNOWN));
    }
    ::closedir(dir);
    listing.listed = !listing.canonical.isEmpty();
    return listing;
}

QString FontFolderListing::fileIn(const QStringList &folders, const QString &name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return QString();
    for (qsizetype i = 0; i < folders.size(); ++i) {
        const QString &path = folders.at(i);
        if (folders.indexOf(path) < i)
            continue;
        const Folder &listing = folder(path);
        const QString candidate = pathIn(path, name);
        if (!listing.listed) {
            if (QFileInfo(candidate).isFile())
                return candidate;
            continue;
        }
        const auto type = listing.types.constFind(name);
        if (type == listing.types.cend())
            continue;
        if (*type == DT_REG || ((*type == DT_LNK || *type == DT_UNKNOWN) && QFileInfo(candidate).isFile()))
            return candidate;
    }
    return QString();
}

QString FontFolderListing::canonicalFilePath(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // Only a plain absolute path is split here; anything else (".." in it,
    // a relative path) is resolved as it is.
    if (slash < 0 || !path.startsWith(QLatin1Char('/')) || slash == path.size() - 1 || QDir::cleanPath(path) != path)
        return QFileInfo(path).canonicalFilePath();
    const QString name = path.mid(slash + 1);
    const Folder &listing = folder(slash == 0 ? QStringLiteral("/") : path.left(slash));
    if (!listing.listed)
        return QFileInfo(path).canonicalFilePath();
    const auto type = listing.types.constFind(name);
    if (type == listing.types.cend())
        return QString();
    // A link is followed; any other entry is where the listing found it.
    if (*type == DT_LNK || *type == DT_UNKNOWN)
        return QFileInfo(path).canonicalFilePath();
    return pathIn(listing.canonical, name);
}

} // namespace Quillary
