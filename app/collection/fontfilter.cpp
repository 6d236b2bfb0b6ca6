/*
 * Shows the source model's rows as one flat list: refilter keeps, in ascending order, the source
 * rows that pass the search text and the selected-only switch, and mapToSource and mapFromSource
 * translate through that list. Only the first m_shownFontCount accepted rows are shown, followed
 * by one extra "more" row while further accepted rows remain; showMore grows the page by pageSize.
 * The source's resets are wrapped in one reset of this model, and its dataChanged is forwarded for
 * the shown rows.
 */
#include "app/collection/fontfilter.h"

#include "app/collection/fonts.h"

#include <QBrush>
#include <QColor>

#include <algorithm>

namespace Quillary {

FontFilter::FontFilter(QObject *parent)
    : QAbstractProxyModel(parent)
{
}

FontFilter::~FontFilter() = default;

QModelIndex FontFilter::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex FontFilter::parent(const QModelIndex &) const
{
    return QModelIndex();
}

int FontFilter::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // With 250 accepted rows and 100 shown this gives 101 rows, the last being the more row; with
    // 80 accepted it gives 80 and no more row.
    const int accepted = m_acceptedRows.size();
    if (m_moreRowHeldBack)
        return std::min(m_shownFontCount, accepted);
    return m_shownFontCount < accepted ? m_shownFontCount + 1 : accepted;
}

int FontFilter::columnCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !sourceModel())
        return 0;
    return sourceModel()->columnCount();
}

bool FontFilter::hasChildren(const QModelIndex &parent) const
{
    return !parent.isValid() && rowCount() > 0 && columnCount() > 0;
}

QVariant FontFilter::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    if (isMoreRow(index)) {
        if (role == Qt::BackgroundRole)
            return QBrush(QColor(190, 210, 255));
        return QVariant();
    }
    const QModelIndex source = mapToSource(index);
    return source.isValid() ? source.data(role) : QVariant();
}

void FontFilter::setSourceModel(QAbstractItemModel *model)
{
    // m_inSourceReset keeps refilter from opening a second reset inside this one, and the old
    // source is disconnected before it is replaced.
    beginResetModel();
    m_inSourceReset = true;
    disconnectSource();
    QAbstractProxyModel::setSourceModel(model);
    refilter();
    connectSource();
    m_inSourceReset = false;
    endResetModel();
}

void FontFilter::connectSource()
{
    QAbstractItemModel *source = sourceModel();
    if (!source)
        return;
    connect(source, &QAbstractItemModel::modelAboutToBeReset, this, &FontFilter::sourceAboutToBeReset);
    // A reset of the source returns the list to its first page, then rebuilds it.
    connect(source, &QAbstractItemModel::modelReset, this, &FontFilter::resetShownFontCount);
    connect(source, &QAbstractItemModel::modelReset, this, &FontFilter::invalidate);
    // Qt calls these in connection order, so refilter runs on the first page and inside the reset
    // that sourceAboutToBeReset began, which sourceReset then closes.
    connect(source, &QAbstractItemModel::modelReset, this, &FontFilter::sourceReset);
    // Check boxes and inline preview texts change without a reset.
    connect(source, &QAbstractItemModel::dataChanged, this, &FontFilter::forwardDataChanged);
}

void FontFilter::disconnectSource()
{
    if (QAbstractItemModel *source = sourceModel())
        disconnect(source, nullptr, this, nullptr);
}

QModelIndex FontFilter::mapToSource(const QModelIndex &proxyIndex) const
{
    if (!proxyIndex.isValid() || !sourceModel())
        return QModelIndex();
    const int row = proxyIndex.row();
    if (row < 0 || row >= m_acceptedRows.size())
        return QModelIndex();
    return sourceModel()->index(m_acceptedRows.at(row), proxyIndex.column());
}

QModelIndex FontFilter::mapFromSource(const QModelIndex &sourceIndex) const
{
    if (!sourceIndex.isValid())
        return QModelIndex();
    // The binary search relies on m_acceptedRows being ascending, which refilter's loop over
    // source rows guarantees.
    const auto found = std::lower_bound(m_acceptedRows.cbegin(), m_acceptedRows.cend(), sourceIndex.row());
    if (found == m_acceptedRows.cend() || *found != sourceIndex.row())
        return QModelIndex();
    // Rows beyond the shown page map past rowCount().
    return createIndex(int(found - m_acceptedRows.cbegin()), sourceIndex.column());
}

