#pragma once

#include <QList>
#include <QModelIndex>
#include <QSortFilterProxyModel>
#include <QVariant>

namespace Zeta {

// Keeps the source rows whose display text matches the filter pattern
// (case-insensitive) in every one of the search columns. No search columns:
// every row is kept.
class SearchProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit SearchProxyModel(QObject *parent = nullptr);
    ~SearchProxyModel() override;

    QList<int> searchColumns() const { return m_searchColumns; }
    void setSearchColumns(const QList<int> &columns);

    // The source indexes of the row in the search columns, in list order.
    QModelIndexList indexesToSearchIn(int sourceRow, const QModelIndex &sourceParent) const;
    // The display data of one column for every top-level row of this proxy.
    QList<QVariant> columnValues(int column) const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    bool filterAcceptsColumn(int sourceColumn, const QModelIndex &sourceParent) const override;

private:
    QList<int> m_searchColumns;
};

} // namespace Zeta
