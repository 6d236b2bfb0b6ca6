#include "app/collection/installedfonts.h"

#include "app/collection/truetypefullname.h"
#include "app/platform/platform.h"

#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <sys/stat.h>

namespace Quillary {

namespace {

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

} // namespace

const QStringList &systemFontPaths()
{
    static const QStringList paths = Platform::systemFontFolders();
    return paths;
}

QString fontEntryNameFor(const QString &path)
{
    return fontEntryNameFor(path, path);
}

QString fontEntryNameFor(const QString &file, const QString &named)
{
    QString name = readTrueTypeFullName(file);
    if (name.isEmpty())
        name = readTrueTypeWindowsFullName(file);
    if (name.isEmpty())
        name = QFileInfo(named).completeBaseName();
    return QStringLiteral("%1 (TrueType)").arg(name);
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

} // namespace Quillary
