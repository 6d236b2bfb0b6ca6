/*
 * Filters source rows by matching the filter expression against the display text of a chosen list
 * of columns, keeping a row only when every listed column contains a match. Changing the columns
 * invalidates the filter so rows are checked again, and dynamic filtering re-checks them when
 * source data changes.
 */
#include "core/searchproxymodel.h"

#include <QRegularExpression>

namespace Zeta {

SearchProxyModel::SearchProxyModel(QObject *parent)
    : QSortFilterProxyModel(parent)
{
    // The sensitivity setting also applies to the regular expression the filter reads, so matches
    // ignore letter case.
    setFilterCaseSensitivity(Qt::CaseInsensitive);
    setDynamicSortFilter(true);
}

SearchProxyModel::~SearchProxyModel() = default;

void SearchProxyModel::setSearchColumns(const QList<int> &columns)
{
    m_searchColumns = columns;
    invalidateFilter();
}

QModelIndexList SearchProxyModel::indexesToSearchIn(int sourceRow, const QModelIndex &sourceParent) const
{
    QModelIndexList indexes;
    if (!sourceModel())
        return indexes;
    for (int column : m_searchColumns)
        indexes.append(sourceModel()->index(sourceRow, column, sourceParent));
    return indexes;
}

QList<QVariant> SearchProxyModel::columnValues(int column) const
{
    QList<QVariant> values;
    const int rows = rowCount();
    values.reserve(rows);
    for (int row = 0; row < rows; ++row)
        values.append(data(index(row, column), Qt::DisplayRole));
    return values;
}

bool SearchProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    const QRegularExpression pattern = filterRegularExpression();
    const QModelIndexList indexes = indexesToSearchIn(sourceRow, sourceParent);
    for (const QModelIndex &index : indexes) {
        // An empty pattern matches any text, so an empty search keeps every row.
        if (!sourceModel()->data(index, Qt::DisplayRole).toString().contains(pattern))
            return false;
    }
    return true;
}

bool SearchProxyModel::filterAcceptsColumn(int, const QModelIndex &) const
{
    return true;
}

} // namespace Zeta
