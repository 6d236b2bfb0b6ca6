#include "app/collection/windowsfontregistry.h"

#include "app/collection/fontfileoperations.h"
#include "app/platform/platform.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <map>
#include <mutex>

namespace Quillary {

namespace {

using Pairs = QList<QPair<QString, QString>>;

// The map of the pairs, as inserting them in turn would make it (a later pair
// of one key wins), built in one pass over the pairs sorted by key: each goes
// in at the end, with no search down the map.
QMap<QString, QString> mapOf(Pairs pairs)
{
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::map<QString, QString> map;
    for (auto &pair : pairs)
        map.insert_or_assign(map.end(), std::move(pair.first), std::move(pair.second));
    return QMap<QString, QString>(std::move(map));
}

} // namespace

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
    Pairs values;
    Pairs paths;
    Pairs files;
    int fromStore = 0;
    const auto entries = Platform::installedFontEntries(&fromStore);
    values.reserve(entries.size());
    paths.reserve(entries.size());
    files.reserve(entries.size());
    for (int i = 0; i < entries.size(); ++i) {
        const QString &name = entries.at(i).first;
        const QString &text = entries.at(i).second;
        if (i >= fromStore) {
            // A font file fontconfig read: an absolute path, and a regular
            // file when it was read. Its cache says so; the file is not looked at.
            values.append({name, text});
            paths.append({name, text});
            files.append({text.mid(text.lastIndexOf(QLatin1Char('/')) + 1), text});
            continue;
        }
        const QString fileName = QFileInfo(text).fileName();
        if (QDir::isAbsolutePath(text)) {
            // A path to something that is no regular file (a FIFO) is never
            // offered for loading; a missing file is kept as it is.
            const QFileInfo file(text);
            if (file.exists() && !file.isFile())
                continue;
            values.append({name, text});
            paths.append({name, text});
            files.append({fileName, text});
        } else {
            const QString found = installedFileFor(text);
            if (found.isEmpty())
                continue;
            values.append({name, text});
            paths.append({name, found});
            files.append({fileName, found});
        }
    }
    QMap<QString, QString> valuesMap = mapOf(std::move(values));
    QMap<QString, QString> pathsMap = mapOf(std::move(paths));
    QMap<QString, QString> filesMap = mapOf(std::move(files));
    QSet<QString> inFolders = installedFileNames();
    std::unique_lock<std::shared_mutex> locker(lock);
    valuesByEntry.swap(valuesMap);
    pathsByEntry.swap(pathsMap);
    pathsByFileName.swap(filesMap);
    fileNamesInFontFolders.swap(inFolders);
}

} // namespace Quillary
