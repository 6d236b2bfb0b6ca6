#pragma once

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <shared_mutex>

namespace Quillary {

// A cache of the installed-fonts list (entry name -> font file), rebuilt by
// reload(). Everything is static. Uninstall tasks read it from pool threads
// while the GUI thread may reload it, so every access holds a lock.
class WindowsFontRegistry
{
public:
    WindowsFontRegistry() {}

    // Tells the desktop that the installed fonts changed (brings the font
    // cache up to date). Runs in a pool thread once after an install or
    // uninstall run.
    static void broadcastFontChange();

    // File names of the registered font files, in order.
    static QStringList registeredFileNames();
    // True when the file name of path is registered (case-sensitive).
    static bool isFileRegistered(const QString &path);
    // True when a file of the same name lay in a system font folder at the
    // last reload (isFileInstalled without reading the folders again).
    static bool isFileInFontFolder(const QString &path);
    // The stored values, ordered by entry name.
    static QStringList registryValues();
    // The font files of the installed fonts, ordered by entry name.
    static QStringList installedFontPaths();
    // The first entry whose file is exactly path, or "".
    static QString entryNameFor(const QString &path);

    // The cache as one read of the installed-font list builds it, aside from
    // the cache itself, so that any thread can read while the window goes on.
    struct Contents
    {
        QMap<QString, QString> valuesByEntry;
        QMap<QString, QString> pathsByEntry;
        QMap<QString, QString> pathsByFileName;
        QSet<QString> fileNamesInFontFolders;
        QHash<QString, QString> entriesByPath;
    };

    static void clear();
    // read() then take(): the list is read in the calling thread.
    static void reload();
    // Reads the installed-font list (the store, the font folders and
    // fontconfig) without touching the cache; any thread.
    static std::shared_ptr<const Contents> read();
    // Makes the contents the cache. Cheap: the maps are shared, not copied.
    static void take(const std::shared_ptr<const Contents> &contents);
    // Lets contents go: where this was the last use, they are freed in the
    // pool, never on the calling thread.
    static void release(std::shared_ptr<const Contents> contents);
    // Called in the reading thread at the end of every read(), before it
    // returns: lets a test hold a read and watch who waits for it. None by default.
    static void setReadEndHook(std::function<void()> hook);

private:
    static std::shared_mutex lock;
    static QMap<QString, QString> valuesByEntry;
    static QMap<QString, QString> pathsByEntry;
    static QMap<QString, QString> pathsByFileName;
    // The names of the files in the system font folders, each folder read once.
    static QSet<QString> fileNamesInFontFolders;
    // The first entry of each file (entryNameFor without a look through all).
    static QHash<QString, QString> entriesByPath;
};

} // namespace Quillary
