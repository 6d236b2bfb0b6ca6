#include "app/collection/runentries.h"

#include "app/platform/platform.h"

#include <QMutexLocker>
#include <QSet>

#include <utility>

namespace Quillary {

namespace {

// A group is written once this many changes wait, or this long after the
// last one: a kill loses at most the entries of one group, which leaves
// files without entries (still listed and uninstallable), never an entry
// without its file.
const qsizetype groupSize = 64;
const qint64 groupIntervalMs = 100;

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
    return !m_pending.isEmpty() && (m_pending.size() >= groupSize || m_sinceWrite.elapsed() >= groupIntervalMs);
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
    write(group);
    locker.relock();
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
            return;
        writePending(locker);
    }
}

void RunEntries::write(const QList<Change> &group)
{
    // The files and copies the entries stand for reach the disk first.
    QSet<QString> folders;
    for (const Change &change : group) {
        if (!change.folder.isEmpty() && !folders.contains(change.folder)) {
            folders.insert(change.folder);
            Platform::syncFolder(change.folder);
        }
    }
    QList<Platform::ProfileChange> changes;
    QList<const Change *> written;
    changes.reserve(group.size());
    for (const Change &change : group) {
        if (change.key.isEmpty())
            continue;
        changes.append({change.key, change.value});
        written.append(&change);
    }
    const bool ok = changes.isEmpty()
        || Platform::writeFileProfileStrings(QStringLiteral("fonts"), changes, [&written](qsizetype i) {
               const Change *change = written.at(i);
               return !change->inPlace || change->inPlace();
           });
    for (const Change &change : group) {
        const std::function<QString()> &next = ok ? change.written : change.failed;
        const QString failure = next ? next() : QString();
        if (!failure.isEmpty() && m_failure)
            m_failure(change.file, failure);
    }
}

} // namespace Quillary
