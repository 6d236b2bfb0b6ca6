#pragma once

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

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

    static void clear();
    static void reload();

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
