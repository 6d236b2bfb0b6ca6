#include "app/collection/windowsfontregistry.h"

#include "app/collection/installedfonts.h"
#include "app/platform/fontfolderlisting.h"
#include "app/platform/platform.h"
#include "core/taskpool.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace Quillary {

namespace {

// An entry of the installed-fonts list that the registry keeps, with its file.
struct Kept
{
    const QPair<QString, QString> *entry;
    QString path;
    QString fileName;
};

// The map of key -> value of the kept entries, as inserting them in turn would
// make it (a later entry of one key wins), built in one pass over the entries
// sorted by key: each goes in at the end, with no search down the map.
template<typename Key, typename Value>
QMap<QString, QString> mapOf(const std::vector<Kept> &kept, Key key, Value value)
{
    std::vector<const Kept *> order;
    order.reserve(kept.size());
    for (const Kept &entry : kept)
        order.push_back(&entry);
    std::stable_sort(order.begin(), order.end(), [&key](const Kept *a, const Kept *b) { return key(*a) < key(*b); });
    std::map<QString, QString> map;
    for (const Kept *entry : order)
        map.insert_or_assign(map.end(), key(*entry), value(*entry));
    return QMap<QString, QString>(std::move(map));
}

// See setReadEndHook().
QMutex readEndHookLock;
std::function<void()> readEndHook;

} // namespace

std::shared_mutex WindowsFontRegistry::lock;
QMap<QString, QString> WindowsFontRegistry::valuesByEntry;
QMap<QString, QString> WindowsFontRegistry::pathsByEntry;
QMap<QString, QString> WindowsFontRegistry::pathsByFileName;
QSet<QString> WindowsFontRegistry::fileNamesInFontFolders;
QHash<QString, QString> WindowsFontRegistry::entriesByPath;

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
    return entriesByPath.value(path);
}

void WindowsFontRegistry::clear()
{
    std::unique_lock<std::shared_mutex> locker(lock);
    valuesByEntry.clear();
    pathsByEntry.clear();
    pathsByFileName.clear();
    fileNamesInFontFolders.clear();
    entriesByPath.clear();
}

void WindowsFontRegistry::reload()
{
    take(read());
}

std::shared_ptr<const WindowsFontRegistry::Contents> WindowsFontRegistry::read()
{
    // Built aside and swapped in by take(): readers in pool threads see the
    // old maps or the new ones, never an empty or half-built state, and wait
    // only for the swap, never for the reading of the font list.
    int fromStore = 0;
    const auto entries = Platform::installedFontEntries(&fromStore);
    // The store's bare file names are found in one listing of each font
    // folder, not by a look-up of each.
    FontFolderListing listing;
    std::vector<Kept> kept;
    kept.reserve(size_t(entries.size()));
    for (int i = 0; i < entries.size(); ++i) {
        const QString &text = entries.at(i).second;
        if (i >= fromStore) {
            // A font file fontconfig read: an absolute path, and a regular
            // file when it was read. Its cache says so; the file is not looked at.
            kept.push_back({&entries.at(i), text, text.mid(text.lastIndexOf(QLatin1Char('/')) + 1)});
            continue;
        }
        const QString fileName = QFileInfo(text).fileName();
        if (QDir::isAbsolutePath(text)) {
            // A path to something that is no regular file (a FIFO) is never
            // offered for loading; a missing file is kept as it is.
            const QFileInfo file(text);
            if (file.exists() && !file.isFile())
                continue;
            kept.push_back({&entries.at(i), text, fileName});
        } else {
            // As installedFileFor(text) finds it.
            const QString found = listing.fileIn(systemFontPaths(), fileName);
            if (found.isEmpty())
                continue;
            kept.push_back({&entries.at(i), found, fileName});
        }
    }
    auto contents = std::make_shared<Contents>();
    const auto name = [](const Kept &entry) -> const QString & { return entry.entry->first; };
    contents->valuesByEntry = mapOf(kept, name, [](const Kept &entry) -> const QString & { return entry.entry->second; });
    contents->pathsByEntry = mapOf(kept, name, [](const Kept &entry) -> const QString & { return entry.path; });
    contents->pathsByFileName = mapOf(kept, [](const Kept &entry) -> const QString & { return entry.fileName; },
                                      [](const Kept &entry) -> const QString & { return entry.path; });
    // The first entry of each file, in the order of the entries' names.
    const QMap<QString, QString> &paths = contents->pathsByEntry;
    contents->entriesByPath.reserve(paths.size());
    for (auto it = paths.constBegin(); it != paths.constEnd(); ++it) {
        if (!contents->entriesByPath.contains(it.value()))
            contents->entriesByPath.insert(it.value(), it.key());
    }
    contents->fileNamesInFontFolders = installedFileNames();
    std::function<void()> hook;
    {
        QMutexLocker locker(&readEndHookLock);
        hook = readEndHook;
    }
    if (hook)
        hook();
    return contents;
}

void WindowsFontRegistry::take(const std::shared_ptr<const Contents> &contents)
{
    // The maps taken out are freed after the lock is released (where no
    // other reading still shares them), so readers wait only for the swap.
    auto old = std::make_shared<Contents>();
    std::unique_lock<std::shared_mutex> locker(lock);
    old->valuesByEntry = std::exchange(valuesByEntry, contents->valuesByEntry);
    old->pathsByEntry = std::exchange(pathsByEntry, contents->pathsByEntry);
    old->pathsByFileName = std::exchange(pathsByFileName, contents->pathsByFileName);
    old->fileNamesInFontFolders = std::exchange(fileNamesInFontFolders, contents->fileNamesInFontFolders);
    old->entriesByPath = std::exchange(entriesByPath, contents->entriesByPath);
    locker.unlock();
    release(std::move(old));
}

void WindowsFontRegistry::release(std::shared_ptr<const Contents> contents)
{
    // Tens of thousands of strings take the window's thread a while to free,
    // much longer where a pool thread that allocated them allocates meanwhile
    // (a read of the list): each free waits for that thread's heap.
    if (contents.use_count() == 1)
        Zeta::TaskPool::instance()->start([contents = std::move(contents)]() mutable { contents.reset(); });
}

void WindowsFontRegistry::setReadEndHook(std::function<void()> hook)
{
    QMutexLocker locker(&readEndHookLock);
    readEndHook = std::move(hook);
}

} // namespace Quillary
