/*
 * Lays a check state over the tag collection's rows. Each proxy row and column maps one to one
 * onto the flat source table, and Qt::CheckStateRole is computed from how many entries of items
 * carry that row's tag. The constructor wires every change signal of the source to the matching
 * begin and end calls of the proxy, so views stay in step when tags are added, removed or
 * reloaded. Layout changes carry persistent indexes across through a pair of saved lists. data and
 * setData catch the engine's heap-allocated exceptions, log them and delete them.
 */
#include "models/itemtagsproxy.h"

#include "models/tags.h"
#include "std/logger.h"

#include <exception>
#include <ostream>

namespace Zeta {

ItemTagsProxy::ItemTagsProxy(Tags *tags)
    : QAbstractProxyModel(tags)
    , items()
    , tags(tags)
{
    // setSourceModel has to come first, since forwardSourceChanges connects to whatever
    // sourceModel() returns.
    setSourceModel(tags);
    forwardSourceChanges();
}

// The abstract proxy passes on none of its source's changes; without this,
// views over the proxy would keep showing the tags of an old select.
void ItemTagsProxy::forwardSourceChanges()
{
    QAbstractItemModel *source = sourceModel();
    connect(source, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        // Resets may nest; the proxy resets once around the outermost one.
        if (sourceResets++ == 0)
            beginResetModel();
    });
    connect(source, &QAbstractItemModel::modelReset, this, [this] {
        // The count check ignores a reset end that has no matching begin, so endResetModel is
        // never called more often than beginResetModel.
        if (sourceResets > 0 && --sourceResets == 0)
            endResetModel();
    });
    connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this](const QModelIndex &parent, int first, int last) {
                // Row numbers pass through unchanged; only the parent is mapped, which for this
                // flat table is the root.
                beginInsertRows(mapFromSource(parent), first, last);
            });
    // The end calls take no arguments and close the begin call opened by the matching lambda
    // above.
    connect(source, &QAbstractItemModel::rowsInserted, this, [this] { endInsertRows(); });
    connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex &parent, int first, int last) {
                beginRemoveRows(mapFromSource(parent), first, last);
            });
    connect(source, &QAbstractItemModel::rowsRemoved, this, [this] { endRemoveRows(); });
    connect(source, &QAbstractItemModel::rowsAboutToBeMoved, this,
            [this](const QModelIndex &from, int first, int last, const QModelIndex &to, int row) {
                beginMoveRows(mapFromSource(from), first, last, mapFromSource(to), row);
            });
    connect(source, &QAbstractItemModel::rowsMoved, this, [this] { endMoveRows(); });
    connect(source, &QAbstractItemModel::columnsAboutToBeInserted, this,
            [this](const QModelIndex &parent, int first, int last) {
                beginInsertColumns(mapFromSource(parent), first, last);
            });
    connect(source, &QAbstractItemModel::columnsInserted, this, [this] { endInsertColumns(); });
    connect(source, &QAbstractItemModel::columnsAboutToBeRemoved, this,
            [this](const QModelIndex &parent, int first, int last) {
                beginRemoveColumns(mapFromSource(parent), first, last);
            });
    connect(source, &QAbstractItemModel::columnsRemoved, this, [this] { endRemoveColumns(); });
    connect(source, &QAbstractItemModel::columnsAboutToBeMoved, this,
            [this](const QModelIndex &from, int first, int last, const QModelIndex &to, int column) {
                beginMoveColumns(mapFromSource(from), first, last, mapFromSource(to), column);
            });
    connect(source, &QAbstractItemModel::columnsMoved, this, [this] { endMoveColumns(); });
    connect(source, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles) {
                Q_EMIT dataChanged(mapFromSource(topLeft), mapFromSource(bottomRight), roles);
            });
    // Header changes need no mapping and go straight out as the proxy's own signal.
    connect(source, &QAbstractItemModel::headerDataChanged, this, &QAbstractItemModel::headerDataChanged);
    // Layout changes go through member slots because the proxy's persistent indexes must be moved
    // along.
    connect(source, &QAbstractItemModel::layoutAboutToBeChanged, this, &ItemTagsProxy::sourceLayoutAboutToBeChanged);
    connect(source, &QAbstractItemModel::layoutChanged, this, &ItemTagsProxy::sourceLayoutChanged);
}

void ItemTagsProxy::sourceLayoutAboutToBeChanged()
{
    Q_EMIT layoutAboutToBeChanged();
    // Remember where each persistent index points in the source, to move it along.
    layoutChangeProxyIndexes.clear();
    layoutChangeSourceIndexes.clear();
    const QModelIndexList persistent = persistentIndexList();
    for (const QModelIndex &proxyIndex : persistent) {
        layoutChangeProxyIndexes.append(proxyIndex);
        layoutChangeSourceIndexes.append(mapToSource(proxyIndex));
    }
}

