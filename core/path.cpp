/*
 * Path text helpers built on the platform separator: normalizing, joining, counting depth, listing
 * ancestors and common prefixes, and splitting a partly typed path into the existing folder it
 * starts from and a name prefix to match there. findMatchingPaths chains findLongestExistingPath
 * and getPathGlobber for that. join hands back native separators. Only ensurePath, the listing
 * helpers, copyFile and pathContainsFiles touch the file system.
 */
#include "core/path.h"

#include "core/app.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace Zeta {

namespace {

QString separator()
{
    return QString(QDir::separator());
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

QString Path::normalizePath(QString path)
{
    const QString sep = separator();
    // Repeated and trailing separators vanish: "/usr//share/" becomes "/usr/share"; a leading
    // separator is restored only when the given path began with one, and empty input gives an
    // empty result.
    const QStringList pieces = QDir::fromNativeSeparators(path).split(sep, Qt::SkipEmptyParts);
    QString result = pieces.join(sep);
    if (path.startsWith(sep))
        result.prepend(sep);
    return result;
}

QString Path::join(QString a, QString b)
{
    const QString sep = separator();
    const QString first = normalizePath(a);
    const QString second = normalizePath(b);
    // An absolute second part, or an empty first, wins: join("/a", "/b") is "/b". join("/", "b")
    // normalizes the first to "/", which already ends in the separator, giving "/b".
    if (second.startsWith(sep) || first.isEmpty())
        return second;
    return QDir::toNativeSeparators(first + (first.endsWith(sep) ? QString() : sep) + second);
}

void Path::ensurePath(QString path)
{
    const QFileInfo info(path);
    // Errors are thrown as pointers made with new. The order of checks matters: an existing
    // non-folder fails first, an existing readable folder returns, a missing one is created with
    // all its parents, and only an existing unreadable folder is left for the last throw.
    if (info.exists() && !info.isDir())
        throw new pathEnsureError(QStringLiteral("exists but is not a folder"), path);
    if (info.exists() && info.isReadable())
        return;
    if (!info.exists()) {
        // An empty path names no folder; do not let it stand for the current one.
        if (path.isEmpty() || !QDir().mkpath(info.absoluteFilePath()))
            throw new pathEnsureError(QStringLiteral("error creating path"), path);
        return;
    }
    throw new pathEnsureError(QStringLiteral("exists but is not readable"), path);
}

QString Path::rootPath(QString path)
{
    // An empty path stands for the program's own folder, which needs App::init to have run.
    if (path.isEmpty())
        path = QString::fromLocal8Bit(App::path().c_str());
    const QFileInfo info(path);
    // Qt 6 gives "." (not "") as the canonical folder of a missing path.
    if (info.canonicalFilePath().isEmpty())
        return QString();
    const QString canonical = info.canonicalPath();
    // Without drive letters every path lives under the one root.
    if (canonical.startsWith(QLatin1Char('/')))
        return QStringLiteral("/");
    return QStringLiteral("%1:").arg(canonical.at(0));
}

int Path::depth(QString path)
{
    const QString sep = separator();
    const QString native = QDir::toNativeSeparators(path);
    // Separators are counted, not folders, and a leading one is not counted: "/a/b" gives 1,
    // "a/b/c" gives 2, and "/a/b/" gives 2.
    int count = native.count(sep);
    if (native.startsWith(sep))
        --count;
    return count;
}

QString Path::userTempPath()
{
    return join(join(QDir::homePath(), QStringLiteral("Local Settings")), QStringLiteral("Temp"));
}

QString Path::firstPathElement(QString path)
{
    const QString sep = separator();
    const QString native = QDir::toNativeSeparators(path);
    // Examples: "/" gives "", "/usr/share" gives "/", "usr/share" gives "usr/", and "usr" gives
    // "".
    if (!native.isEmpty() && QDir(native).isRoot())
        return QString();
    if (native.startsWith(sep))
        return sep;
    const int index = native.indexOf(sep);
    if (index >= 0)
        return native.left(index) + sep;
    return QString();
}

QStringList Path::getFilesInDir(QString dir, bool recursive)
{
    const QDir folder(dir);
    QStringList result;
    // Symbolic links are skipped both as files and as folders; a folder's own files come first by
    // name, then each sub-folder's files in turn.
    const QStringList files = folder.entryList(QDir::Files | QDir::NoSymLinks, QDir::Name);
    for (const QString &name : files)
        result.append(join(dir, name));
    if (recursive) {
        const QStringList folders =
            folder.entryList(QDir::Dirs | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString &name : folders)
            result.append(getFilesInDir(join(dir, name), true));
    }
    return result;
}

QString Path::commonBasePath(QStringList paths)
{
    if (paths.isEmpty())
        return QString();
    if (paths.size() == 1)
        return QFileInfo(paths.first()).path();
    // The shared first element is stripped from every path of this copy of the list and the rest
    // recursed on. ["/a/b/x", "/a/b/y"] gives "/" then "a/" then "b/", and "x" has no element, so
    // the result is "/a/b/"; any mismatch ends the prefix there.
    const QString element = firstPathElement(paths.first());
    if (element.isEmpty())
        return QString();
    for (QString &path : paths) {
        if (firstPathElement(path) != element)
            return QString();
        path.remove(0, element.length());
    }
    return element + commonBasePath(paths);
}

QStringList Path::prependRoot(QString root, QStringList paths)
{
    QStringList result;
    result.reserve(paths.size());
    for (const QString &path : paths)
        result.append(join(root, path));
    return result;
}

QString Path::getLongestPathWithoutGlobbing(QString path)
{
    static const QRegularExpression wildcard(QStringLiteral("[*?]"));
    static const QRegularExpression folders(QStringLiteral("(([^/]*/)+)"));
    // A path without wildcards is returned whole; otherwise the greedy match keeps everything
    // before the last '/', so "/usr/share/fo*" gives "/usr/share" and "fo*" gives "".
    if (!path.contains(wildcard))
        return path;
    const QRegularExpressionMatch match = folders.match(path);
    QString result = match.hasMatch() ? match.captured(0) : QString();
    if (result.endsWith(separator()))
        result.chop(1);
    return result;
}

QString Path::findLongestExistingPath(QString path)
{
    const QString sep = separator();
    const QString native = QDir::toNativeSeparators(path);
    const bool absolute = native.startsWith(sep);
    const QStringList pieces = native.split(sep, Qt::SkipEmptyParts);
    QString result;
    // Pieces are taken while each holds no wildcard and extends the result to an existing folder.
    // If /usr exists but /usr/shar does not, "/usr/shar" gives "/usr"; an absolute path with no
    // existing piece gives "/", a relative one "".
    for (const QString &piece : pieces) {
        if (piece.contains(QLatin1Char('*')) || piece.contains(QLatin1Char('?')))
            break;
        // A relative (or drive-letter) path starts from its own first piece,
        // never from a folder of that name under the root.
        const QString candidate = result.isEmpty() && !absolute
            ? piece
            : QDir::toNativeSeparators(QStringLiteral("%1/%2").arg(result, piece));
        if (!QFileInfo(candidate).isDir())
            break;
        result = candidate;
    }
    if (result.isEmpty() && absolute)
        result = sep;
    return result;
}

QString Path::getPathGlobber(QString path)
{
    static const QRegularExpression cut(QStringLiteral("[/*?]"));
    const QString existing = findLongestExistingPath(path);
    QString rest = path.mid(existing.length());
    if (rest.startsWith(separator()))
        rest.remove(0, 1);
    // The rest is cut at the next separator or wildcard and given a trailing star: "/usr/sha"
    // gives "sha*", and "/usr/s*x/y" gives "s*".
    return QStringLiteral("%1*").arg(rest.section(cut, 0, 0));
}

QStringList Path::findMatchingPaths(QString path)
{
    const QString existing = findLongestExistingPath(path);
    if (existing.isEmpty())
        return QStringList();
    // Only folder names directly inside the existing part are returned, not full paths, sorted by
    // name.
    return QDir(existing).entryList(QStringList{getPathGlobber(path)}, QDir::Dirs | QDir::NoDotAndDotDot,
                                    QDir::Name);
}

QStringList Path::getAncestors(QString path)
{
    const QString sep = separator();
    const QString normalized = normalizePath(path);
    const QStringList pieces = normalized.split(sep, Qt::SkipEmptyParts);
    QStringList result;
    if (normalized.startsWith(sep))
        result.append(sep);
    for (const QString &piece : pieces)
        result.append(result.isEmpty() ? piece : join(result.last(), piece));
    return result;
}

QStringList Path::toLocalFiles(QList<QUrl> urls)
{
    QStringList result;
    result.reserve(urls.size());
    // A URL that is not a local file yields an empty string, so the list keeps one entry per URL.
    for (const QUrl &url : urls)
        result.append(url.toLocalFile());
    return result;
}

QList<QUrl> Path::fromLocalFiles(QStringList paths)
{
    QList<QUrl> result;
    result.reserve(paths.size());
    for (const QString &path : paths)
        result.append(QUrl::fromLocalFile(path));
    return result;
}

QList<QUrl> Path::getFilesFromPath(QString dir)
{
    QList<QUrl> result;
    // Unlike getFilesInDir this stays in the one folder and does not exclude symbolic links.
    const QStringList names = QDir(dir).entryList(QDir::Files);
    for (const QString &name : names)
        result.append(QUrl::fromLocalFile(join(dir, name)));
    return result;
}

bool copyFile(QString source, QString target)
{
    // A folder as target means a file of the source's name inside it; QFile::copy returns false
    // rather than overwrite an existing file.
    if (QFileInfo(target).isDir())
        target = Path::join(target, QFileInfo(source).fileName());
    qDebug().noquote() << "Copying file" << quoted(source) << "to" << quoted(target);
    return QFile::copy(source, target);
}

bool pathContainsFiles(QString path, QStringList patterns)
{
    // True when at least one file directly in the folder matches a pattern; sub-folders are not
    // searched.
    QDirIterator it(path, patterns, QDir::Files);
    return it.hasNext();
}

} // namespace Zeta
