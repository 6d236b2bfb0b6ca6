/*
 * Wraps the Folders model with two rows of its own: row 0 and the last row show fixed texts in
 * column 1, and proxy row r maps to source row r - 1. Every change in the source becomes a full
 * reset of this model, whether it is a data change, inserted or removed rows, or a reset. The
 * reset is opened on the source's about-to signal and closed on its done signal, so views re-read
 * everything instead of tracking mapped rows.
 */
#include "app/collection/folderselectionmodel.h"

#include "app/collection/folders.h"

namespace Quillary {

FolderSelectionModel::FolderSelectionModel(QObject *parent)
    : QAbstractProxyModel(parent)
{
}

FolderSelectionModel::~FolderSelectionModel() = default;

Folders *FolderSelectionModel::folders() const
{
    return qobject_cast<Folders *>(sourceModel());
}

QModelIndex FolderSelectionModel::index(int row, int column, const QModelIndex &parent) const
{
    // Only top-level cells inside the current row and column counts get an index.
    if (parent.isValid() || row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex FolderSelectionModel::parent(const QModelIndex &) const
{
    return QModelIndex();
}

int FolderSelectionModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    const Folders *source = folders();
    // Two more than the source; with no source, the two fixed rows remain.
    return (source ? source->rowCount() : 0) + 2;
}

int FolderSelectionModel::columnCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    const Folders *source = folders();
    // Two columns without a source, so the fixed texts in column 1 still have a column.
    return source ? source->columnCount() : 2;
}

bool FolderSelectionModel::hasChildren(const QModelIndex &parent) const
{
    return !parent.isValid();
}

bool FolderSelectionModel::isOwnRow(int row) const
{
    // Example: with three folders, rowCount is 5, so rows 0 and 4 are own rows and rows 1 to 3 map
    // to source rows 0 to 2.
    return row == 0 || row + 1 == rowCount();
}

QVariant FolderSelectionModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    if (role == Qt::DisplayRole && index.column() == 1) {
        if (index.row() == 0)
            return tr("Installed fonts");
        if (index.row() + 1 == rowCount())
            return tr("Select folder...");
    }
    // Own rows in other columns or roles map to an invalid index, and so give an empty value.
    const QModelIndex source = mapToSource(index);
    return source.isValid() ? source.data(role) : QVariant();
}

Qt::ItemFlags FolderSelectionModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // The chooser's own rows have no source row to take flags from.
    if (isOwnRow(index.row()))
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    // The base class takes the flags of the mapped source index.
    return QAbstractProxyModel::flags(index);
}

void FolderSelectionModel::setSourceModel(QAbstractItemModel *source)
{
    beginResetModel();
    // Drops every connection from the old source to this model, so none of its signals reaches the
    // slots connected below.
    if (QAbstractItemModel *old = sourceModel())
        disconnect(old, nullptr, this, nullptr);
    QAbstractProxyModel::setSourceModel(source);
    endResetModel();
    if (!source)
        return;
    // A changed count is passed on as a full reset, not as a mapped dataChanged.
    connect(source, &QAbstractItemModel::dataChanged, this, &FolderSelectionModel::force_reset);
    // Rows that come and go, and the source's own resets: this model resets
    // around the change, so views never see rows that are not there.
    connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this, &FolderSelectionModel::sourceAboutToChange);
    connect(source, &QAbstractItemModel::rowsInserted, this, &FolderSelectionModel::sourceChanged);
    connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this, &FolderSelectionModel::sourceAboutToChange);
    connect(source, &QAbstractItemModel::rowsRemoved, this, &FolderSelectionModel::sourceChanged);
    connect(source, &QAbstractItemModel::modelAboutToBeReset, this, &FolderSelectionModel::sourceAboutToChange);
    connect(source, &QAbstractItemModel::modelReset, this, &FolderSelectionModel::sourceChanged);
}

QModelIndex FolderSelectionModel::mapToSource(const QModelIndex &proxyIndex) const
{
    const Folders *source = folders();
    if (!proxyIndex.isValid() || !source || isOwnRow(proxyIndex.row()))
        return QModelIndex();
    return source->index(proxyIndex.row() - 1, proxyIndex.column());
}

QModelIndex FolderSelectionModel::mapFromSource(const QModelIndex &sourceIndex) const
{
    if (!sourceIndex.isValid())
        return QModelIndex();
    // Shifts down past the "Installed fonts" row; index() gives an invalid index if the shifted
    // row is out of range.
    return index(sourceIndex.row() + 1, sourceIndex.column());
}

int FolderSelectionModel::rowForFolder(const QString &folder) const
{
    const Folders *source = folders();
    const int row = source ? source->indexOf(folder) : -1;
    // Example: a folder at source row 0 is chooser row 1.
    return row < 0 ? -1 : row + 1;
}

void FolderSelectionModel::force_reset()
{
    beginResetModel();
    endResetModel();
}

void FolderSelectionModel::sourceAboutToChange()
{
    // Pairs with sourceChanged: each about-to signal of the source opens a reset that the matching
    // done signal closes.
    beginResetModel();
}

void FolderSelectionModel::sourceChanged()
{
    endResetModel();
}

} // namespace Quillary
