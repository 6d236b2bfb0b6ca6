#include "app/ui/fontsview.h"

#include "app/collection/fontfilter.h"
#include "app/collection/fonts.h"
#include "app/collection/settings.h"
#include "app/ui/fontitemdelegate.h"

#include <QEvent>
#include <QHeaderView>
#include <QPainter>
#include <QTextOption>

#include <algorithm>

namespace Quillary {

FontsView::FontsView(QWidget *parent)
    : QTableView(parent)
    , delegate(new FontItemDelegate(this))
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

FontsView::~FontsView() = default;

void FontsView::setModel(QAbstractItemModel *model)
{
    QTableView::setModel(model);
    setItemDelegate(delegate);
    if (auto *filter = qobject_cast<FontFilter *>(model)) {
        delegate->filter = filter;
        delegate->fonts = qobject_cast<Fonts *>(filter->sourceModel());
    }
    // All rows are as high as one another, from the list font and the inline
    // preview size: measuring each row in its family's own font is slow for
    // long lists (finding fallbacks for fonts without Latin letters above all).
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    disconnect(resetting);
    // Switching the inline preview or its size resets the model.
    if (model)
        resetting = connect(model, &QAbstractItemModel::modelReset, this, &FontsView::updateRowHeight);
    updateRowHeight();
}

void FontsView::updateRowHeight()
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    QHeaderView *header = verticalHeader();
    // The grid line below a row is part of the row's height.
    const int height = delegate->rowHeight(option) + (showGrid() ? 1 : 0);
    header->setDefaultSectionSize(std::clamp(height, header->minimumSectionSize(), header->maximumSectionSize()));
}

void FontsView::changeEvent(QEvent *event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        updateRowHeight();
}

Fonts *FontsView::fontsModel() const
{
    if (auto *filter = qobject_cast<FontFilter *>(model()))
        return qobject_cast<Fonts *>(filter->sourceModel());
    return nullptr;
}

QString FontsView::stateMessage() const
{
    const Fonts *fonts = fontsModel();
    if (!fonts)
        return QString();
    // At the start the installed fonts wait for their list with no collection shown.
    if (fonts->chosenSource() == Fonts::SourceNone)
        return QStringLiteral("No font collection selected. Select one from the list above.");
    if (fonts->rowCount() == 0)
        return fonts->loading() ? QStringLiteral("Loading fonts...") : QStringLiteral("No fonts found in folder.");
    const auto *filter = qobject_cast<const FontFilter *>(model());
    if (filter->rowCount() > 0 || filter->searchText().isEmpty())
        return QString();
    return QStringLiteral("No search results.");
}

void FontsView::paintEvent(QPaintEvent *event)
{
    QTableView::paintEvent(event);
    const QString message = stateMessage();
    if (message.isEmpty())
        return;
    QPainter painter(viewport());
    QFont messageFont = font();
    messageFont.setPointSize(20);
    painter.setFont(messageFont);
    painter.drawText(QRectF(10, 10, width() - 20, height() - 20), message, QTextOption());
}

void FontsView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    QTableView::selectionChanged(selected, deselected);
    Fonts *fonts = fontsModel();
    auto *filter = qobject_cast<FontFilter *>(model());
    if (!fonts || !filter || selected.indexes().isEmpty())
        return;
    const QModelIndex index = selected.indexes().first();
    if (!index.isValid())
        return;
    if (filter->isMoreRow(index)) {
        filter->showMore();
        return;
    }
    const int row = filter->mapToSource(index).row();
    {
        Settings settings;
        if (!settings.previewHighlighted())
            return;
    }
    if (row < 0 || row >= fonts->families().size())
        return;
    const QString family = fonts->families().at(row);
    if (fonts->selectedRows().contains(row))
        emit selectedFontHighlighted(family);
    else
        emit unselectedFontHighlighted(family);
}

} // namespace Quillary
