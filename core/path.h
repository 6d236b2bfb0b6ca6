#pragma once

#include "core/pathensureerror.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace Zeta {

// Path-string helpers. "The separator" is the platform's native one.
class Path
{
public:
    Path() = delete;

    // b alone when it is absolute or a is empty, otherwise a, separator, b in
    // native form.
    static QString join(QString a, QString b);
    // Forward slashes, no empty pieces, one leading separator kept.
    static QString normalizePath(QString path);
    // Makes sure the folder exists and is readable, creating it with its
    // parents. Throws pathEnsureError* (the catcher deletes it).
    static void ensurePath(QString path);
    // The root of the drive that holds the path ("C:"; "/" where there are no
    // drive letters); "" when the path does not exist. An empty path stands
    // for the program's folder (App::path, which needs App::init).
    static QString rootPath(QString path);
    static int depth(QString path);
    static QString userTempPath();
    static QString firstPathElement(QString path);
    static QStringList getFilesInDir(QString dir, bool recursive);
    static QString commonBasePath(QStringList paths);
    static QStringList prependRoot(QString root, QStringList paths);
    static QString getLongestPathWithoutGlobbing(QString path);
    static QString findLongestExistingPath(QString path);
    static QString getPathGlobber(QString path);
    static QStringList findMatchingPaths(QString path);
    static QStringList getAncestors(QString path);
    static QStringList toLocalFiles(QList<QUrl> urls);
    static QList<QUrl> fromLocalFiles(QStringList paths);
    static QList<QUrl> getFilesFromPath(QString dir);
};

// Copies a file; a folder as target means the same file name in that folder.
// Never overwrites: false when the target exists or the copy fails.
bool copyFile(QString source, QString target);

// True when the folder itself holds a file matching one of the wildcard
// patterns (case-insensitive).
bool pathContainsFiles(QString path, QStringList patterns);

} // namespace Zeta
