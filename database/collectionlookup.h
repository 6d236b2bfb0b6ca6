#pragma once

class QAbstractItemModel;

namespace Zeta {

class RelationalCollection;

// The collection a view shows: the model itself, or the source of a proxy
// model; null for anything else.
RelationalCollection *collectionOf(QAbstractItemModel *model);
// The collection's row behind a row of the model shown (mapped through a proxy).
int collectionRowOf(QAbstractItemModel *model, int row);

} // namespace Zeta
