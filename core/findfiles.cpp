/*
 * Walks folder trees depth first, one root after another, reporting each folder's matches through
 * pathsFound before descending into its sub-folders. Every constructor starts from init's
 * defaults: recursive, folders only, no globs, results not stored. The abort flag is read and
 * written under m_mutex, so another thread can set it. It is checked once per folder, after
 * searchingPath, so a walk stops at the next folder it enters.
 */
#include "core/findfiles.h"

#include "core/path.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRegularExpression>

namespace Zeta {

FindFiles::FindFiles(QObject *parent)
    : QObject(parent)
{
    init();
}

FindFiles::FindFiles(QString root, QObject *parent)
    : QObject(parent)
{
    init();
    m_roots = QStringList{root};
}

FindFiles::FindFiles(QStringList roots, QObject *parent)
    : QObject(parent)
{
    init();
    m_roots = roots;
}

FindFiles::~FindFiles() = default;

void FindFiles::init()
{
    m_recursive = true;
    m_flags = QDir::Dirs;
    m_roots.clear();
    m_glob.clear();
    m_fileGlobs.clear();
    m_storeResults = false;
    m_results.clear();
    m_aborted = false;
}

void FindFiles::prepare()
{
    QMutexLocker locker(&m_mutex);
    m_results.clear();
    m_aborted = false;
}

void FindFiles::find()
{
    prepare();
    walk();
}

void FindFiles::walk()
{
    for (const QString &root : std::as_const(m_roots))
        find(root);
}

bool FindFiles::folderMode() const
{
    // OR-ing NoDotAndDotDot into both sides makes Dirs and Dirs|NoDotAndDotDot both count as
    // folder mode; any other filter bit, or an empty list of file globs, means file mode.
    return (m_flags | QDir::NoDotAndDotDot) == (QDir::Dirs | QDir::NoDotAndDotDot) && !m_fileGlobs.isEmpty();
}

bool FindFiles::find(QString path)
{
    const QFileInfo info(path);
    // A plain file or a missing path returns true, so a bad root is skipped without ending the
    // walk over the other roots.
    if (!info.isDir() || info.isSymLink())
        return true;
    emit searchingPath(path);
    if (aborted())
        return false;

    if (folderMode()) {
        if (pathContainsFiles(path, m_fileGlobs))
            emit pathsFound(QStringList{path});
    } else {
        // Entries are sorted by name ignoring case; with glob() a setting of "Sans" matches every
        // name containing it.
        const QStringList entries = QDir(path).entryList(QStringList{glob()}, m_flags | QDir::NoDotAndDotDot,
                                                         QDir::Name | QDir::IgnoreCase);
        if (!entries.isEmpty()) {
            const QStringList found = Path::prependRoot(path, entries);
            emit pathsFound(found);
            if (m_storeResults)
                m_results.append(found);
        }
    }

    if (!m_recursive)
        return true;
    // AllDirs lists every sub-folder whatever the name filter; a false from any of them ends the
    // rest of this root.
    QDirIterator it(path, QDir::AllDirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        if (!find(it.next()))
            return false;
    }
    return true;
}

QString FindFiles::glob() const
{
    static const QRegularExpression wildcard(QStringLiteral("[*?]"));
    // For example "*.otf" stays as set, "Sans" becomes "*Sans*", and an empty glob becomes "**",
    // which matches every name.
    if (m_glob.contains(wildcard))
        return m_glob;
    return QStringLiteral("*%1*").arg(m_glob);
}

void FindFiles::setAbort(bool abort)
{
    QMutexLocker locker(&m_mutex);
    m_aborted = abort;
}

bool FindFiles::aborted() const
{
    QMutexLocker locker(&m_mutex);
    return m_aborted;
}

void FindFiles::abort()
{
    setAbort(true);
}

void findFiles(FindFiles *finder)
{
    finder->find();
}

} // namespace Zeta