void ItemTagsProxy::sourceLayoutChanged()
{
    // Each saved source index has followed its row through the source's change, so mapping it back
    // gives the new proxy position: a persistent index on row 3 whose source row moved to 0 is
    // changed to row 0.
    for (qsizetype i = 0; i < layoutChangeProxyIndexes.size(); ++i)
        changePersistentIndex(layoutChangeProxyIndexes.at(i), mapFromSource(layoutChangeSourceIndexes.at(i)));
    layoutChangeProxyIndexes.clear();
    layoutChangeSourceIndexes.clear();
    Q_EMIT layoutChanged();
}

QModelIndex ItemTagsProxy::index(int row, int column, const QModelIndex &parent) const
{
    // Rows and columns are those of the flat source table.
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    // No internal pointer is stored, as every proxy index has the root as parent.
    return createIndex(row, column);
}

QModelIndex ItemTagsProxy::parent(const QModelIndex &) const
{
    return QModelIndex();
}

int ItemTagsProxy::rowCount(const QModelIndex &parent) const
{
    return sourceModel()->rowCount(mapToSource(parent));
}

int ItemTagsProxy::columnCount(const QModelIndex &parent) const
{
    return sourceModel()->columnCount(mapToSource(parent));
}

QModelIndex ItemTagsProxy::mapFromSource(const QModelIndex &sourceIndex) const
{
    if (!sourceIndex.isValid())
        return QModelIndex();
    // The recursion climbs through the source's parents until an invalid index ends it.
    return index(sourceIndex.row(), sourceIndex.column(), mapFromSource(sourceIndex.parent()));
}

QModelIndex ItemTagsProxy::mapToSource(const QModelIndex &proxyIndex) const
{
    if (!proxyIndex.isValid())
        return QModelIndex();
    return sourceModel()->index(proxyIndex.row(), proxyIndex.column(), mapToSource(proxyIndex.parent()));
}

Qt::ItemFlags ItemTagsProxy::flags(const QModelIndex &index) const
{
    return QAbstractProxyModel::flags(index);
}

QVariant ItemTagsProxy::data(const QModelIndex &index, int role) const
{
    if (index.isValid() && role == Qt::CheckStateRole) {
        // Views call in here from Qt's event handling, which must not see an
        // exception: a tag that cannot be read shows no check state.
        try {
            // tagAt uses only the row, so every column of a row shows the same check state.
            return int(checkState(tags->tagAt(index)));
        } catch (std::exception *error) {
            Logger::instance() << error->what() << std::endl;
            delete error;
            return QVariant();
        }
    }
    return QAbstractProxyModel::data(index, role);
}

bool ItemTagsProxy::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid())
        return false;
    RelationalObjectRef tag;
    // Called from views, like data().
    try {
        tag = tags->tagAt(index);
    } catch (std::exception *error) {
        Logger::instance() << error->what() << std::endl;
        delete error;
        return false;
    }
    if (role == Qt::CheckStateRole) {
        // The given state is not looked at: the check box toggles between all
        // items carrying the tag and none carrying it.
        bool changed = true;
        // The current state is read back through data(): with one of two items tagged the state is
        // PartiallyChecked, both get untagged, and the next read shows Unchecked.
        switch (data(index, Qt::CheckStateRole).toInt()) {
        case Qt::Unchecked:
            tags->tag(items, tag);
            break;
        case Qt::PartiallyChecked:
        case Qt::Checked:
            tags->untag(items, tag);
            break;
        default:
            changed = false;
            break;
        }
        // Only this cell is announced, since a toggle touches a single tag.
        if (changed)
            Q_EMIT dataChanged(index, index);
    }
    // The base passes the call on to the source at the mapped index, and its answer becomes the
    // return value for every role, the check state included.
    return QAbstractProxyModel::setData(index, value, role);
}

Qt::CheckState ItemTagsProxy::checkState(RelationalObjectRef tag) const
{
    // Both flags are needed to tell all, some and none apart; an empty items list leaves both
    // false and yields Unchecked.
    bool someTagged = false;
    bool someUntagged = false;
    for (const RelationalObjectRef &item : items) {
        if (tags->itemTagged(item, tag))
            someTagged = true;
        else
            someUntagged = true;
        // Once both kinds have been seen no later item can change the answer, so the loop stops
        // without further queries.
        if (someTagged && someUntagged)
            return Qt::PartiallyChecked;
    }
    return someTagged ? Qt::Checked : Qt::Unchecked;
}

} // namespace Zeta
