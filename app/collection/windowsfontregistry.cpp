#include "app/collection/windowsfontregistry.h"

#include "app/collection/fontfileoperations.h"
#include "app/platform/platform.h"

#include <QDir>
#include <QFileInfo>

#include <mutex>

namespace Quillary {

std::shared_mutex WindowsFontRegistry::lock;
QMap<QString, QString> WindowsFontRegistry::valuesByEntry;
QMap<QString, QString> WindowsFontRegistry::pathsByEntry;
QMap<QString, QString> WindowsFontRegistry::pathsByFileName;
QSet<QString> WindowsFontRegistry::fileNamesInFontFolders;

void WindowsFontRegistry::broadcastFontChange()
{
    Platform::refreshFontCache();
}

QStringList WindowsFontRegistry::registeredFileNames()
{
    std::shared_lock<std::shared_mutex> locker(lock);
    return pathsByFileName.keys();
}

bool WindowsFontRegistry::isFileRegistered(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    std::shared_lock<std::shared_mutex> locker(lock);
    return pathsByFileName.contains(name);
}

bool WindowsFontRegistry::isFileInFontFolder(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    std::shared_lock<std::shared_mutex> locker(lock);
    return fileNamesInFontFolders.contains(name);
}

QStringList WindowsFontRegistry::registryValues()
{
    std::shared_lock<std::shared_mutex> locker(lock);
    return valuesByEntry.values();
}

QStringList WindowsFontRegistry::installedFontPaths()
{
    std::shared_lock<std::shared_mutex> locker(lock);
    return pathsByEntry.values();
}

QString WindowsFontRegistry::entryNameFor(const QString &path)
{
    std::shared_lock<std::shared_mutex> locker(lock);
    for (auto it = pathsByEntry.constBegin(); it != pathsByEntry.constEnd(); ++it) {
        if (it.value() == path)
            return it.key();
    }
    return QString();
}

void WindowsFontRegistry::clear()
{
    std::unique_lock<std::shared_mutex> locker(lock);
    valuesByEntry.clear();
    pathsByEntry.clear();
    pathsByFileName.clear();
    fileNamesInFontFolders.clear();
}

void WindowsFontRegistry::reload()
{
    // Built aside and swapped in: readers in pool threads see the old maps or
    // the new ones, never an empty or half-built state, and wait only for the
    // swap, never for the reading of the font list.
    QMap<QString, QString> values;
    QMap<QString, QString> paths;
    QMap<QString, QString> files;
    const auto entries = Platform::installedFontEntries();
    for (const auto &entry : entries) {
        const QString &name = entry.first;
        const QString &text = entry.second;
        const QString fileName = QFileInfo(text).fileName();
        if (QDir::isAbsolutePath(text)) {
            // A path to something that is no regular file (a FIFO) is never
            // offered for loading; a missing file is kept as it is.
            const QFileInfo file(text);
            if (file.exists() && !file.isFile())
                continue;
            values[name] = text;
            paths[name] = text;
            files[fileName] = text;
        } else {
            const QString found = installedFileFor(text);
            if (found.isEmpty())
                continue;
            values[name] = text;
            paths[name] = found;
            files[fileName] = found;
        }
    }
    QSet<QString> inFolders = installedFileNames();
    std::unique_lock<std::shared_mutex> locker(lock);
    valuesByEntry.swap(values);
    pathsByEntry.swap(paths);
    pathsByFileName.swap(files);
    fileNamesInFontFolders.swap(inFolders);
}

} // namespace Quillary
