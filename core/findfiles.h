#pragma once

#include <QDir>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

namespace Zeta {

// Walks folder trees from a list of roots and reports, by signal, either the
// folders that directly hold files matching the file globs (folder mode: flags
// QDir::Dirs and file globs set) or the entries of each folder matching glob()
// (file mode). Symbolic links to folders are never entered, so the walk always
// ends. Runs in whatever thread calls find(); see FindFilesRunner.
class FindFiles : public QObject
{
    Q_OBJECT

public:
    explicit FindFiles(QObject *parent = nullptr);
    FindFiles(QString root, QObject *parent = nullptr);
    FindFiles(QStringList roots, QObject *parent = nullptr);
    ~FindFiles() override;

    // The whole search: clears the results and the abort flag, then walks
    // every root in order (walk()).
    void find();
    // Walks every root in order with the results and the abort flag as they
    // stand; the task of FindFilesRunner, which cleared them in prepare().
    void walk();
    // One folder and, when recursive, its sub-folders; false when aborted.
    bool find(QString path);

    // The file-mode pattern: the glob as set when it holds a wildcard,
    // otherwise "*glob*".
    QString glob() const;
    QStringList fileGlobs() const { return m_fileGlobs; }
    // What file mode reported while storing results was on.
    QStringList results() const { return m_results; }

    void setAbort(bool abort);
    bool aborted() const;

    // Called by FindFilesRunner::run() before it queues the task: clears the
    // results and the abort flag now, so an abort() that arrives before the
    // task starts still stops it. Nothing of it outlives that search: a task
    // that never runs leaves the next find() to clear the flag itself.
    void prepare();

public slots:
    void setRecursive(bool recursive) { m_recursive = recursive; }
    void setFlags(QDir::Filters flags) { m_flags = flags; }
    void setGlob(QString glob) { m_glob = glob; }
    void setFileGlobs(QStringList globs) { m_fileGlobs = globs; }
    void setRoot(QStringList roots) { m_roots = roots; }
    void setRoot(QString root) { m_roots = QStringList{root}; }
    void setStoreResults(bool store_results) { m_storeResults = store_results; }
    void abort();

signals:
    void pathsFound(QStringList results);
    void searchingPath(const QString &path);

private:
    void init();
    bool folderMode() const;

    bool m_recursive;
    QDir::Filters m_flags;
    QStringList m_roots;
    QString m_glob;
    QStringList m_fileGlobs;
    bool m_storeResults;
    QStringList m_results;
    bool m_aborted;
    mutable QMutex m_mutex;
};

// Runs finder->find().
void findFiles(FindFiles *finder);

} // namespace Zeta
