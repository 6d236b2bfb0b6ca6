/*
 * Keeps one item's tags as rows. tagNames maps id to name, and tagIds holds the same ids as a
 * sorted list that fixes the row order. reload and clear replace every row with a model reset,
 * while addTag and removeTag change one row at a time with insert, remove or change signals. tag
 * and untag only write through the parent engine; the rows change when that engine's tagAdded and
 * tagRemoved signals reach updateAddedTag and updateRemovedTag. Engine lookups throw heap pointers
 * that the caller must delete.
 */
#include "models/itemtags.h"

#include "models/invalidobjectreference.h"
#include "models/notaggingengine.h"
#include "models/tag.h"
#include "models/tags.h"

#include <algorithm>

namespace Zeta {

ItemTags::ItemTags(RelationalObjectRef item, QObject *parent)
    : QAbstractTableModel(parent)
    , tagIds()
    , tagNames()
    , item(item)
{
}

int ItemTags::rowCount(const QModelIndex &parent) const
{
    // A flat table: rows have no children.
    return parent.isValid() ? 0 : tagNames.size();
}

int ItemTags::columnCount(const QModelIndex &) const
{
    return 2;
}

QVariant ItemTags::data(const QModelIndex &index, int role) const
{
    // The row bound keeps at() in range; the name is looked up by id, so column 1 always follows
    // tagNames.
    if (!index.isValid() || role != Qt::DisplayRole || index.row() >= tagIds.size())
        return QVariant();
    const int id = tagIds.at(index.row());
    switch (index.column()) {
    case 0:
        return id;
    case 1:
        return tagNames.value(id);
    default:
        return QVariant();
    }
}

QVariant ItemTags::headerData(int, Qt::Orientation, int) const
{
    return QVariant();
}

Qt::ItemFlags ItemTags::flags(const QModelIndex &index) const
{
    // The root is no item: it must not be selectable.
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

Tags *ItemTags::engine() const
{
    Tags *tags = dynamic_cast<Tags *>(parent());
    if (!tags)
        throw new NoTaggingEngine;
    return tags;
}

Tags *ItemTags::engineForItem() const
{
    // The item is checked first, whatever the parent.
    if (!item.isValid())
        throw new InvalidObjectReference;
    return engine();
}

void ItemTags::tag(RelationalObjectRef tag)
{
    engineForItem()->tag(item, tag);
}

void ItemTags::untag(RelationalObjectRef tag)
{
    engineForItem()->untag(item, tag);
}

void ItemTags::reload()
{
    if (!item.isValid()) {
        clear();
        return;
    }
    // The names are fetched before beginResetModel, so a throw from engine() leaves the model
    // outside any reset with its rows unchanged.
    const QMap<int, QString> names = engine()->itemTags(item);
    beginResetModel();
    tagNames = names;
    // QMap keys come out in ascending order, which keeps tagIds sorted as the binary search in
    // addTag requires.
    tagIds = tagNames.keys();
    endResetModel();
}

void ItemTags::clear()
{
    beginResetModel();
    tagNames.clear();
    tagIds.clear();
    endResetModel();
}

void ItemTags::addTag(int id, QString name)
{
    // The binary search gives both an existing row and the insertion row: for tagIds {2, 5, 9} and
    // id 7 it stops at 9, row 2, and rebuilding from the map keys then puts 7 at that same row.
    const auto shown = std::lower_bound(tagIds.cbegin(), tagIds.cend(), id);
    const int row = int(shown - tagIds.cbegin());
    if (shown != tagIds.cend() && *shown == id) {
        // Already shown: one row per tag, only its name may have changed.
        tagNames[id] = name;
        Q_EMIT dataChanged(index(row, 1), index(row, 1), {Qt::DisplayRole});
        return;
    }
    beginInsertRows(QModelIndex(), row, row);
    tagNames[id] = name;
    tagIds = tagNames.keys();
    endInsertRows();
}

void ItemTags::addTag(RelationalObjectRef tag)
{
    // Loading throws InvalidObjectReference* when the reference is not a row of "tags".
    const Tag stored(tag);
    addTag(stored.getId(), stored.name());
}

void ItemTags::removeTag(int id)
{
    const int row = tagIds.indexOf(id);
    if (row < 0)
        return;
    beginRemoveRows(QModelIndex(), row, row);
    tagNames.remove(id);
    // Removing by position keeps the remaining ids in ascending order.
    tagIds.removeAt(row);
    endRemoveRows();
}

void ItemTags::removeTag(QString name)
{
    // Only the first row in id order whose name matches is removed.
    for (int id : std::as_const(tagIds)) {
        if (tagNames.value(id) == name) {
            removeTag(id);
            return;
        }
    }
}

void ItemTags::updateAddedTag(RelationalObjectRef item, RelationalObjectRef tag)
{
    // The engine signals assignments for every item; only those for this item change the rows.
    if (item == this->item)
        addTag(tag);
}

void ItemTags::updateRemovedTag(RelationalObjectRef item, RelationalObjectRef tag)
{
    // Only the id is needed, so the tag is not loaded here.
    if (item == this->item)
        removeTag(tag.id);
}

} // namespace Zeta
