#include "app/collection/runentries.h"

#include "app/collection/filesteps.h"
#include "app/platform/platform.h"
#include "app/platform/systemcause.h"

#include <QDir>

#include <QMutexLocker>
#include <QSet>

#include <algorithm>
#include <utility>

namespace Quillary {

namespace {

// A group is written once this many changes wait, or this long after the
// last one: a kill loses at most the entries of one group, which leaves
// files without entries (still listed and uninstallable), never an entry
// without its file. Where a group takes long to write (a large store, a slow
// disk), the next waits for four times as long, also where more changes
// wait, up to four groups' worth: each write rewrites the whole store, and
// groups of 64 written to a store of 20,000 entries as fast as they filled
// took a fifth of a run's processor time on two cores; a cancelled run waits
// for the group being written and for those that wait, so groups stay small.
const qsizetype groupSize = 64;
const qsizetype groupLimit = 4 * groupSize;
const qint64 groupIntervalMs = 100;
const qint64 groupWriteShare = 4;

// Flushes each folder: "" or why the first that failed could not be.
QString flushed(const QSet<QString> &folders)
{
    QString failure;
    for (const QString &folder : folders) {
        if (const int error = FileSteps::syncFolder(folder); error != 0 && failure.isEmpty())
            failure = withCause(QStringLiteral("the folder \"%1\" could not be flushed to the disk").arg(QDir::toNativeSeparators(folder)),
                                error);
    }
    return failure;
}

} // namespace

RunEntries::RunEntries(FailureHandler failure)
    : m_failure(std::move(failure))
{
    m_sinceWrite.start();
}

RunEntries::~RunEntries()
{
    finish();
}

bool RunEntries::groupDue() const
{
    if (m_pending.isEmpty())
        return false;
    const qint64 since = m_sinceWrite.elapsed();
    return m_pending.size() >= groupLimit
        || (since >= groupWriteShare * m_lastWriteMs && (m_pending.size() >= groupSize || since >= groupIntervalMs));
}

void RunEntries::add(Change change)
{
    QMutexLocker locker(&m_mutex);
    m_pending.append(std::move(change));
    if (!m_writing && groupDue())
        writePending(locker);
}

void RunEntries::writePending(QMutexLocker<QMutex> &locker)
{
    const QList<Change> group = std::exchange(m_pending, {});
    m_writing = true;
    locker.unlock();
    QElapsedTimer writing;
    writing.start();
    write(group);
    locker.relock();
    m_lastWriteMs = writing.elapsed();
    m_writing = false;
    m_sinceWrite.start();
    m_idle.wakeAll();
}

void RunEntries::finish()
{
    QMutexLocker locker(&m_mutex);
    for (;;) {
        while (m_writing)
            m_idle.wait(&m_mutex);
        if (m_pending.isEmpty())
            break;
        writePending(locker);
    }
    // The files the groups removed are gone on the disk before the run can
    // report them gone: once for the run, out of the store's lock.
    const QHash<QString, QStringList> removed = std::exchange(m_removed, {});
    locker.unlock();
    for (auto it = removed.cbegin(); it != removed.cend(); ++it) {
        const QString notFlushed = flushed({it.key()});
        for (const QString &file : it.value()) {
            if (!notFlushed.isEmpty() && m_failure)
                m_failure(file, notFlushed);
        }
    }
}

void RunEntries::write(const QList<Change> &group)
{
    // The files and copies the entries stand for reach the disk first.
    QSet<QString> folders;
    for (const Change &change : group) {
        for (const QString &folder : change.folders)
            folders.insert(folder);
    }
    QString failure = flushed(folders);
    FileSteps::atSeam("group:flushed", QString());
    QList<std::pair<const Change *, QString>> failures;
    const auto failAll = [&](const QString &reason) {
        for (auto it = group.crbegin(); it != group.crend(); ++it)
            failures.append({&*it, it->failed ? it->failed(reason) : reason});
    };
    QString lockFailure;
    const bool had = ProfileStore::locked(
        [&] {
            FileSteps::atSeam("group:locked", QString());
            if (!failure.isEmpty()) {
                failAll(failure);
                return;
            }
            QList<Platform::ProfileChange> changes;
            changes.reserve(group.size());
            QSet<QString> settledFolders;
            for (const Change &change : group) {
                QString key = change.key;
                const bool applies = !change.settle || change.settle(&key);
                if (applies && !key.isEmpty())
                    changes.append({key, change.value});
                if (applies && !change.settledFolder.isEmpty())
                    settledFolders.insert(change.settledFolder);
            }
            // The names just given reach the disk before the store names them.
            if (const QString notFlushed = flushed(settledFolders); !notFlushed.isEmpty()) {
                failAll(notFlushed);
                return;
            }
            FileSteps::atSeam("group:settled", QString());
            const ProfileStore::Outcome outcome = ProfileStore::writeFileChanges(QStringLiteral("fonts"), changes);
            FileSteps::atSeam("group:stored", QString());
            if (!outcome.standing()) {
                failAll(outcome.reason);
                return;
            }
            for (const Change &change : group) {
                failures.append({&change, change.written ? change.written(outcome) : outcome.reason});
                if (!change.removedFolder.isEmpty()) {
                    QMutexLocker locker(&m_mutex);
                    m_removed[change.removedFolder] << change.file;
                }
            }
            FileSteps::atSeam("group:written", QString());
        },
        &lockFailure);
    if (!had) {
        // Nothing settled: each change is undone as one that never reached the store.
        failAll(QStringLiteral("the list of installed fonts could not be written (%1)").arg(lockFailure));
    }
    for (const auto &[change, reason] : std::as_const(failures)) {
        if (!reason.isEmpty() && m_failure)
            m_failure(change->file, reason);
    }
}

} // namespace Quillary
