/*
 * Holds the folder list as a table model, with each row's font count kept in a map keyed by row. A
 * row with no entry shows 0 until it is counted. A single folder is counted on the calling thread
 * before its row appears. addFolders queues its folders, and countWaitingFolders runs one batch at
 * a time on the task pool's long walks, with m_counting holding the running batch's paths. When
 * the watcher finishes, storeCounts matches the results back by path and the next waiting batch
 * starts.
 */
#include "app/collection/folders.h"
#include "core/taskpool.h"

#include "app/collection/fontfileoperations.h"

#include <QDir>
#include <QHash>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace Quillary {

Folders::Folders(QObject *parent)
    : QAbstractTableModel(parent)
    , m_counter(new QFutureWatcher<QList<int>>(this))
{
    // Empties m_counting before storing and restarting, since countWaitingFolders starts nothing
    // while it holds a batch.
    connect(m_counter, &QFutureWatcherBase::finished, this, [this] {
        const QStringList counted = std::exchange(m_counting, QStringList());
        storeCounts(counted, m_counter->result());
        countWaitingFolders();
    });
}

// A batch still being counted holds its own copy of the paths and finishes in
// the pool; its result is dropped with the watcher.
Folders::~Folders() = default;

int Folders::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_folders.size();
}

int Folders::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant Folders::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !isRow(index.row()) || role != Qt::DisplayRole)
        return QVariant();
    switch (index.column()) {
    case 0:
        // A row whose count is not stored yet (still waiting in a batch, or after setFolders)
        // shows 0.
        return m_fontCounts.value(index.row(), 0);
    case 1:
        return QDir::toNativeSeparators(m_folders.at(index.row()));
    default:
        return QVariant();
    }
}

bool Folders::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || !isRow(index.row()))
        return false;
    if (index.column() != 1 || role != Qt::EditRole)
        return QAbstractTableModel::setData(index, value, role);
    // Changes only the path; the row keeps the old folder's count until updateFontCount is called
    // for it.
    m_folders[index.row()] = value.toString();
    emit dataChanged(index, index);
    return true;
}

QVariant Folders::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case 0:
        return QStringLiteral("Fonts");
    case 1:
        return QStringLiteral("Path");
    default:
        return QVariant();
    }
}

Qt::ItemFlags Folders::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Never editable: views never start an edit.
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

int Folders::indexOf(const QString &folder) const
{
    return m_folders.indexOf(folder);
}

QString Folders::folderAt(const QModelIndex &index) const
{
    if (!index.isValid() || !isRow(index.row()))
        return QString();
    return m_folders.at(index.row());
}

void Folders::setFolders(const QStringList &folders)
{
    // Filtered on a copy, since the caller's list is const.
    QStringList kept = folders;
    removeSystemFontFolders(kept);
    beginResetModel();
    m_folders = kept;
    m_fontCounts.clear();
    endResetModel();
}

void Folders::shiftCounts(int row, int delta)
{
    QMap<int, int> shifted;
    // Example with row 2, delta -1 and counts at rows 1, 2 and 3: row 1 stays, row 2 fails key >=
    // 3 and is dropped, and row 3 moves to 2. With delta 1, every key from row on moves up by one.
    for (auto it = m_fontCounts.cbegin(); it != m_fontCounts.cend(); ++it) {
        if (it.key() < row)
            shifted.insert(it.key(), it.value());
        else if (delta > 0 || it.key() >= row - delta)
            shifted.insert(it.key() + delta, it.value());
        // else: a removed row's count
    }
    m_fontCounts.swap(shifted);
}

void Folders::insertFolder(const QString &folder)
{
    const int count = countFontFiles(folder);
    beginInsertRows(QModelIndex(), 0, 0);
    m_folders.prepend(folder);
    // Shifts the existing counts first; otherwise row 0's new count would be moved to row 1 with
    // them.
    shiftCounts(0, 1);
    m_fontCounts.insert(0, count);
    endInsertRows();
}

int Folders::addFolder(const QString &folder)
{
    const int count = countFontFiles(folder);
    const int row = m_folders.size();
    beginInsertRows(QModelIndex(), row, row);
    m_folders << folder;
    m_fontCounts.insert(row, count);
    endInsertRows();
    // Returns the new row count, not the new row's index.
    return m_folders.size();
}