bool FontFilter::acceptsSourceRow(int source_row)
{
    QAbstractItemModel *source = sourceModel();
    bool textMatches = true;
    if (!m_searchText.isEmpty()) {
        const QString text = source->index(source_row, 0).data(m_filterRole).toString();
        textMatches = text.contains(m_searchText, Qt::CaseInsensitive);
    }
    if (!textMatches)
        return false;
    // The count covers text matches before the selected-only test, so the reported result count
    // does not shrink when only selected fonts are shown.
    ++m_matchCount;

    if (!m_onlySelected)
        return true;
    const auto *fonts = qobject_cast<const Fonts *>(source);
    // A source that is not a Fonts model has no selection, so every row is rejected here.
    return fonts && (fonts->selectedRows().contains(source_row) || fonts->markedRows().contains(source_row));
}

void FontFilter::refilter()
{
    // During a source reset or setSourceModel the reset is already open and must not be nested.
    const bool ownReset = !m_inSourceReset;
    if (ownReset)
        beginResetModel();
    m_acceptedRows.clear();
    m_matchCount = 0;
    if (QAbstractItemModel *source = sourceModel()) {
        const int rows = source->rowCount();
        for (int row = 0; row < rows; ++row) {
            if (acceptsSourceRow(row))
                m_acceptedRows << row;
        }
    }
    // -1 tells receivers that there is no search, as opposed to a search with zero matches.
    emit searchResultsChanged(m_searchText.isEmpty() ? -1 : m_matchCount);
    if (ownReset)
        endResetModel();
}

bool FontFilter::isMoreRow(const QModelIndex &index) const
{
    // Only the last row can be the more row, and only while accepted rows remain beyond the page
    // and showMore is not holding it back.
    return !m_moreRowHeldBack && m_shownFontCount < m_acceptedRows.size() && index.isValid() && index.row() + 1 == rowCount();
}

QModelIndex FontFilter::moreRowIndex() const
{
    if (m_moreRowHeldBack || m_shownFontCount >= m_acceptedRows.size())
        return QModelIndex();
    return index(rowCount() - 1, 0);
}

void FontFilter::showMore()
{
    if (!moreRowIndex().isValid())
        return;
    const int oldShown = m_shownFontCount;
    const int accepted = m_acceptedRows.size();
    // From 100 shown of 250 accepted: newShown is 200, newRowCount 201. With 101 shown and the
    // more row held back, rowCount stays 101, so row 100 changes in place; then rows 101 to 200
    // are inserted.
    const int newShown = std::min(oldShown + pageSize, accepted);
    const int newRowCount = newShown < accepted ? newShown + 1 : newShown;

    // First the old more row (row oldShown) turns into a family, with the more
    // row held back so the count stays; then the rows behind it are announced
    // before the count grows, so views never see rows they were not told of.
    m_shownFontCount = oldShown + 1;
    m_moreRowHeldBack = true;
    emit dataChanged(index(oldShown, 0), index(oldShown, columnCount() - 1));
    if (newRowCount > oldShown + 1) {
        beginInsertRows(QModelIndex(), oldShown + 1, newRowCount - 1);
        m_shownFontCount = newShown;
        m_moreRowHeldBack = false;
        endInsertRows();
    }
    m_shownFontCount = newShown;
    m_moreRowHeldBack = false;
}

void FontFilter::showOnlySelected(int state)
{
    // Any nonzero check state, partial included, turns the switch on.
    m_onlySelected = state != 0;
    refilter();
}

void FontFilter::resetShownFontCount()
{
    m_shownFontCount = pageSize;
}

void FontFilter::setFilterFixedString(const QString &search_text)
{
    m_searchText = search_text;
    // A new search starts again at the first page; invalidate keeps the current page.
    m_shownFontCount = pageSize;
    refilter();
}

void FontFilter::invalidate()
{
    refilter();
}

void FontFilter::sourceAboutToBeReset()
{
    beginResetModel();
    // The matching endResetModel is in sourceReset.
    m_inSourceReset = true;
}

void FontFilter::sourceReset()
{
    m_inSourceReset = false;
    endResetModel();
}

void FontFilter::forwardDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    if (m_inSourceReset || !topLeft.isValid() || !bottomRight.isValid() || topLeft.parent().isValid())
        return;
    // Accepted rows are in source order, so the changed ones form one run.
    const auto first = std::lower_bound(m_acceptedRows.cbegin(), m_acceptedRows.cend(), topLeft.row());
    const auto end = std::upper_bound(first, m_acceptedRows.cend(), bottomRight.row());
    if (first == end)
        return;
    const int firstRow = int(first - m_acceptedRows.cbegin());
    // Accepted rows [2, 5, 7, 12] and a source change over rows 5 to 10 give proxy rows 1 to 2;
    // the end is clipped to the shown rows, so rows beyond the page and the more row are never
    // reported.
    const int lastRow = std::min(int(end - m_acceptedRows.cbegin()) - 1, std::min(m_shownFontCount, int(m_acceptedRows.size())) - 1);
    if (firstRow > lastRow)
        return;
    emit dataChanged(index(firstRow, topLeft.column()), index(lastRow, bottomRight.column()), roles);
}

} // namespace Quillary
