#pragma once

#include "database/relationalobjectref.h"

#include <QAbstractProxyModel>
#include <QList>
#include <QPersistentModelIndex>

namespace Zeta {

class Tags;

// Shows every tag of the collection with a check state telling whether none,
// some or all of `items` carry it. Setting the check state toggles the tag for
// all of them at once: all tagged when none was, otherwise none.
class ItemTagsProxy : public QAbstractProxyModel
{
    Q_OBJECT

public:
    // The collection becomes the source model and the owner of the proxy.
    explicit ItemTagsProxy(Tags *tags);

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QModelIndex mapToSource(const QModelIndex &proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex &sourceIndex) const override;

    Qt::CheckState checkState(RelationalObjectRef tag) const;

    // The items whose tags the check states describe.
    QList<RelationalObjectRef> items;

private:
    void forwardSourceChanges();
    void sourceLayoutAboutToBeChanged();
    void sourceLayoutChanged();

    Tags *tags;
    int sourceResets = 0;
    QList<QPersistentModelIndex> layoutChangeProxyIndexes;
    QList<QPersistentModelIndex> layoutChangeSourceIndexes;
};

} // namespace Zeta