int Folders::addFolders(const QStringList &folders)
{
    QStringList candidates = folders;
    removeSystemFontFolders(candidates);
    QStringList kept;
    for (const QString &folder : std::as_const(candidates)) {
        // Duplicates are dropped without regard to case, both against the listed folders and
        // within the batch.
        if (!m_folders.contains(folder, Qt::CaseInsensitive) && !kept.contains(folder, Qt::CaseInsensitive))
            kept << folder;
    }
    if (kept.isEmpty())
        return 0;
    const int first = m_folders.size();
    beginInsertRows(QModelIndex(), first, first + kept.size() - 1);
    m_folders << kept;
    endInsertRows();
    // The search finds folders on whole disks: listing each of them here
    // would stall the window.
    m_waitingForCount << kept;
    countWaitingFolders();
    return kept.size();
}

void Folders::countWaitingFolders()
{
    // Only one batch runs at a time. Folders added meanwhile wait in m_waitingForCount and are
    // picked up when the watcher finishes.
    if (!m_counting.isEmpty() || m_waitingForCount.isEmpty())
        return;
    m_counting = std::exchange(m_waitingForCount, QStringList());
    // A batch of a drive search can list thousands of folders, some on slow
    // drives.
    m_counter->setFuture(QtConcurrent::run(Zeta::TaskPool::longWalks(), [folders = m_counting] {
        QList<int> counts;
        counts.reserve(folders.size());
        for (const QString &folder : folders)
            counts << countFontFiles(folder);
        return counts;
    }));
}

void Folders::storeCounts(const QStringList &folders, const QList<int> &counts)
{
    // Rows may have moved or gone since the batch started: each count goes to
    // the rows that hold its folder now.
    QHash<QString, int> countOf;
    // Stops at the shorter of the two lists, so a short result leaves the remaining folders
    // uncounted.
    for (int i = 0; i < folders.size() && i < counts.size(); ++i)
        countOf.insert(folders.at(i), counts.at(i));
    int first = -1;
    int last = -1;
    for (int row = 0; row < m_folders.size(); ++row) {
        const auto count = countOf.constFind(m_folders.at(row));
        // A row that already has a count keeps it, for instance one set by updateFontCount
        // meanwhile. A folder listed on two rows gets the same count on each.
        if (count == countOf.constEnd() || m_fontCounts.contains(row))
            continue;
        m_fontCounts.insert(row, count.value());
        if (first < 0)
            first = row;
        last = row;
    }
    // One announcement per batch: the chooser rebuilds itself on each.
    if (first >= 0)
        emit dataChanged(index(first, 0), index(last, 0));
}

int Folders::addBlankFolder()
{
    // Emits addFolder's result, the new row count, which is one more than the new row's index.
    const int rows = addFolder(QStringLiteral("Font folder"));
    emit blankFolderAdded(rows);
    return rows;
}

int Folders::removeFolder(int row)
{
    if (!isRow(row))
        return -1;
    beginRemoveRows(QModelIndex(), row, row);
    m_folders.removeAt(row);
    // The removed row's count goes; those behind it move up with their folders.
    shiftCounts(row, -1);
    endRemoveRows();
    // Returns the row to select next: the one above, else the new first row, or -1 when the list
    // is empty.
    if (row > 0)
        return row - 1;
    return m_folders.isEmpty() ? -1 : 0;
}

void Folders::clear()
{
    beginResetModel();
    m_folders.clear();
    m_fontCounts.clear();
    endResetModel();
}

void Folders::removeFoldersWithoutFonts()
{
    // One reset covers the whole loop instead of signals for each row. Walking from the end keeps
    // the indexes of the rows not yet visited valid.
    beginResetModel();
    for (int row = m_folders.size() - 1; row >= 0; --row) {
        if (folderHasFonts(m_folders.at(row)))
            continue;
        m_folders.removeAt(row);
        shiftCounts(row, -1);
    }
    endResetModel();
}

void Folders::updateFontCount(int index)
{
    if (!isRow(index))
        return;
    // Counts on the calling thread and overwrites any stored value; a batch result arriving later
    // skips this row because it already has a count.
    m_fontCounts[index] = countFontFiles(m_folders.at(index));
    const QModelIndex cell = this->index(index, 0);
    emit dataChanged(cell, cell);
}

void Folders::updateFontCounts()
{
    // Emits one dataChanged for each row.
    for (int row = 0; row < m_folders.size(); ++row)
        updateFontCount(row);
}

} // namespace Quillary
