/*
 * Finds the collection behind a view's model and maps view rows to collection rows, looking
 * through a single proxy layer only: a proxy whose source is another proxy gives null.
 */
#include "database/collectionlookup.h"

#include "database/relationalcollection.h"

#include <QAbstractProxyModel>

namespace Zeta {

RelationalCollection *collectionOf(QAbstractItemModel *model)
{
    if (auto *collection = qobject_cast<RelationalCollection *>(model))
        return collection;
    if (auto *proxy = qobject_cast<QAbstractProxyModel *>(model))
        return qobject_cast<RelationalCollection *>(proxy->sourceModel());
    return nullptr;
}

int collectionRowOf(QAbstractItemModel *model, int row)
{
    if (auto *proxy = qobject_cast<QAbstractProxyModel *>(model))
        return proxy->mapToSource(proxy->index(row, 0)).row();
    return row;
}

} // namespace Zeta
